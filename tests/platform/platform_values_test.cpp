// Small value helpers of the platform interfaces: GUIDs, addresses, checksums, lists.
#include <gtest/gtest.h>

#include "platform/device_files.h"
#include "platform/guid.h"
#include "platform/ip_helper.h"

namespace tovix::platform {
namespace {

TEST(Guid, FormatAndParse) {
  // The expected text has its letters in upper case, while the parser below takes lower case as
  // well.
  EXPECT_EQ(FormatGuid(kGuidNetClass), "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  Guid g;
  ASSERT_TRUE(ParseGuid("{ad498944-762f-11d0-8dcb-00c04fc3358c}", &g));
  EXPECT_EQ(g, kGuidNdisLanClass);
  // One fault each: empty, no braces, a digit short, a letter past F, a plus sign for a dash.
  for (const char* bad :
       {"", "4D36E972-E325-11CE-BFC1-08002BE10318", "{4D36E972-E325-11CE-BFC1-08002BE1031}",
        "{4D36E972-E325-11CE-BFC1-08002BE1031G}", "{4D36E972+E325-11CE-BFC1-08002BE10318}"})
    EXPECT_FALSE(ParseGuid(bad, &g)) << bad;
  EXPECT_EQ(g, kGuidNdisLanClass);  // untouched on failure
}

TEST(Ipv4, ParseAndFormat) {
  Ipv4 a{};
  ASSERT_TRUE(ParseIpv4("192.168.10.33", &a));
  EXPECT_EQ(a, (Ipv4{192, 168, 10, 33}));
  EXPECT_EQ(FormatIpv4(a), "192.168.10.33");
  // "0001" is refused although its value would fit in a byte.
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.-4", "1..2.3", "1.2.3.4 ", "0001.2.3.4"})
    EXPECT_FALSE(ParseIpv4(bad, &a)) << bad;
}

TEST(InternetChecksum, VerifiesToZero) {
  std::vector<std::uint8_t> packet(44, 0x45);
  packet[0] = 8;
  packet[1] = 0;
  packet[2] = packet[3] = 0;
  // The checksum field has to be zero while the sum is made. The result is stored high byte first,
  // as the sum takes bytes in pairs that way, so that summing the whole packet again gives 0xFFFF,
  // whose complement is 0.
  const std::uint16_t sum = InternetChecksum(packet.data(), packet.size());
  packet[2] = static_cast<std::uint8_t>(sum >> 8);
  packet[3] = static_cast<std::uint8_t>(sum);
  EXPECT_EQ(InternetChecksum(packet.data(), packet.size()), 0);
  const std::uint8_t odd[3] = {0x01, 0x02, 0x03};  // 0x0102 + 0x0300 = 0x0402
  // The complement of 0x0402; the odd last byte counts as a high half.
  EXPECT_EQ(InternetChecksum(odd, 3), 0xFBFD);
}

TEST(DosDeviceNames, Split) {
  const char list[] = "AUX\0COM1\0VOVUZ501\0\0";
  // Without the literal's own terminator the list ends in exactly two zeros.
  EXPECT_EQ(SplitDosDeviceNames(list, sizeof list - 1),
            (std::vector<std::string>{"AUX", "COM1", "VOVUZ501"}));
  EXPECT_TRUE(SplitDosDeviceNames("\0", 1).empty());
  EXPECT_EQ(SplitDosDeviceNames("AB", 2), std::vector<std::string>{"AB"});  // no terminator
}

}  // namespace
}  // namespace tovix::platform
