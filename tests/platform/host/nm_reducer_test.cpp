// The reducer on plain values, without a bus: how the access points of two devices come
// and go as NetworkManager's lists and signals tell them.
#include "platform/host/nm_reducer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovix::host {
namespace {

constexpr char kWlan0[] = "/org/freedesktop/NetworkManager/Devices/1";
constexpr char kWlan1[] = "/org/freedesktop/NetworkManager/Devices/2";

std::string Ap(int i) { return "/org/freedesktop/NetworkManager/AccessPoint/" + std::to_string(i); }

NmProps Listing(const std::vector<std::string>& aps) {
  std::vector<NmPath> paths;
  for (const std::string& ap : aps) paths.push_back({ap});
  return {{"AccessPoints", paths}};
}

class ReducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, iface] : {std::pair{kWlan0, "wlan0"}, std::pair{kWlan1, "wlan1"}}) {
      const NmProps device{{"DeviceType", kNmDeviceTypeWifi}, {"Interface", std::string(iface)}};
      ASSERT_TRUE(r.AcceptDevice(path, device));
      r.AddDevice(path, device, {}, false);
    }
  }
  // What the bus worker does with the reads asked for: every access point answers.
  void ReadAsked() {
    for (const std::string& ap : r.TakeAccessPointsToRead())
      r.SetAccessPoint(ap, {{"Strength", std::uint8_t{50}}});
  }
  void List(const char* device, const std::vector<std::string>& aps) {
    r.OnPropertiesChanged(device, kNmWirelessIface, Listing(aps));
    ReadAsked();
  }
  std::vector<std::string> Gone() {
    bool all = false;
    return r.TakeGonePaths(&all);
  }
  std::vector<std::string> Known() const {
    std::vector<std::string> out;
    for (const auto& [path, ap] : r.state().access_points) out.push_back(path);
    return out;
  }

  NmReducer r;
};

TEST_F(ReducerTest, ListsGrownAndShrunkOneByOneKeepWhatAnotherDeviceStillSees) {
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    seen.push_back(Ap(i));
    List(kWlan0, seen);  // one more each time, as a crowd comes into view
  }
  List(kWlan1, {Ap(2)});
  EXPECT_EQ(Known().size(), 5u);
  Gone();

  // One gone from the middle, one from the end, then the one the other device sees.
  List(kWlan0, {Ap(0), Ap(1), Ap(2), Ap(4)});
  List(kWlan0, {Ap(0), Ap(1), Ap(2)});
  List(kWlan0, {Ap(0), Ap(1)});
  EXPECT_EQ(Gone(), (std::vector<std::string>{Ap(3), Ap(4)}));
  EXPECT_EQ(Known(), (std::vector<std::string>{Ap(0), Ap(1), Ap(2)}));
  EXPECT_EQ(r.state().Device("wlan0")->access_points, (std::vector<std::string>{Ap(0), Ap(1)}));

  List(kWlan1, {});
  EXPECT_EQ(Gone(), (std::vector<std::string>{Ap(2)}));
  // A list that changes wholesale: the new are read, the old gone.
  List(kWlan0, {Ap(7), Ap(0)});
  EXPECT_EQ(Gone(), (std::vector<std::string>{Ap(1)}));
  EXPECT_EQ(Known(), (std::vector<std::string>{Ap(0), Ap(7)}));
}

TEST_F(ReducerTest, SignalsThatRepeatTheListChangeNothing) {
  List(kWlan0, {Ap(0), Ap(1)});
  ASSERT_TRUE(r.TakeChanged());
  // NetworkManager sends the new list and then the signal for the same access point.
  r.OnAccessPointAdded(kWlan0, Ap(1), true);
  r.OnAccessPointAdded(kWlan0, Ap(9), false);
  EXPECT_FALSE(r.TakeChanged());
  r.OnAccessPointAdded(kWlan0, Ap(2), true);
  ReadAsked();
  r.OnAccessPointAdded(kWlan0, Ap(0), false);
  EXPECT_TRUE(r.TakeChanged());
  EXPECT_EQ(r.state().Device("wlan0")->access_points, (std::vector<std::string>{Ap(1), Ap(2)}));
  EXPECT_EQ(Gone(), (std::vector<std::string>{Ap(0)}));
}

}  // namespace
}  // namespace tovix::host
