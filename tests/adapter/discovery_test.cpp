/*
 * Checks how supported adapters are found, named and identified on several Windows versions, and
 * the text helpers this relies on. Most tests build an AdapterMachine from a JSON description, let
 * its list load the adapter records, and compare the records and the identity in the context with
 * what the virtual card was set up to report. The smaller tests feed fixed strings and numbers to
 * the parsing and formatting functions. The last one searches fake device files by name and by
 * address and counts the handles left open.
 */
#include <gtest/gtest.h>

#include "adapter/device_file.h"
#include "adapter/devices.h"
#include "adapter/identify.h"
#include "adapter/text.h"
#include "platform/reg_key.h"
#include "profiles/key_scrambling.h"
#include "tests/adapter/fakes.h"
#include "tests/adapter/machine.h"
#include "tests/adapter/print.h"

namespace tovix::adapter::testing {
namespace {

constexpr const char* kVersions[] = {"nt4", "2000", "xp", "98", "98se", "95", "me"};

// The identity the virtual card and its installer stand for, field by field and by class.
AdapterInfo ExpectedInfo(AdapterMachine& m) {
  // Fields left unset keep their defaults, so the comparison with the real identity also proves
  // that a class does not fill in what it cannot know. On kNt4, for example, deviceName, deviceId,
  // classKey and initFile stay at their defaults.
  const card::CardDescription& card = m.card().description();
  const sim::CardLayout& layout = m.machine->layout().cards()[0];
  const std::string windows = m.machine->layout().WindowsDirectory();
  AdapterInfo e;
  e.instanceName = m.card().InstanceName();
  e.macAddress = card.mac;
  e.serviceName = card.service;
  e.ndisVersion = "5.1";
  e.fileVersion = card.driver_file_version;
  // This is the local time, already shifted. The caller sets a time zone bias, and the expected
  // text does not change with it.
  e.driverDate = "12 Jun 2003 10:15:00";
  // The driver path differs by class even in the letter case of its folders: System32\drivers,
  // system32\DRIVERS and system32\Drivers.
  switch (m.facts.windows_class()) {
    case WindowsClass::kNt4:
      e.driverPath = windows + "\\System32\\drivers\\vovuz50.sys";
      break;
    case WindowsClass::kNt5:
      // The device name is built from the net configuration id here, but from the instance key on
      // k9x.
      e.deviceName = "\\DEVICE\\" + layout.net_cfg_instance_id;
      e.deviceId = "0013";
      e.providerInstanceName = m.card().WmiInstanceName("MSWmi_ProviderInfo");
      e.classKey = card.instance_key;
      e.rootDevice = layout.net_cfg_instance_id;
      e.driverPath = windows + "\\system32\\DRIVERS\\vovuz50.sys";
      e.driverVersion = card.driver_version;
      e.initFile = "vovuz50.ini";
      break;
    case WindowsClass::k98:
      e.serviceName.clear();  // the device path finds no service for a "[0001]..." name
      e.deviceId = "0013";
      e.classKey = card.instance_key;
      e.driverPath = windows + "\\system32\\Drivers\\vovuz50.sys";
      e.initFile = "vovuz50.ini";
      break;
    case WindowsClass::k9x:
      e.deviceName = "\\DEVICE\\" + card.instance_key;
      e.deviceId = "0013";
      e.classKey = card.instance_key;
      e.driverPath = windows + "\\system32\\Drivers\\vovuz50.sys";
      e.initFile = "vovuz50.ini";
      break;
  }
  return e;
}

TEST(Discovery, TheIdentityOfTheSelectedAdapterIsWhatTheCardReportsOnEveryClass) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    nlohmann::json description = ForVersion(version);
    description["time_zone_bias"] = -540;  // file times are shown in local time
    AdapterMachine m(description);
    const Identification id = m.Open();
    // Stops the test before records[0] is read from an empty list.
    ASSERT_EQ(m.list->records.size(), 1u);
    const AdapterRecord& record = *m.list->records[0];
    EXPECT_EQ(record.listName, m.card().InstanceName());
    EXPECT_EQ(record.driverKey, m.card().DriverKeyPath());
    EXPECT_EQ(record.matchingDeviceId, m.machine->layout().cards()[0].matching_device_id);
    EXPECT_EQ(record.boardClass, 0);
    EXPECT_EQ(record.store.profiles.size(), 1u);
    EXPECT_EQ(m.context->info, ExpectedInfo(m));
    EXPECT_TRUE(id.present);
    // Only on kNt5 does the identification carry a device; on the other classes the card is
    // present without one.
    EXPECT_EQ(id.device.has_value(), m.facts.windows_class() == WindowsClass::kNt5);
    EXPECT_EQ(m.list->serviceName, m.facts.has_wmi() ? "VOVUZ50" : "");
  }
}

TEST(Discovery, TwoSupportedAdaptersAreListedInDeviceOrderAndTheFirstIsIdentified) {
  AdapterMachine m(ExampleJson("two-cards"));
  m.Open();
  ASSERT_EQ(m.list->records.size(), 2u);
  EXPECT_EQ(m.list->records[0]->listName, "Wireless LAN Card a/b");
  EXPECT_EQ(m.list->records[1]->listName, "Wireless LAN Card a/b #2");  // its friendly name
  EXPECT_EQ(m.list->records[1]->boardClass, 1);
  // The list is dereferenced because the call can also yield no list at all, as a later test
  // shows.
  EXPECT_EQ(*m.list->ListAdapterNames(),
            (std::vector<std::string>{"Wireless LAN Card a/b", "Wireless LAN Card a/b #2"}));
  EXPECT_EQ(m.context->info.instanceName, "Wireless LAN Card a/b");
  EXPECT_EQ(m.context->info.macAddress, "00-03-7F-0A-1B-2C");
  // Each store keeps its own install key.
  const std::string key0 =
      profiles::KeyScrambler(m.system().registry, m.list->records[0]->driverKey).GetInstallKey();
  const std::string key1 =
      profiles::KeyScrambler(m.system().registry, m.list->records[1]->driverKey).GetInstallKey();
  EXPECT_NE(key0, key1);

  std::string name;
  EXPECT_TRUE(m.list->CurrentAdapterName(name));
  EXPECT_EQ(name, "Wireless LAN Card a/b #2");  // without a preference the last one
  m.list->preferredName = "Wireless LAN Card a/b";
  EXPECT_EQ(m.list->FindCurrentAdapter(), m.list->records[0].get());
  // The preferred name has to match letter for letter. A preference that matches no record gives
  // no adapter and does not fall back to the last one.
  m.list->preferredName = "WIRELESS LAN CARD A/B";  // exact for the name ...
  EXPECT_FALSE(m.list->CurrentAdapterName(name));
  EXPECT_EQ(m.list->FindCurrentAdapter(), nullptr);
}

TEST(Discovery, AnUnsupportedBoardOrAnAdapterWithoutStoreIsNotListed) {
  AdapterMachine unsupported(ExampleJson("unsupported-board"));
  EXPECT_EQ(unsupported.list->LoadAdapters(), 0);
  // There is a list, but it is empty. That differs from the missing result when the driver
  // instances cannot be asked.
  EXPECT_EQ(*unsupported.list->ListAdapterNames(), std::vector<std::string>{});

  AdapterMachine m(DefaultJson());
  platform::RegKey key(m.system().registry);
  ASSERT_TRUE(key.Open(platform::kHkeyLocalMachine, m.card().DriverKeyPath()));
  // The store is removed before the load, so the board itself is still supported and only the
  // missing store keeps the adapter out.
  ASSERT_TRUE(key.DeleteTree(profiles::kStoreSubkey));
  EXPECT_EQ(m.list->LoadAdapters(), 0);
}

TEST(Discovery, AnInstanceNameThatDiffersOnlyInLetterCaseIsNotOffered) {
  AdapterMachine m(DefaultJson());
  m.list->LoadAdapters();
  // Only the record's name changes; the driver instance keeps its mixed case, so the two no longer
  // match and the name is dropped.
  m.list->records[0]->listName = UpperAscii(m.list->records[0]->listName);
  EXPECT_EQ(*m.list->ListAdapterNames(), std::vector<std::string>{});
}

TEST(Discovery, WithoutItsDriverInstancesTheNamesCannotBeListed) {
  AdapterMachine m(DefaultJson());
  m.list->LoadAdapters();
  // The records are still loaded, but the names are checked against the driver instances, which
  // need the connection. Without it the result is no list, not an empty one.
  m.list->set_connection(nullptr);
  EXPECT_FALSE(m.list->ListAdapterNames());
}

TEST(Discovery, ADisabledAdapterOnNt5IsIdentifiedButAbsent) {
  nlohmann::json description = DefaultJson();
  description["adapters"][0]["state"] = "disabled";
  AdapterMachine m(description);
  m.list->LoadAdapters();
  ASSERT_EQ(m.list->records.size(), 1u);
  // Identify is called with the record's name. The identity is filled in although present is
  // false, so callers have to check present and not the info fields.
  const Identification id = m.Identify(m.list->records[0]->listName);
  EXPECT_FALSE(id.present);
  EXPECT_EQ(m.context->info.instanceName, "Wireless LAN Card a/b");
  EXPECT_TRUE(IsAdapterDisabled(m.system().devices, "VOVUZ50"));

  AdapterMachine enabled(DefaultJson());
  EXPECT_FALSE(IsAdapterDisabled(enabled.system().devices, "VOVUZ50"));
  EXPECT_FALSE(IsAdapterDisabled(enabled.system().devices, "vovuz50"));  // service names are exact
}

TEST(Discovery, AnAllOnesAddressOn9xLeavesTheMacEmpty) {
  nlohmann::json description = ForVersion("98se");
  description["adapters"][0]["mac"] = "FF-FF-FF-FF-FF-FF";
  AdapterMachine m(description);
  m.Open();
  // An address of all ones counts as no address, and the rest of the identity, such as the device
  // id, is still read.
  EXPECT_EQ(m.context->info.macAddress, "");
  EXPECT_EQ(m.context->info.deviceId, "0013");
}

// The letter case of "DEV_" does not matter and it may start the string. Fewer than four
// characters after it, as in "DEV_001", give no id.
TEST(Discovery, DeviceIdIsTheFourCharactersAfterDev) {
  const struct {
    const char* hardware_id;
    const char* id;  // "" none
  } cases[] = {
      {"pci\\ven_168c&dev_0013&subsys_1022168c", "0013"},
      {"PCI\\VEN_168C&DEV_0013", "0013"},
      {"DEV_0013", "0013"},
      {"PCI\\VEN_168C&DEV_001", ""},
      {"PCI\\VEN_168C", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeviceIdOf(c.hardware_id).value_or(""), c.id) << c.hardware_id;
}

TEST(Discovery, FileDatesAreLocalTime) {
  // 2003-06-12 10:15:00 UTC.
  const platform::FileTime t = (1055412900ull + 11644473600ull) * 10'000'000ull;
  // The bias is in minutes and is subtracted from UTC: -540 adds nine hours, 10:15 to 19:15, and
  // 660 takes away eleven, which crosses midnight into 11 June.
  EXPECT_EQ(FormatFileDate(t, 0), "12 Jun 2003 10:15:00");
  EXPECT_EQ(FormatFileDate(t, -540), "12 Jun 2003 19:15:00");
  EXPECT_EQ(FormatFileDate(t, 660), "11 Jun 2003 23:15:00");
  // The year 2000 is divisible by 400 and so has a leap day, which the date arithmetic must keep.
  EXPECT_EQ(FormatFileDate((951782400ull + 11644473600ull) * 10'000'000ull, 0),
            "29 Feb 2000 00:00:00");
  // Each 32-bit word holds two parts, high half first: 0x00030001 is 3.1 and 0x0000006B is 0.107.
  EXPECT_EQ(FormatFileVersion({0x00030001, 0x0000006B}), "3.1.0.107");
}

TEST(Discovery, TheBoardTable) {
  for (const char* id : {"1021168C", "2023168C", "10031B7D", "10061B7D"})
    EXPECT_EQ(IsSupportedSubsystem(id), 1) << id;
  for (const char* id : {"1022168C", "2022168C", "10041B7D", "10051B7D"})
    EXPECT_EQ(IsSupportedSubsystem(id), 0) << id;
  // The lookup is exact, so a lower-case letter or a trailing space already misses.
  for (const char* id : {"1014168C", "1022168c", "", "1022168C "})
    EXPECT_FALSE(IsSupportedSubsystem(id)) << id;
  // SubsystemOf returns upper case, so a hardware id written in lower case still finds its board
  // in the table.
  EXPECT_EQ(SubsystemOf("pci\\ven_168c&dev_0013&subsys_1022168c"), "1022168C");
}

}  // namespace
}  // namespace tovix::adapter::testing

namespace tovix::adapter::testing {
namespace {

// "VOVUZ50" finds "VOVUZ502" because the wanted name only has to be a prefix. "VOVUZ5021" is
// longer than the device's name and finds nothing.
TEST(DeviceSearch, NamesArePrefixesComparedExactlyAndDevicesOpenedOnTheWayAreClosed) {
  FakeDeviceFiles files;
  files.names = {"C:", "PCI#VEN_168C&DEV_0013#a", "PCI#VEN_168C&DEV_0013#b", "VOVUZ502"};
  const std::uint8_t mac[6] = {0x00, 0x03, 0x7F, 0x0A, 0x1B, 0x2C};
  // The fake answers by query and not by device, so both PCI devices report this same address.
  files.answers[kOid8023CurrentAddress] = {platform::kErrorSuccess, {mac, mac + 6}};
  EXPECT_TRUE(OpenDeviceByName(files, "VOVUZ50"));
  EXPECT_FALSE(OpenDeviceByName(files, "vovuz50"));
  EXPECT_FALSE(OpenDeviceByName(files, "VOVUZ5021"));
  // The device from the successful search was a temporary, closed at the end of its statement.
  EXPECT_EQ(files.open, 0);

  EXPECT_FALSE(OpenDeviceByMac(files, "00-03-7F-0A-1B-2D"));
  EXPECT_EQ(files.open, 0);
  // The address matches neither, so the search runs through all four names, yet "C:" and
  // "VOVUZ502" are not queried.
  EXPECT_EQ(files.queries[kOid8023CurrentAddress], 2);  // only the card's devices are asked
  {
    // Unlike names, addresses match in either letter case. The one open handle belongs to the
    // match and is released when the block ends.
    const DeviceFile device = OpenDeviceByMac(files, "00-03-7f-0a-1b-2c");
    EXPECT_TRUE(device);
    EXPECT_EQ(files.open, 1);
  }
  EXPECT_EQ(files.open, 0);

  // An address answer needs six bytes; with five, even the address that matched before is not
  // found.
  files.answers[kOid8023CurrentAddress].bytes.resize(5);  // not an address
  EXPECT_FALSE(OpenDeviceByMac(files, "00-03-7F-0A-1B-2C"));
}

}  // namespace
}  // namespace tovix::adapter::testing
