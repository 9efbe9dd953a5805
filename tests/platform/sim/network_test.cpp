// The IP helper and echo requests, answered from the description's hosts.
#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using namespace platform;
using testing::MakeMachine;

// This is time on the manual clock, so the tests step over it without waiting.
constexpr Millis kLinkTime{10000};  // enough for a scan and an association

// Text that does not parse marks the test as failed, but the function still returns an address and
// the test goes on.
Ipv4 Ip(const char* text) {
  Ipv4 a{};
  EXPECT_TRUE(ParseIpv4(text, &a)) << text;
  return a;
}

// The program's probe: an echo request of 44 bytes with identifier 0x1234.
Bytes Probe() {
  // Eight bytes of ICMP header and 36 of filler. Type 8 with code 0 is an echo request.
  Bytes p(44, 0x45);
  p[0] = 8;
  p[1] = 0;
  // The checksum field must be zero while the sum is taken; the result is filled in afterwards.
  p[2] = p[3] = 0;
  // The identifier is stored low byte first, so 0x1234 becomes 34 12. The reply is checked for the
  // same two bytes.
  p[4] = 0x34;
  p[5] = 0x12;
  p[6] = p[7] = 0;
  const std::uint16_t sum = InternetChecksum(p.data(), p.size());
  // The sum goes in high byte first. A sum over the finished packet then comes to 0, which is how
  // the replies are checked below.
  p[2] = static_cast<std::uint8_t>(sum >> 8);
  p[3] = static_cast<std::uint8_t>(sum);
  return p;
}

// Returns the address table as lines of IP and MAC address. It makes the usual two calls, one to
// learn the size and one to fetch the rows, and gives an empty list when there is no table.
std::vector<std::string> ArpTable(IpHelper& ip, bool sort = false) {
  std::uint32_t size = 0;
  std::vector<IpNetRow> rows;
  std::vector<std::string> out;
  const WinError asked = ip.GetIpNetTable(nullptr, &size, sort);
  if (asked == kErrorNoData) return out;
  EXPECT_EQ(asked, kErrorInsufficientBuffer);
  EXPECT_EQ(ip.GetIpNetTable(&rows, &size, sort), kErrorSuccess);
  // The size counts a 4-byte row count and 24 bytes a row, so four rows make 100 bytes.
  EXPECT_EQ(size, 4 + 24 * rows.size());
  for (const IpNetRow& r : rows) {
    // Six pairs of digits and five hyphens are 17 characters, plus the terminator.
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", r.physical[0], r.physical[1],
                  r.physical[2], r.physical[3], r.physical[4], r.physical[5]);
    out.push_back(FormatIpv4(r.address) + " " + mac);
  }
  return out;
}

TEST(IpHelper, AddressesFollowTheLink) {
  ManualClock clock;
  auto m = MakeMachine(testing::DefaultJson(), clock);
  IpHelper& ip = m->system().ip_helper;
  std::uint32_t size = 0;
  std::vector<IpAdapterInfo> adapters;
  // Asking for the size is answered with kErrorBufferOverflow here, but with
  // kErrorInsufficientBuffer by GetIpNetTable. A caller has to know both.
  ASSERT_EQ(ip.GetAdaptersInfo(nullptr, &size), kErrorBufferOverflow);
  EXPECT_EQ(size, kIpAdapterInfoSize);
  ASSERT_EQ(ip.GetAdaptersInfo(&adapters, &size), kErrorSuccess);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].ip_addresses[0].address, "0.0.0.0");  // no link yet
  EXPECT_EQ(adapters[0].adapter_name, m->layout().cards()[0].net_cfg_instance_id);
  EXPECT_EQ(adapters[0].address, (Bytes{0x00, 0x03, 0x7F, 0x0A, 0x1B, 0x2C}));

  // The address appears only once the card has joined a cell. The assertion that follows keeps a
  // failed join from looking like a fault in the addresses.
  clock.Advance(kLinkTime);
  ASSERT_TRUE(m->card(0).State().associated);
  ASSERT_EQ(ip.GetAdaptersInfo(&adapters, &size), kErrorSuccess);
  EXPECT_EQ(adapters[0].ip_addresses[0].address, "192.168.10.33");
  EXPECT_EQ(adapters[0].ip_addresses[0].mask, "255.255.255.0");
  EXPECT_EQ(adapters[0].gateways[0].address, "192.168.10.1");

  m->PullCard(0);
  // With its only card pulled the machine reports no data, not an empty list.
  EXPECT_EQ(ip.GetAdaptersInfo(nullptr, &size), kErrorNoData);
}

TEST(IpHelper, EchoRequestsFillTheTable) {
  ManualClock clock;
  nlohmann::json j = testing::DefaultJson();
  j["hosts"].push_back(
      {{"ip", "192.168.10.40"}, {"mac", "00-00-0C-07-AC-01"}, {"in_arp_cache", true}});
  j["hosts"].push_back({{"ip", "10.0.0.1"}, {"mac", "00-00-0C-07-AC-02"}, {"in_arp_cache", true}});
  auto m = MakeMachine(j, clock);
  IpHelper& ip = m->system().ip_helper;
  EXPECT_TRUE(ArpTable(ip).empty());  // no link, no table
  clock.Advance(kLinkTime);
  EXPECT_EQ(ArpTable(ip), std::vector<std::string>{"192.168.10.40 00-00-0C-07-AC-01"});

  RawSocket s = kNoSocket;
  ASSERT_EQ(ip.OpenIcmpSocket(&s), kErrorSuccess);
  const Bytes probe = Probe();
  Bytes reply;
  struct Case {
    const char* to;
    bool answered;
  };
  for (const Case& c : {Case{"192.168.10.20", true},     // a host that answers
                        Case{"192.168.10.30", false},    // one that does not
                        Case{"192.168.10.1", true},      // the joined cell's access point
                        Case{"192.168.10.2", false},     // another cell's: not on this link
                        Case{"192.168.10.99", false},    // nobody
                        Case{"192.168.10.33", true}}) {  // this computer
    SCOPED_TRACE(c.to);
    ASSERT_EQ(ip.SendTo(s, Ip(c.to), probe.data(), static_cast<std::uint32_t>(probe.size())),
              kErrorSuccess);
    // No answer shows up as a timeout on Receive; SendTo succeeds for all six addresses.
    const WinError received = ip.Receive(s, Millis(1), &reply);
    ASSERT_EQ(received, c.answered ? kErrorSuccess : kWsaETimedOut);
    if (!c.answered) continue;
    // A raw socket delivers the IP header too. Its length is the low half of the first byte in
    // units of four bytes: 0x45 gives 5 * 4 = 20, so the whole reply would be 20 + 44 = 64 bytes.
    const std::size_t header = (reply[0] & 0x0F) * 4u;
    ASSERT_EQ(reply.size(), header + probe.size());
    // Bytes 12 to 15 of the IP header hold the sender, which must be the host that was asked.
    EXPECT_EQ((Ipv4{reply[12], reply[13], reply[14], reply[15]}), Ip(c.to));
    EXPECT_EQ(reply[header], 0);  // echo reply
    EXPECT_EQ(reply[header + 4], 0x34);
    EXPECT_EQ(reply[header + 5], 0x12);
    // Summed with its own checksum field included, a correct packet gives 0. The ICMP part and the
    // IP header are checked apart because each has its own checksum.
    EXPECT_EQ(InternetChecksum(reply.data() + header, probe.size()), 0);
    EXPECT_EQ(InternetChecksum(reply.data(), header), 0);
  }
  // Every host that exists on the link was resolved, whether it answered or not.
  EXPECT_EQ(ArpTable(ip, true),
            (std::vector<std::string>{
                "192.168.10.1 00-0B-6B-00-00-01", "192.168.10.20 00-10-5A-44-12-01",
                "192.168.10.30 00-80-77-31-0C-02", "192.168.10.40 00-00-0C-07-AC-01"}));
  // After closing, the old handle must be refused as not a socket, which is a different error from
  // a timeout.
  EXPECT_EQ(ip.CloseSocket(s), kErrorSuccess);
  EXPECT_EQ(ip.Receive(s, Millis(1), &reply), kWsaENotSock);
}

TEST(IpHelper, RawSocketsNeedAnAdministratorOnNt) {
  ManualClock clock;
  RawSocket s = kNoSocket;
  auto user = MakeMachine(testing::ExampleJson("non-admin"), clock);
  EXPECT_EQ(user->system().ip_helper.OpenIcmpSocket(&s), kWsaEAccess);
  nlohmann::json j = testing::ForVersion("98se");
  // The flag is cleared just as for a restricted user, yet the socket opens: the 9x family does
  // not apply this right.
  j["administrator"] = false;
  auto nine = MakeMachine(j, clock);
  EXPECT_EQ(nine->system().ip_helper.OpenIcmpSocket(&s), kErrorSuccess);
}

}  // namespace
}  // namespace tovix::sim
