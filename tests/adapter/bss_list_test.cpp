/*
 * Checks the three sources that fill LinkStatus::bssList: a query to a device file, a WMI object
 * and a shared block of bytes. The tests build raw input, either at fixed byte offsets or as WMI
 * properties, run one reader on it and compare the resulting BssEntry texts and numbers. Input
 * that a reader refuses must leave the list as it was. The last test drives a whole AdapterMachine
 * and asks its card for a scan.
 */
#include "adapter/bss_list.h"

#include <gtest/gtest.h>

#include "adapter/channels.h"
#include "platform/card/driver_contract.h"
#include "tests/adapter/fakes.h"
#include "tests/adapter/machine.h"
#include "tests/adapter/print.h"

namespace tovix::adapter::testing {
namespace {

using platform::kCimFlagArray;

// The order of the members matters: files is constructed before device and destroyed after it, so
// the open device does not outlive the fake it came from.
struct Device {
  Device() {
    files.names = {"CARD"};
    device = OpenDeviceByName(files, "CARD");
  }
  FakeDeviceFiles files;
  DeviceFile device;
};

TEST(BssList, ADeviceThatKeepsFailingIsAsked49TimesWithGrowingRoom) {
  Device d;
  // The fake repeats this answer for each query, so only the reader's own limit ends the retries:
  // 49 queries, then a return of 0.
  d.files.answers[kOidBssList] = {platform::kErrorMoreData, {}};
  LinkStatus s;
  EXPECT_EQ(ReadBssListFromDevice(d.device, s), 0);
  EXPECT_EQ(d.files.queries[kOidBssList], 49);
  EXPECT_TRUE(s.bssList.empty());
}

TEST(BssList, DeviceEntriesAreTakenAsTheyComeAndAnEmptyAnswerIsAnEmptyList) {
  Device d;
  LinkStatus s;
  // No answer is set for the list query yet. The return of 1 tells an empty list apart from the
  // failure above, which gives 0.
  EXPECT_EQ(ReadBssListFromDevice(d.device, s), 1);
  EXPECT_TRUE(s.bssList.empty());

  // These 174 bytes hold two whole entries of 72 bytes, and the 30 left over must not become a
  // third.
  std::vector<std::uint8_t> entries(2 * 72 + 30, 0);  // a trailing part entry is not one
  const std::uint8_t bssid[6] = {0x00, 0x0B, 0x6B, 0x00, 0x00, 0x02};
  std::memcpy(entries.data(), bssid, 6);
  std::memset(entries.data() + 8, 'N', 32);  // no end byte: 32 characters
  card::PutLe32(entries.data() + 40, 1);
  card::PutLe32(entries.data() + 44, static_cast<std::uint32_t>(-61));
  card::PutLe32(entries.data() + 56, 2437 | kChannel11gFlag);
  card::PutLe32(entries.data() + 60, 1);
  d.files.answers[kOidBssList] = {platform::kErrorSuccess, entries};
  EXPECT_EQ(ReadBssListFromDevice(d.device, s), 1);
  ASSERT_EQ(s.bssList.size(), 2u);
  EXPECT_EQ(s.bssList[0],
            (BssEntry{"G/ 6/2.437GHz", "-61", "00-0B-6B-00-00-02", std::string(32, 'N'), 1, 1}));
  // An all-zero entry is listed too.
  EXPECT_EQ(s.bssList[1].bssidText, "00-00-00-00-00-00");
  // An entry without a name stays in the list here, while the WMI reader below drops such cells.
  EXPECT_EQ(s.bssList[1].ssidText, "");
}

FakeObjectPtr Cell(std::vector<std::int32_t> ssid, std::vector<std::uint8_t> bssid) {
  auto cell = std::make_shared<FakeObject>();
  cell->Set("Channel", platform::kCimUint32, Variant::I4(5180))
      .Set("Rssi", platform::kCimSint32, Variant::I4(0x1FFC4))  // low 16 bits: -60
      .Set("Bssid", kCimFlagArray | platform::kCimUint8, Variant::ByteArray(bssid))
      .Set("Ssid", kCimFlagArray | platform::kCimSint8, Variant::IntArray(platform::kVtI2, ssid))
      .Set("NetworkType", platform::kCimUint32, Variant::I4(0))
      .Set("Privacy", platform::kCimUint32, Variant::I4(1));
  return cell;
}

TEST(BssList, TheWmiListLeavesOutCellsWithoutNameOrWithAnOddAddress) {
  FakeWmi wmi;
  WmiConnection connection(wmi);
  connection.Connect(kWmiNamespace);
  const std::vector<std::uint8_t> mac = {0, 0x0B, 0x6B, 0, 0, 9};
  auto list = Instance("Card");
  // Only the first of the four cells survives. Its name ends at the first zero, so the 'x' behind
  // it is ignored. The others fail by an empty name, a five-byte address and a name that starts
  // with zero.
  list->Set("Value", kCimFlagArray | platform::kCimObject,
            Variant::ObjectArray({Cell({'L', 'a', 'b', 0, 0, 'x'}, mac), Cell({}, mac),
                                  Cell({'L', 'a', 'b'}, {1, 2, 3, 4, 5}), Cell({0, 'Z'}, mac)}));
  wmi.paths[InstancePath(kBssidListClass, "Card")] = list;
  LinkStatus s;
  ASSERT_TRUE(ReadBssListFromWmi(connection, kBssidListClass, "Card", s));
  ASSERT_EQ(s.bssList.size(), 1u);
  EXPECT_EQ(s.bssList[0], (BssEntry{"A/36/5.180GHz", "-60", "00-0B-6B-00-00-09", "Lab", 0, 1}));

  // A list that is not an array of objects, or no list object, is a failed read.
  list->Set("Value", kCimFlagArray | platform::kCimUint32,
            Variant::IntArray(platform::kVtI4, std::vector<std::int32_t>{1}));
  EXPECT_FALSE(ReadBssListFromWmi(connection, kBssidListClass, "Card", s));
  list->Set("Value", kCimFlagArray | platform::kCimObject, Variant::Null());
  EXPECT_FALSE(ReadBssListFromWmi(connection, kBssidListClass, "Card", s));
  EXPECT_FALSE(ReadBssListFromWmi(connection, kBssidListClass, "Other", s));
  // The three failed reads kept the entry from the successful one.
  EXPECT_EQ(s.bssList.size(), 1u);
}

TEST(BssList, TheSharedBlockCountIsCheckedAndItsChannelsAreNumbers) {
  std::vector<std::uint8_t> block(card::kSharedBlockSize, 0);
  // The count is at offset 340, the entries follow from 344, and each takes 280 bytes, so the
  // second starts at 624.
  std::uint8_t* e = block.data() + 344 + 280;  // the second entry
  std::memcpy(e, "Workgroup5", 11);
  const std::uint8_t bssid[6] = {2, 0, 0x5E, 0x10, 0, 2};
  std::memcpy(e + 256, bssid, 6);
  card::PutLe32(e + 264, 149);
  card::PutLe32(e + 268, static_cast<std::uint32_t>(-70));
  card::PutLe32(e + 272, 1);
  card::PutLe32(e + 276, 0);
  LinkStatus s;
  // Both ends of the range are tried: 33 is too many, and -1 is stored as 0xFFFFFFFF and must not
  // pass as a huge count. Either way the reader returns 0 and adds nothing.
  for (std::int32_t count : {33, -1}) {
    card::PutLe32(block.data() + 340, static_cast<std::uint32_t>(count));
    EXPECT_EQ(ReadBssListFromSharedBlock(block.data(), s), 0);
  }
  EXPECT_TRUE(s.bssList.empty());
  card::PutLe32(block.data() + 340, 2);
  EXPECT_EQ(ReadBssListFromSharedBlock(block.data(), s), 1);
  ASSERT_EQ(s.bssList.size(), 2u);
  EXPECT_EQ(s.bssList[1],
            (BssEntry{"149 / 5.745GHz", "-70", "02-00-5E-10-00-02", "Workgroup5", 1, 0}));
  // The untouched first entry has channel 0, and the text follows 5000 + 5 * number MHz: 0 gives
  // 5.000, 149 gives 5.745.
  EXPECT_EQ(s.bssList[0].channelText, "0 / 5.000GHz");
}

TEST(BssList, AScanRequestMakesTheCardScan) {
  AdapterMachine m(DefaultJson());
  m.Open();
  // The card has to be idle first, or the scanning state after the request would prove nothing.
  m.Settle();
  ASSERT_FALSE(m.card().State().scanning);
  RequestScan(*m.context, m.sheet.get());
  EXPECT_TRUE(m.card().State().scanning);
  m.Settle();
  EXPECT_FALSE(m.card().State().scanning);
  EXPECT_EQ(m.Poll().bssList.size(), 6u);

  AdapterMachine nt4(ForVersion("nt4"));
  nt4.Open();
  nt4.Settle();
  RequestScan(*nt4.context, nullptr);  // no way to ask: nothing happens
  EXPECT_FALSE(nt4.card().State().scanning);
}

}  // namespace
}  // namespace tovix::adapter::testing
