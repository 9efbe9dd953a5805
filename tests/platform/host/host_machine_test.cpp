// The host machine over NetworkManager's stand-in: the cards it installs, the rights
// test, and devices that come and go.
#include "platform/host/host_machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/host/nm_mock.h"

namespace tovix::host {
namespace {

using namespace std::chrono_literals;

class HostMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock.ok());
    ASSERT_TRUE(mock.Start());
    options.folder = (std::filesystem::temp_directory_path() /
                      ("tovix-host-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                         .string();
    std::filesystem::remove_all(options.folder);
  }
  void TearDown() override { std::filesystem::remove_all(options.folder); }

  std::unique_ptr<HostMachine> Open() {
    std::string error;
    auto host = HostMachine::Open(options, clock, &error);
    EXPECT_TRUE(host) << error;
    return host;
  }

  testing::NmMock mock;
  HostMachine::Options options;
  platform::SystemClock clock;
};

TEST_F(HostMachineTest, ACardForEachWifiDeviceKeptAcrossStarts) {
  mock.AddWifiDevice("wlan0");
  {
    auto host = Open();
    ASSERT_TRUE(host);
    ASSERT_EQ(host->machine().card_count(), 1u);
    EXPECT_EQ(host->machine().card(0).InstanceName(), "Wi-Fi wlan0");
    EXPECT_TRUE(host->machine().card(0).running());
  }
  mock.AddWifiDevice("wlan1");
  auto host = Open();
  ASSERT_TRUE(host);
  ASSERT_EQ(host->machine().card_count(), 2u);
  EXPECT_EQ(host->ifaces(), (std::vector<std::string>{"wlan0", "wlan1"}));
  EXPECT_EQ(host->machine().card(0).description().instance_key, "0001");
  EXPECT_EQ(host->machine().card(1).description().instance_key, "0002");
}

TEST_F(HostMachineTest, NoWifiDeviceNoCard) {
  auto host = Open();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->machine().card_count(), 0u);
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

TEST_F(HostMachineTest, NetworkManagerAbsentIsAnErrorNamingIt) {
  mock.Stop();
  std::string error;
  EXPECT_EQ(HostMachine::Open(options, clock, &error), nullptr);
  EXPECT_NE(error.find("NetworkManager"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovix::host
