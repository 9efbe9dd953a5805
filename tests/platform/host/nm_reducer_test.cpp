// The reducer on plain values, without a bus: what NetworkManager's replies and signals do
// to the picture of it.
#include "platform/host/nm_reducer.h"

#include <gtest/gtest.h>

namespace tovix::host {
namespace {

NmProps WifiDevice(const std::string& iface) {
  return {{"DeviceType", kNmDeviceTypeWifi}, {"Interface", iface}, {"State", std::uint32_t{100}}};
}

NmProps Wireless(std::vector<std::string> aps) {
  std::vector<NmPath> paths;
  for (std::string& p : aps) paths.push_back({std::move(p)});
  return {{"AccessPoints", paths}, {"Bitrate", std::uint32_t{54000}}};
}

TEST(NmReducer, ADeviceMadeAnewTakesTheOldOnesPlaceAndNoneOfItsAccessPoints) {
  NmReducer r;
  r.SetManager(true, {});
  ASSERT_TRUE(r.AcceptDevice("/d/1", WifiDevice("wlan0")));
  for (const std::string& ap :
       r.AddDevice("/d/1", WifiDevice("wlan0"), Wireless({"/ap/1"}), false).access_points)
    r.SetAccessPoint(ap, {{"Ssid", std::vector<std::uint8_t>{'A'}}});
  ASSERT_EQ(r.state().access_points.size(), 1u);

  // NetworkManager restarted the device under another path, seeing another cell.
  ASSERT_TRUE(r.AcceptDevice("/d/2", WifiDevice("wlan0")));
  r.AddDevice("/d/2", WifiDevice("wlan0"), Wireless({"/ap/2"}), false);
  ASSERT_EQ(r.state().devices.size(), 1u);
  EXPECT_EQ(r.state().devices[0].path, "/d/2");
  EXPECT_EQ(r.state().access_points.count("/ap/1"), 0u);
  bool all = false;
  EXPECT_EQ(r.TakeGonePaths(&all), std::vector<std::string>{"/ap/1"});

  // An access point read after its device stopped listing it is not kept.
  r.OnAccessPointAdded("/d/2", "/ap/3", true);
  r.OnAccessPointAdded("/d/2", "/ap/3", false);
  for (const std::string& ap : r.TakeAccessPointsToRead()) r.SetAccessPoint(ap, {});
  EXPECT_EQ(r.state().access_points.count("/ap/3"), 0u);
}

TEST(NmReducer, APropertyOfAnotherTypeLeavesWhatWasKnown) {
  NmReducer r;
  r.SetManager(true, {{"WirelessEnabled", true}});
  r.OnPropertiesChanged(kNmManagerPath, kNmManagerIface,
                        {{"WirelessEnabled", std::string("no")}, {"Devices", std::uint32_t{1}}});
  EXPECT_TRUE(r.state().wireless_enabled);
  EXPECT_FALSE(r.AcceptDevice("/d/1", {{"DeviceType", std::string("wifi")}, {"Interface", "w"}}));
  EXPECT_TRUE(r.Knows("/d/1"));  // not asked for again
}

}  // namespace
}  // namespace tovix::host
