// Which of the link's changes become desktop notices: one per event, none for the start-up's
// link or a Connect's own restart, a flapping link told once it has settled.
#include "appcore/notices.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovix::app {
namespace {

using platform::Millis;
using State = LinkSeen::State;

// The policy driven as the sheet drives it: a poll a second, the policy's own checks when
// they are due, every notice kept.
class NoticesTest : public ::testing::Test {
 protected:
  void Keep(std::optional<Notice> notice) {
    if (notice) told.push_back(*notice);
  }
  // One poll showing `link` a second after the last, the checks due before it first.
  void Poll(const LinkSeen& link, bool walking = false) {
    PollAt(now + Millis(1000), link, walking);
  }
  void PollAt(Millis at, const LinkSeen& link, bool walking = false) {
    RunChecksUntil(at);
    now = at;
    walking_now = walking;
    Keep(policy.Seen(link, walking, now, group_check));
  }
  // `seconds` more polls of the same link.
  void Hold(const LinkSeen& link, int seconds) {
    for (int i = 0; i < seconds; ++i) Poll(link);
  }
  void RunChecksUntil(Millis at) {
    while (const std::optional<Millis> due = policy.NextCheck()) {
      if (*due > at) break;
      now = std::max(now, *due);
      Keep(policy.Check(walking_now, now));
      if (policy.NextCheck() == due) break;
    }
  }
  // Starts with `ssid` up (told of nobody) and keeps it long enough to be steady.
  void StartUp(const std::string& ssid = "OpenAir") {
    Poll(LinkSeen::Down());
    Poll(LinkSeen::Up(ssid));
    Hold(LinkSeen::Up(ssid), 15);
    ASSERT_TRUE(told.empty());
  }

  static Notice Connected(const std::string& ssid) {
    return {NoticeKind::kConnected, ssid, {}, {}};
  }
  static Notice Lost(const std::string& ssid) { return {NoticeKind::kLinkLost, ssid, {}, {}}; }
  static Notice Of(NoticeKind kind) { return {kind, {}, {}, {}}; }

  Millis now{0};
  NoticePolicy policy{now};
  std::vector<Notice> told;
  bool walking_now = false;
  std::optional<Millis> group_check;  // a group in use, checked this often
};

TEST_F(NoticesTest, TheLinkFoundAtStartIsNotToldAndItsLossIsToldOnce) {
  StartUp();
  Poll(LinkSeen::Down());
  Hold(LinkSeen::Down(), 20);
  EXPECT_EQ(told, std::vector<Notice>{Lost("OpenAir")});
}

TEST_F(NoticesTest, NoLinkWithinTheStartUpsWaitMakesTheFirstLinkNews) {
  Hold(LinkSeen::Down(), 40);
  EXPECT_TRUE(told.empty());
  Poll(LinkSeen::Up("OpenAir"));
  EXPECT_EQ(told, std::vector<Notice>{Connected("OpenAir")});
}

TEST_F(NoticesTest, AFlappingLinkIsToldOnceWhenItGoesAndOnceWhenItHasSettled) {
  StartUp();
  // Down and up every second for ten seconds, then up for good.
  for (int i = 0; i < 10; ++i) Poll(i % 2 == 0 ? LinkSeen::Down() : LinkSeen::Up("OpenAir"));
  EXPECT_EQ(told, std::vector<Notice>{Lost("OpenAir")});
  Hold(LinkSeen::Up("OpenAir"), 3);
  EXPECT_EQ(told.size(), 1u) << "told before it settled";
  Hold(LinkSeen::Up("OpenAir"), 10);
  EXPECT_EQ(told, (std::vector<Notice>{Lost("OpenAir"), Connected("OpenAir")}));
}

TEST_F(NoticesTest, AfterAGapLongerThanTheSettleButShorterThanTheSteadyTimeTheLinkWaits) {
  StartUp();
  Poll(LinkSeen::Down());
  Hold(LinkSeen::Down(), 6);  // down for 7 s: settled, but not steady
  Poll(LinkSeen::Up("OpenAir"));
  Hold(LinkSeen::Up("OpenAir"), 4);
  EXPECT_EQ(told, std::vector<Notice>{Lost("OpenAir")}) << "told before it held for 5 s";
  Poll(LinkSeen::Up("OpenAir"));
  EXPECT_EQ(told, (std::vector<Notice>{Lost("OpenAir"), Connected("OpenAir")}));
}

TEST_F(NoticesTest, ALinkBackToWhatWasToldBeforeItSettledIsNotTold) {
  StartUp();
  Poll(LinkSeen::Down());
  Poll(LinkSeen::Up("OpenAir"));
  Poll(LinkSeen::Down());
  Hold(LinkSeen::Down(), 20);
  EXPECT_EQ(told, std::vector<Notice>{Lost("OpenAir")});
}

TEST_F(NoticesTest, AChangeWaitingToSettleIsToldByTheCheckWithoutAnotherPoll) {
  StartUp();
  Poll(LinkSeen::Down());
  Poll(LinkSeen::Up("OpenAir"));
  ASSERT_EQ(policy.NextCheck(), now + Millis(5000));
  now += Millis(5000);
  Keep(policy.Check(false, now));
  EXPECT_EQ(told, (std::vector<Notice>{Lost("OpenAir"), Connected("OpenAir")}));
  EXPECT_EQ(policy.NextCheck(), std::nullopt);
}

TEST_F(NoticesTest, AConnectIsToldByItsResultNotItsRestart) {
  struct Case {
    const char* name;
    std::vector<LinkSeen> after_connect;
    std::vector<Notice> expected;
  };
  const Case cases[] = {
      {"another network: the old link still shown, the restart, the new link",
       {LinkSeen::Up("OpenAir"), LinkSeen::Unknown(), LinkSeen::Down(), LinkSeen::Up("Office"),
        LinkSeen::Up("Office")},
       {Connected("Office")}},
      {"the same network again is told too",
       {LinkSeen::Unknown(), LinkSeen::Down(), LinkSeen::Up("OpenAir")},
       {Connected("OpenAir")}},
      {"a wrong key: the restart's loss is told once the wait is over",
       std::vector<LinkSeen>(40, LinkSeen::Down()),
       {Lost("OpenAir")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now = Millis(0);
    policy = NoticePolicy(now);
    told.clear();
    StartUp();
    policy.ConnectStarted(now);
    for (const LinkSeen& link : c.after_connect) Poll(link);
    Hold(c.after_connect.back(), 20);
    EXPECT_EQ(told, c.expected);
  }
}

TEST_F(NoticesTest, AConnectWithinTheStartUpsWaitIsToldAllTheSame) {
  Poll(LinkSeen::Down());
  policy.ConnectStarted(now);
  Poll(LinkSeen::Unknown());
  Poll(LinkSeen::Up("Office"));
  EXPECT_EQ(told, std::vector<Notice>{Connected("Office")});
}

TEST_F(NoticesTest, WithAGroupInUseTheLostLinkIsToldByTheWalksEndAlone) {
  group_check = Millis(20000);
  StartUp();
  Hold(LinkSeen::Down(), 15);
  // The walk tries its members (the policy's checks run between them, polls do not), keeps
  // the second, and restarts the adapter to make it the one in use.
  walking_now = true;
  RunChecksUntil(now + Millis(15000));
  now += Millis(15000);
  policy.ConnectStarted(now);
  Keep(policy.GroupWalkEnded("Roaming", "Air5", true));
  for (const LinkSeen& link : {LinkSeen::Unknown(), LinkSeen::Down(), LinkSeen::Up("OpenAir5")})
    Poll(link);
  Hold(LinkSeen::Up("OpenAir5"), 40);
  EXPECT_EQ(told, (std::vector<Notice>{{NoticeKind::kGroupMemberKept, {}, "Roaming", "Air5"}}));
}

TEST_F(NoticesTest, WithAGroupInUseALossNoWalkFollowsIsToldLate) {
  group_check = Millis(20000);
  StartUp();
  // Back before the check: nothing to tell.
  Hold(LinkSeen::Down(), 5);
  Hold(LinkSeen::Up("OpenAir"), 30);
  EXPECT_TRUE(told.empty());
  // Down past the check and no walk (the radio's or the service's hold on the adapter).
  Hold(LinkSeen::Down(), 22);
  EXPECT_TRUE(told.empty());
  Hold(LinkSeen::Down(), 2);
  EXPECT_EQ(told, std::vector<Notice>{Lost("OpenAir")});
}

TEST_F(NoticesTest, AWalkThatFoundNoneTellsTheFirstMembersLaterLink) {
  group_check = Millis(20000);
  StartUp();
  Hold(LinkSeen::Down(), 20);
  policy.ConnectStarted(now);
  Keep(policy.GroupWalkEnded("Roaming", "Default", false));
  Hold(LinkSeen::Down(), 40);
  Poll(LinkSeen::Up("OpenAir"));
  EXPECT_EQ(told, (std::vector<Notice>{{NoticeKind::kGroupNoneConnected, {}, "Roaming", "Default"},
                                       Connected("OpenAir")}));
}

TEST_F(NoticesTest, TheProgramsOwnRestartIsNotTheCardRemovedAndInserted) {
  StartUp();
  policy.OwnDeviceChange(false, now);
  policy.OwnDeviceChange(true, now);
  Keep(policy.DeviceChanged(false, now + Millis(300)));
  Keep(policy.DeviceChanged(true, now + Millis(600)));
  EXPECT_TRUE(told.empty());
  // An expectation not met in time does not hide a later removal.
  policy.OwnDeviceChange(false, now);
  Keep(policy.DeviceChanged(false, now + Millis(11000)));
  EXPECT_EQ(told, std::vector<Notice>{Of(NoticeKind::kCardRemoved)});
}

TEST_F(NoticesTest, ACardRemovedIsToldOnceAndItsLinkOnItsReturn) {
  StartUp();
  Keep(policy.DeviceChanged(false, now));
  Hold(LinkSeen::Unknown(), 5);
  Keep(policy.DeviceChanged(true, now));
  Poll(LinkSeen::Down());
  Poll(LinkSeen::Up("OpenAir"));
  Hold(LinkSeen::Up("OpenAir"), 10);
  EXPECT_EQ(told, (std::vector<Notice>{Of(NoticeKind::kCardRemoved), Of(NoticeKind::kCardInserted),
                                       Connected("OpenAir")}));
}

TEST_F(NoticesTest, TheRadioOffIsToldOnlyWhenTheSwitchDidIt) {
  StartUp();
  policy.RadioSwitchedOffByProgram();
  Hold(LinkSeen::Unknown(), 15);
  EXPECT_TRUE(told.empty());
  Poll(LinkSeen::Down());
  Poll(LinkSeen::Up("OpenAir"));
  Hold(LinkSeen::Up("OpenAir"), 15);
  Keep(policy.RadioSwitchedOffBySwitch());
  Hold(LinkSeen::Unknown(), 15);
  EXPECT_EQ(told, (std::vector<Notice>{Connected("OpenAir"), Of(NoticeKind::kRadioSwitchedOff)}));
}

}  // namespace
}  // namespace tovix::app
