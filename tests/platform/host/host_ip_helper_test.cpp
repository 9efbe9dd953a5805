// The computer's own IP helper: the ARP table's text, the adapters, and an echo request
// to this computer (the only address a test sends to).
#include "platform/host/host_ip_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tovix::host {
namespace {

// Six lines give three rows: the heading, the garbage line and the address with 300 in it are
// dropped without stopping the parse. The flags choose the type: 0x2 is a complete entry and
// becomes dynamic, 0x6 adds the permanent bit 0x4 and becomes static, and 0x0 becomes invalid but
// still keeps its row.
TEST(HostIpHelper, ArpTableRowsInTheKernelsOrder) {
  const std::string text =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.20.1     0x1         0x2         00:0b:6b:00:00:03     *        lo\n"
      "192.168.20.9     0x1         0x0         00:00:00:00:00:00     *        lo\n"
      "192.168.20.7     0x1         0x6         00:10:5A:44:12:01     *        lo\n"
      "garbage line\n"
      "10.0.0.300       0x1         0x2         00:0b:6b:00:00:03     *        lo\n";
  const auto rows = ParseArpTable(text);
  // Stops the test on a wrong count, because the lines below index the rows.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].address, (platform::Ipv4{192, 168, 20, 1}));
  EXPECT_EQ(rows[0].physical, (platform::Bytes{0x00, 0x0B, 0x6B, 0x00, 0x00, 0x03}));
  EXPECT_EQ(rows[0].type, platform::kIpNetTypeDynamic);
  EXPECT_EQ(rows[1].type, platform::kIpNetTypeInvalid);
  EXPECT_EQ(rows[2].type, platform::kIpNetTypeStatic);
  EXPECT_NE(rows[0].index, 0u);  // "lo" exists everywhere
}

TEST(HostIpHelper, TableSizeFirstThenRows) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const auto file =
      std::filesystem::temp_directory_path() / ("tovix-arp-" + std::to_string(getpid()));
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // helper reads it.
  std::ofstream(file) << "IP address HW type Flags HW address Mask Device\n"
                         "192.168.1.1 0x1 0x2 00:0b:6b:00:00:01 * lo\n"
                         "192.168.1.2 0x1 0x2 00:0b:6b:00:00:02 * lo\n";
  HostIpHelper helper(file.string());
  std::uint32_t size = 0;
  EXPECT_EQ(helper.GetIpNetTable(nullptr, &size, false), platform::kErrorInsufficientBuffer);
  // A 4-byte count comes before the rows, so two rows need 4 + 2 * kIpNetRowSize bytes. The next
  // call passes this size back in.
  EXPECT_EQ(size, 4 + 2 * platform::kIpNetRowSize);
  std::vector<platform::IpNetRow> rows;
  EXPECT_EQ(helper.GetIpNetTable(&rows, &size, false), platform::kErrorSuccess);
  EXPECT_EQ(rows.size(), 2u);

  // Opening the file again truncates it to the heading alone. The same helper must notice, so it
  // cannot answer from the rows it read before.
  std::ofstream(file) << "IP address HW type Flags HW address Mask Device\n";
  EXPECT_EQ(helper.GetIpNetTable(nullptr, &size, false), platform::kErrorNoData);
  std::filesystem::remove(file);
}

TEST(HostIpHelper, AdaptersWithTheirAddresses) {
  HostIpHelper helper;
  std::uint32_t size = 0;
  // The size query has two valid outcomes here: no data on a computer with only the loopback,
  // which skips the test, or an overflow that sets the size for the second call. GetIpNetTable
  // reports a short buffer with a different code.
  const platform::WinError first = helper.GetAdaptersInfo(nullptr, &size);
  if (first == platform::kErrorNoData) GTEST_SKIP() << "no adapter but the loopback";
  ASSERT_EQ(first, platform::kErrorBufferOverflow);
  std::vector<platform::IpAdapterInfo> adapters;
  ASSERT_EQ(helper.GetAdaptersInfo(&adapters, &size), platform::kErrorSuccess);
  ASSERT_FALSE(adapters.empty());
  for (const auto& a : adapters) {
    EXPECT_NE(a.adapter_name, "lo");
    ASSERT_FALSE(a.ip_addresses.empty());
    platform::Ipv4 ip{};
    EXPECT_TRUE(platform::ParseIpv4(a.ip_addresses[0].address, &ip));
  }
}

TEST(HostIpHelper, EchoToThisComputerComesBackAsARawSocketShowsIt) {
  HostIpHelper helper;
  platform::RawSocket socket = platform::kNoSocket;
  if (helper.OpenIcmpSocket(&socket) != platform::kErrorSuccess)
    GTEST_SKIP() << "no ICMP socket for this user";
  // An ICMP echo request: type 8, code 0, a checksum still zero, then the identifier bytes 34 12.
  // The bytes not listed start as zero.
  std::uint8_t packet[44] = {8, 0, 0, 0, 0x34, 0x12, 0, 0};
  std::fill(packet + 12, packet + 44, 0x45);
  // Summed while the checksum field is zero, as ICMP requires, and then stored high byte first.
  const std::uint16_t sum = platform::InternetChecksum(packet, sizeof packet);
  packet[2] = static_cast<std::uint8_t>(sum >> 8);
  packet[3] = static_cast<std::uint8_t>(sum);
  ASSERT_EQ(helper.SendTo(socket, {127, 0, 0, 1}, packet, sizeof packet), platform::kErrorSuccess);
  // A raw socket also sees the request itself on the loopback: look for the reply.
  bool replied = false;
  // Takes at most four datagrams, waiting up to a second for each. A failed receive ends the loop
  // with `replied` still false.
  for (int i = 0; i < 4 && !replied; ++i) {
    platform::Bytes datagram;
    if (helper.Receive(socket, platform::Millis(1000), &datagram) != platform::kErrorSuccess) break;
    // 28 is the shortest IPv4 header, 20 bytes, plus the 8 bytes of an ICMP header.
    ASSERT_GE(datagram.size(), 28u);
    // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20, where the ICMP
    // part begins.
    const std::size_t header = (datagram[0] & 0x0F) * 4u;
    // Type 0 is an echo reply, which rules out the request itself with its type 8; the identifier
    // rules out replies to other programs.
    replied = datagram[header] == 0 && datagram[header + 4] == 0x34 && datagram[header + 5] == 0x12;
  }
  EXPECT_TRUE(replied);
  EXPECT_EQ(helper.CloseSocket(socket), platform::kErrorSuccess);
  // A closed socket is no longer known to the helper, so closing it twice is an error and not a
  // second success.
  EXPECT_EQ(helper.CloseSocket(socket), platform::kWsaENotSock);
}

}  // namespace
}  // namespace tovix::host
