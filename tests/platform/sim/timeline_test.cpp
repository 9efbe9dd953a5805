// The timeline of a description, on a manual clock: the link drops and comes back.
#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using namespace platform;

TEST(Timeline, TheLinkDropsAndComesBack) {
  ManualClock clock;
  auto m = testing::MakeMachine(testing::ExampleJson("timeline"), clock);
  ASSERT_TRUE(m);
  struct Recorder final : NotificationListener {
    void OnDeviceChange(const DeviceBroadcast& b) override { device.push_back(b.event); }
    void OnPowerBroadcast(std::uint32_t e) override { power.push_back(e); }
    std::vector<std::uint32_t> device, power;
  } recorder;
  const auto id = m->system().notifications.Subscribe(&recorder);
  m->system().notifications.RegisterDeviceInterface(id, kGuidNdisLanClass);

  CardDriver& card = m->card(0);
  auto linked_at = [&](int seconds) {
    clock.Advance(Millis(seconds * 1000) - clock.Now());
    return card.State().associated;
  };
  // Each event of the example, and the link a little after it.
  EXPECT_TRUE(linked_at(10));
  EXPECT_EQ(card.State().ssid, "OpenAir");
  EXPECT_TRUE(linked_at(89));
  EXPECT_FALSE(linked_at(92));   // 90 s: its access point disappears
  EXPECT_FALSE(linked_at(119));  // no other cell carries its network name
  EXPECT_TRUE(linked_at(135));   // 120 s: back
  EXPECT_FALSE(linked_at(153));  // 150 s: faded below the loss level
  EXPECT_TRUE(linked_at(185));   // 170 s: back as described
  EXPECT_FALSE(linked_at(201));  // 200 s: the hardware switch off
  EXPECT_FALSE(card.State().hardware_switch_on);
  EXPECT_TRUE(linked_at(225));   // 210 s: on again
  EXPECT_FALSE(linked_at(241));  // 240 s: pulled out
  EXPECT_FALSE(card.running());
  EXPECT_TRUE(linked_at(265));   // 250 s: put back
  EXPECT_FALSE(linked_at(301));  // 300 s: suspended
  EXPECT_TRUE(linked_at(345));   // 330 s: resumed
  EXPECT_EQ(recorder.device,
            (std::vector<std::uint32_t>{kDbtDeviceRemoveComplete, kDbtDeviceArrival}));
  EXPECT_EQ(recorder.power, (std::vector<std::uint32_t>{kPbtApmSuspend, kPbtApmResumeAutomatic,
                                                        kPbtApmResumeSuspend}));
}

}  // namespace
}  // namespace tovix::sim
