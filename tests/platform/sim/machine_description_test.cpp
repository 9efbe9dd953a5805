/*
 * Checks how a JSON machine description is read, which defaults fill its gaps and how a faulty one
 * is refused. ReadDescriptionText starts from text and ReadDescription from parsed JSON, and both
 * fill a MachineDescription; SimMachine::Create goes on to build the machine and also reports
 * faults in the radio section. A refusal is a false or null result with a message in a string
 * passed by the caller, and for a bad field that message starts with its path, such as
 * adapters[0].mac. The fault tests take a sound description, change as little as they can and
 * compare the message, so rewording a message means changing the test with it.
 */
#include "platform/sim/machine_description.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "machine_fixture.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using nlohmann::json;
using testing::DefaultJson;

// Pins the default description, because other tests build on it and assume XP, one adapter and
// these values.
TEST(MachineDescription, DefaultIsXpWithOneSupportedCard) {
  MachineDescription d;
  std::string error;
  ASSERT_TRUE(ReadDescriptionText(DefaultDescriptionText(), &d, nullptr, &error)) << error;
  EXPECT_EQ(d.windows, WindowsVersion::kXp);
  EXPECT_TRUE(d.administrator);
  // Asserted, not just expected, because the lines below index adapters[0].
  ASSERT_EQ(d.adapters.size(), 1u);
  EXPECT_EQ(d.adapters[0].card.subsystem_id, "1022168C");  // board class 0, an a/b card
  EXPECT_EQ(d.adapters[0].card.regulatory_domain_raw, 0x4A50u);
  // Major and minor version are packed into one byte each, so 5.1 reads as 0x0501.
  EXPECT_EQ(d.adapters[0].card.ndis_driver_version, 0x0501);
  EXPECT_EQ(d.windows_directory, "C:\\WINDOWS");
}

// Builds a machine from each description in the examples folder, so a new example is covered
// without touching this test.
TEST(MachineDescription, EveryExampleBuildsAMachine) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TOVIX_MACHINES_DIR)) {
    // Other files in the folder are passed over and not counted.
    if (entry.path().extension() != ".json") continue;
    ++examples;
    platform::ManualClock clock;
    SimMachine::Options options;
    options.run = false;
    std::string error;
    // The stem drops the extension because ExampleJson adds ".json" itself. A file that is not
    // valid JSON throws there, before Create is reached.
    EXPECT_TRUE(SimMachine::Create(testing::ExampleJson(entry.path().stem().string()), clock,
                                   options, &error))
        << entry.path() << ": " << error;
  }
  // Without a lower bound the test would pass on an empty folder, where the loop body never runs.
  EXPECT_GE(examples, 12);
}

// Gives nothing but the Windows version and checks what is filled in. NT 4.0 and 2000 get
// C:\WINNT, the other two C:\WINDOWS, and a machine without adapters is accepted.
TEST(MachineDescription, VersionDefaults) {
  struct Case {
    const char* windows;
    WindowsVersion version;
    const char* service_pack;
    const char* directory;
  };
  // "98SE" is in upper case on purpose: the version name is matched without regard to case. The
  // spaces in " A " belong to the service pack string and must survive.
  for (const Case& c : {Case{"95", WindowsVersion::k95, "", "C:\\WINDOWS"},
                        Case{"98SE", WindowsVersion::k98Se, " A ", "C:\\WINDOWS"},
                        Case{"nt4", WindowsVersion::kNt4, "Service Pack 6", "C:\\WINNT"},
                        Case{"2000", WindowsVersion::k2000, "Service Pack 4", "C:\\WINNT"}}) {
    json j = {{"windows", c.windows}};
    MachineDescription d;
    std::string error;
    ASSERT_TRUE(ReadDescription(j, &d, &error)) << c.windows << ": " << error;
    EXPECT_EQ(d.windows, c.version);
    EXPECT_EQ(d.service_pack, c.service_pack);
    EXPECT_EQ(d.windows_directory, c.directory);
    EXPECT_TRUE(d.adapters.empty());
  }
}

// Each fault is refused with a message that names the field.
TEST(MachineDescription, ErrorsNameTheField) {
  struct Case {
    const char* pointer;  // where to change the default description
    json value;           // null: remove the field
    // The whole message, compared for equality, not just a part of it.
    const char* message;
  };
  // Several values sit just past a limit: seven hex digits where eight are needed, an SSID of 33
  // bytes where 32 fit, adapter 1 in a machine whose only adapter is 0. Others have the wrong JSON
  // type, such as a vendor ID given as a number. The "colour" and "speed" rows show that unknown
  // fields are refused, not ignored, so a misspelt name cannot pass unnoticed.
  const Case cases[] = {
      {"/windows", "vista",
       "windows: expected one of \"95\", \"98\", \"98se\", \"me\", \"nt4\", \"2000\", \"xp\""},
      {"/windows", nullptr, "windows: missing"},
      {"/administrator", "yes", "administrator: expected true or false"},
      {"/dpi", 20, "dpi: expected a number from 48 to 480"},
      {"/code_page", 437, "code_page: expected 1252, 932 or 65001"},
      {"/colour", "blue", "colour: unknown field"},
      {"/adapters/0/subsystem_id", "1022168", "adapters[0].subsystem_id: expected 8 hex digits"},
      {"/adapters/0/subsystem_id", "1022168G", "adapters[0].subsystem_id: expected 8 hex digits"},
      {"/adapters/0/vendor_id", 0x168C, "adapters[0].vendor_id: expected 4 hex digits"},
      {"/adapters/0/mac", "00-03-7F-0A-1B",
       "adapters[0].mac: expected six hex bytes like 00-03-7F-0A-1B-2C"},
      {"/adapters/0/instance_key", "1",
       "adapters[0].instance_key: expected 4 decimal digits like 0001"},
      {"/adapters/0/driver_file_version", "3.1.0",
       "adapters[0].driver_file_version: expected four numbers like 3.1.0.107"},
      {"/adapters/0/driver_date", "12.6.2003",
       "adapters[0].driver_date: expected a date and time like 2003-06-12T10:15:00"},
      {"/adapters/0/ndis_driver_version", "5",
       "adapters[0].ndis_driver_version: expected major.minor like 5.1"},
      {"/adapters/0/regulatory_domain", "JP",
       "adapters[0].regulatory_domain: expected a hex number like 0x4A50"},
      {"/adapters/0/state", "off",
       "adapters[0].state: expected one of \"enabled\", \"disabled\", \"hardware_disabled\""},
      {"/adapters/0/hardware_switch", true,
       "adapters[0].hardware_switch: expected one of \"on\", \"off\""},
      {"/adapters/0/service", "VERYLONGNAME",
       "adapters[0].service: expected a service name of 1 to 8 characters"},
      {"/adapters/0/ip/address", "192.168.10",
       "adapters[0].ip.address: expected a dotted IPv4 address like 192.168.0.1"},
      {"/adapters/0/ip/address", nullptr, "adapters[0].ip.address: missing"},
      {"/adapters/0/profile/ssid", std::string(33, 'x'),
       "adapters[0].profile.ssid: longer than 32 bytes"},
      {"/adapters/0/profile/net_band", "3",
       "adapters[0].profile.net_band: expected one of \"2.4\", \"5\", \"both\""},
      {"/adapters/0/speed", 11, "adapters[0].speed: unknown field"},
      {"/hosts/0/mac", nullptr, "hosts[0].mac: missing"},
      {"/hosts/1/ip", "300.1.1.1", "hosts[1].ip: expected a dotted IPv4 address like 192.168.0.1"},
      {"/wireless_service/state", "sleeping",
       "wireless_service.state: expected one of \"running\", \"stopped\", \"paused\""},
      {"/libraries", json{{"missing_entry_points", {"RegisterDeviceNotificationA"}}},
       "libraries.missing_entry_points[0]: expected \"library!EntryPoint\""},
      {"/timeline", json::array({{{"at", -1}, {"event", "pull"}}}),
       "timeline[0].at: expected the time in seconds from the start, like 90 or 2.5"},
      {"/timeline", json::array({{{"at", 5}, {"event", "explode"}}}),
       "timeline[0].event: expected one of \"pull\", \"insert\", \"switch_on\", \"switch_off\", "
       "\"ap_fade\", \"ap_remove\", \"ap_return\", \"suspend\", \"resume\""},
      {"/timeline", json::array({{{"at", 5}, {"event", "pull"}, {"adapter", 1}}}),
       "timeline[0].adapter: no such adapter (the machine has 1)"},
      {"/timeline",
       json::array({{{"at", 5}, {"event", "ap_fade"}, {"bssid", "00-0B-6B-00-00-01"}}}),
       "timeline[0].level: missing"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that an earlier fault cannot be the one reported.
    json j = DefaultJson();
    const json::json_pointer pointer(c.pointer);
    // To remove a field, its parent is looked up and the last part of the pointer erased: for
    // /adapters/0/ip/address, "address" goes from the ip object. In the other branch operator[]
    // creates a field that is not there yet, which is how "colour" gets in. A row cannot test a
    // literal null, since null means removal here.
    if (c.value.is_null())
      j.at(pointer.parent_pointer()).erase(pointer.back());
    else
      j[pointer] = c.value;
    MachineDescription d;
    std::string error;
    EXPECT_FALSE(ReadDescription(j, &d, &error)) << c.pointer;
    EXPECT_EQ(error, c.message) << c.pointer;
  }
}

TEST(MachineDescription, TwoAdaptersMayNotShareTheirKeyOrMac) {
  json j = DefaultJson();
  j["adapters"].push_back(j["adapters"][0]);
  // The copy gets its own MAC address first, so that the instance key is the only clash. Below,
  // the key is made unique and the MAC clashes instead, which tests the two rules one at a time.
  j["adapters"][1]["mac"] = "00-03-7F-0A-1B-2D";
  MachineDescription d;
  std::string error;
  EXPECT_FALSE(ReadDescription(j, &d, &error));
  EXPECT_EQ(error, "adapters[1].instance_key: used by an earlier adapter");
  j["adapters"][1]["instance_key"] = "0002";
  j["adapters"][1]["mac"] = "00-03-7f-0a-1b-2c";  // the same address in another case
  EXPECT_FALSE(ReadDescription(j, &d, &error));
  EXPECT_EQ(error, "adapters[1].mac: used by an earlier adapter");
}

TEST(MachineDescription, SyntaxErrorsAndRadioErrorsAreRefusedToo) {
  MachineDescription d;
  std::string error;
  EXPECT_FALSE(ReadDescriptionText("{\"windows\": \"xp\",}", &d, nullptr, &error));
  EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
  // The message must also say where the syntax error is. The trailing comma is on the first and
  // only line.
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  // A number beyond a double's range: refused, not thrown.
  error.clear();
  // The message is cleared beforehand because the previous one holds the same words and would
  // satisfy the check below. The largest double is about 1.8e308.
  EXPECT_FALSE(ReadDescriptionText("{\"title\": 4e444}", &d, nullptr, &error));
  EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;

  // The radio section is read by the radio world: a machine is not built from it either.
  json j = DefaultJson();
  j["radio"]["bss"][2]["channel"] = 15;
  platform::ManualClock clock;
  EXPECT_FALSE(SimMachine::Create(j, clock, {}, &error));
  // rfind with position 0 tests that the message begins with the path; the words after it are left
  // open. Index 2 is the third cell.
  EXPECT_EQ(error.rfind("radio.bss[2].channel", 0), 0u) << error;

  j = DefaultJson();
  j["timeline"] =
      json::array({{{"at", 1}, {"event", "ap_remove"}, {"bssid", "00-00-00-00-00-09"}}});
  // The address is well formed but belongs to no cell in the radio section, so the fault shows
  // only when the timeline is compared with the cells.
  EXPECT_FALSE(SimMachine::Create(j, clock, {}, &error));
  EXPECT_EQ(error, "timeline[0].bssid: no such cell in radio.bss");

  j = testing::ForVersion("2000");
  // ForVersion removed this section for 2000, so it is put back with a valid state. The refusal is
  // then about the section itself and not about its contents.
  j["wireless_service"] = {{"state", "running"}};
  EXPECT_FALSE(ReadDescription(j, &d, &error));
  EXPECT_EQ(error, "wireless_service: only Windows XP has the wireless service");
}

}  // namespace
}  // namespace tovix::sim
