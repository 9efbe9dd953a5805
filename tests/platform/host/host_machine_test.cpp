// The host machine over NetworkManager's stand-in: the cards it installs, the rights
// test, and devices that come and go.
#include "platform/host/host_machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/host/host_devices.h"
#include "tests/platform/host/nm_mock.h"
#include "tests/support/temp_folder.h"

namespace tovix::host {
namespace {

using namespace std::chrono_literals;

class HostMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock.ok());
    ASSERT_TRUE(mock.Start());
    options.folder = scratch.File("host");
  }

  std::unique_ptr<HostMachine> Open() {
    std::string error;
    auto host = HostMachine::Open(options, clock, &error);
    EXPECT_TRUE(host) << error;
    return host;
  }

  testing::NmMock mock;
  test_support::TempFolder scratch{"tovix-host"};
  HostMachine::Options options;
  platform::SystemClock clock;
};

TEST_F(HostMachineTest, ACardForEachWifiDeviceKeptAcrossStarts) {
  mock.AddWifiDevice("wlan0");
  {
    auto host = Open();
    ASSERT_TRUE(host);
    ASSERT_EQ(host->machine().card_count(), 1u + kSpareCards);
    EXPECT_EQ(host->machine().card(0).InstanceName(), "Wi-Fi wlan0");
    EXPECT_TRUE(host->machine().card(0).running());
  }
  mock.AddWifiDevice("wlan1");
  auto host = Open();
  ASSERT_TRUE(host);
  ASSERT_EQ(host->machine().card_count(), 2u + kSpareCards);
  EXPECT_EQ(host->ifaces(), (std::vector<std::string>{"wlan0", "wlan1", "", ""}));
  EXPECT_EQ(host->machine().card(0).description().instance_key, "0001");
  EXPECT_EQ(host->machine().card(1).description().instance_key, "0002");
}

TEST_F(HostMachineTest, NoWifiDeviceOnlySpareCardsNonePresent) {
  auto host = Open();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->machine().card_count(), kSpareCards);
  for (std::size_t i = 0; i < kSpareCards; ++i) EXPECT_FALSE(host->machine().CardPresent(i));
}

// A device plugged in while the program runs takes a spare card at once: present, its
// radio on the device, and the pair kept for the next start, where it has its own name.
TEST_F(HostMachineTest, ADeviceThatComesTakesASpareCardAtOnce) {
  mock.AddWifiDevice("wlan0");
  {
    auto host = Open();
    ASSERT_TRUE(host);
    ASSERT_FALSE(host->machine().CardPresent(1));
    mock.AddWifiDevice("wlan1");
    ASSERT_TRUE(host->bridge().WaitFor([](const NmState& s) { return s.Device("wlan1"); },
                                       std::chrono::seconds(5)));
    ASSERT_TRUE(host->bridge().Flush(std::chrono::seconds(5)));  // the listener told
    ASSERT_TRUE(host->machine().CardPresent(1));
    EXPECT_EQ(host->machine().card(1).InstanceName(), "Wi-Fi device 2");
    EXPECT_EQ(host->machine().card(1).description().instance_key, "0002");
    EXPECT_TRUE(host->machine().card(1).running());
    EXPECT_FALSE(host->machine().CardPresent(2));  // the other spare stays free
  }
  auto host = Open();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->ifaces(), (std::vector<std::string>{"wlan0", "wlan1", "", ""}));
  EXPECT_EQ(host->machine().card(1).InstanceName(), "Wi-Fi wlan1");
  EXPECT_EQ(host->machine().card(1).description().instance_key, "0002");
}

TEST_F(HostMachineTest, TheRightsTestAnswersFromNetworkManager) {
  struct Case {
    const char* value;
    bool granted;
  };
  for (const Case& k : {Case{"yes", true}, Case{"auth", true}, Case{"no", false}}) {
    SCOPED_TRACE(k.value);
    mock.SetPermissions({{kNmPermissionModifySystem, k.value}});
    auto host = Open();
    ASSERT_TRUE(host);
    bool granted = !k.granted;
    EXPECT_EQ(host->system().os.CheckAdministrator(&granted), platform::kErrorSuccess);
    EXPECT_EQ(granted, k.granted);
  }
}

TEST_F(HostMachineTest, ADeviceThatLeavesIsPulledOutAndComesBack) {
  const std::string device = mock.AddWifiDevice("wlan0");
  auto host = Open();
  ASSERT_TRUE(host);
  mock.RemoveDevice(device);
  ASSERT_TRUE(host->bridge().WaitFor([](const NmState& s) { return !s.Device("wlan0"); }, 10s));
  ASSERT_TRUE(host->bridge().Flush(10s));
  EXPECT_FALSE(host->machine().CardPresent(0));
  EXPECT_FALSE(host->machine().card(0).running());
  mock.AddWifiDevice("wlan0");
  ASSERT_TRUE(host->bridge().WaitFor([](const NmState& s) { return s.Device("wlan0"); }, 10s));
  ASSERT_TRUE(host->bridge().Flush(10s));
  EXPECT_TRUE(host->machine().CardPresent(0));
  EXPECT_TRUE(host->machine().card(0).running());
}

// Every shape of a damaged devices.json: the entries that are devices are kept, the rest
// told and left out; text that is no list of devices is set aside.
TEST(HostDevices, WhatIsNoDeviceIsToldAndLeftOut) {
  struct Case {
    const char* text;
    std::vector<std::string> ifaces;  // kept, in order
    std::size_t problems;
    bool unreadable;
  };
  const Case cases[] = {
      {R"([{"iface":"wlan0","instance_key":"0001","mac":"00:11:22:33:44:55","present":true}])",
       {"wlan0"},
       0,
       false},
      {R"([1,"wlan0",null,[]])", {}, 4, false},
      {R"([{"iface":5,"instance_key":"0001"}])", {}, 1, false},
      {R"([{"iface":"","instance_key":"0001"}])", {}, 1, false},
      {R"([{"iface":"wlan0","instance_key":7}])", {}, 1, false},
      {R"([{"iface":"wlan0","instance_key":"12345"}])", {}, 1, false},
      {R"([{"iface":"wlan0","instance_key":"00x1"}])", {}, 1, false},
      {R"([{"iface":"wlan0"}])", {}, 1, false},
      // Other types of the optional fields are taken as missing.
      {R"([{"iface":"wlan0","instance_key":"0001","mac":7,"present":"yes"}])", {"wlan0"}, 0, false},
      // A second entry may not take an interface or a key the first has.
      {R"([{"iface":"wlan0","instance_key":"0001"},{"iface":"wlan0","instance_key":"0002"},
          {"iface":"wlan1","instance_key":"0001"},{"iface":"wlan2","instance_key":"0003"}])",
       {"wlan0", "wlan2"},
       2,
       false},
      {"[{\"iface\":", {}, 0, true},
      {R"({"iface":"wlan0","instance_key":"0001"})", {}, 0, true},
      {"", {}, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::vector<std::string> problems;
    bool unreadable = false;
    const std::vector<HostDevice> devices = ParseDevices(k.text, &problems, &unreadable);
    std::vector<std::string> ifaces;
    for (const HostDevice& d : devices) ifaces.push_back(d.iface);
    EXPECT_EQ(ifaces, k.ifaces);
    EXPECT_EQ(problems.size(), k.problems);
    EXPECT_EQ(unreadable, k.unreadable);
    // What is kept makes a description the machine takes.
    NmState state;
    const nlohmann::json description = HostDescription(UpdateDevices(devices, state));
    EXPECT_EQ(description["adapters"].size(), devices.size());
  }
}

TEST_F(HostMachineTest, ADamagedDevicesFileNeitherStopsTheStartNorIsLostUnseen) {
  mock.AddWifiDevice("wlan0");
  std::filesystem::create_directories(options.folder);
  const auto file = std::filesystem::path(options.folder) / kDevicesFile;
  {
    std::ofstream(file) << R"([1, {"iface": 5}, {"iface": "wlan0", "instance_key": 7},
                              {"iface": "wlan9", "instance_key": "0004"}])";
  }
  {
    auto host = Open();
    ASSERT_TRUE(host);
    // wlan9 keeps its key, so the new wlan0 takes the next one.
    ASSERT_EQ(host->ifaces(), (std::vector<std::string>{"wlan9", "wlan0", "", ""}));
    EXPECT_EQ(host->machine().card(1).description().instance_key, "0005");
  }
  { std::ofstream(file) << "not json"; }
  auto host = Open();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->ifaces(), (std::vector<std::string>{"wlan0", "", ""}));
  std::ifstream aside(file.string() + ".bad");
  const std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "not json");
}

TEST_F(HostMachineTest, NetworkManagerAbsentIsAnErrorNamingIt) {
  mock.Stop();
  std::string error;
  EXPECT_EQ(HostMachine::Open(options, clock, &error), nullptr);
  EXPECT_NE(error.find("NetworkManager"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovix::host
