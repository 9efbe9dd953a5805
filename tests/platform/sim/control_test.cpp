// Two machines on one folder: what the machine tool's side asks for, the running machine
// does, and tells the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "platform/sim/machine_control.h"
#include "platform/sim/machine_folder.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using namespace platform;

// Opens one machine folder twice, as a running machine on clock_ and as the tool's view on a clock
// of its own, and checks that what the tool asks for reaches the running one. A request only
// writes to the hive they share; the running machine acts on it when its clock moves on, so the
// tests request, call Tick and then look. The folder and clocks are declared before the machines
// and so outlive them. The plain MachineFolder tests cover the folder itself: creating it,
// replacing it and its file modes.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    running_ = OpenMachineFolder(folder_.path(), clock_, true, &error);
    // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use both
    // machines without checking them again.
    ASSERT_TRUE(running_) << error;
    tool_ = OpenMachineFolder(folder_.path(), tool_clock_, false, &error);
    ASSERT_TRUE(tool_) << error;
    const auto id = running_->system().notifications.Subscribe(&recorder_);
    // Subscribing alone does not bring NT's interface changes; registering the interface class
    // lets recorder_ hear the card leave and return.
    running_->system().notifications.RegisterDeviceInterface(id, kGuidNdisLanClass);
  }
  // The running machine looks every kControlPeriod of its clock.
  void Tick() { clock_.Advance(kControlPeriod); }

  testing::TempFolder folder_;
  ManualClock clock_;
  ManualClock tool_clock_;
  std::unique_ptr<SimMachine> running_;
  std::unique_ptr<SimMachine> tool_;
  testing::NotificationRecorder recorder_;
};

TEST_F(ControlTest, PullAndInsertReachTheRunningMachine) {
  EXPECT_TRUE(MachineRunning(folder_.path()));
  ASSERT_TRUE(running_->card(0).running());
  EXPECT_FALSE(tool_->card(0).running());  // the tool's view never runs a card

  // Success here means that the request was stored, not that the card has gone.
  ASSERT_EQ(RequestCardPresent(tool_->machine_registry(), 0, false), kErrorSuccess);
  EXPECT_TRUE(running_->card(0).running());  // not before its next look
  Tick();
  EXPECT_FALSE(running_->card(0).running());
  EXPECT_FALSE(running_->CardPresent(0));
  EXPECT_EQ(recorder_.Events(), std::vector<std::uint32_t>{kDbtDeviceRemoveComplete});
  Tick();  // nothing new: nothing happens again
  EXPECT_EQ(recorder_.Events().size(), 1u);

  ASSERT_EQ(RequestCardPresent(tool_->machine_registry(), 0, true), kErrorSuccess);
  Tick();
  EXPECT_TRUE(running_->card(0).running());
  // The recorder is not cleared in between, so the arrival is expected behind the earlier removal.
  EXPECT_EQ(recorder_.Events(),
            (std::vector<std::uint32_t>{kDbtDeviceRemoveComplete, kDbtDeviceArrival}));
}

TEST_F(ControlTest, SwitchAndAccessPoints) {
  clock_.Advance(Millis(10000));
  // The link has to exist first, or its loss further down would prove nothing.
  ASSERT_TRUE(running_->card(0).State().associated);

  ASSERT_EQ(RequestHardwareSwitch(tool_->machine_registry(), 0, false), kErrorSuccess);
  Tick();
  EXPECT_FALSE(running_->card(0).State().hardware_switch_on);
  EXPECT_FALSE(running_->card(0).State().associated);
  ASSERT_EQ(RequestHardwareSwitch(tool_->machine_registry(), 0, true), kErrorSuccess);
  Tick();
  // Tick only delivers the switch request; the card then needs time of its own to link again.
  clock_.Advance(Millis(10000));
  EXPECT_TRUE(running_->card(0).State().associated);

  const std::string ap = "00-0B-6B-00-00-01";
  // Gives the level at which the access point is heard, or -1 when it is not among the audible
  // cells, so that a weak one (20) and a removed one stay distinct.
  auto heard = [&] {
    for (const auto& cell : running_->radio().Audible())
      if (MacText(cell.description->bssid) == ap) return cell.level;
    return -1;
  };
  ASSERT_EQ(RequestApLevel(tool_->machine_registry(), ap, 20), kErrorSuccess);
  Tick();
  EXPECT_EQ(heard(), 20);
  ASSERT_EQ(RequestApRemoved(tool_->machine_registry(), ap), kErrorSuccess);
  Tick();
  EXPECT_EQ(heard(), -1);
  // The radio has changed by the end of the Tick, but the card's link is checked only 3000 ms
  // later.
  clock_.Advance(Millis(3000));
  EXPECT_FALSE(running_->card(0).State().associated);
  ASSERT_EQ(RequestApReturn(tool_->machine_registry(), ap), kErrorSuccess);
  Tick();
  // The access point comes back at 70 and not at the 20 asked for before its removal, so the
  // earlier level does not outlast removal and return.
  EXPECT_EQ(heard(), 70);
}

TEST_F(ControlTest, StateAnswerAndLaterStarts) {
  clock_.Advance(Millis(10000));
  std::uint32_t request = 0;
  ASSERT_EQ(RequestState(tool_->machine_registry(), &request), kErrorSuccess);
  std::vector<PublishedCard> cards;
  // The request number ties an answer to its question: until the running machine has looked, there
  // is nothing to read for this number.
  EXPECT_FALSE(ReadPublishedState(tool_->machine_registry(), request, &cards));
  Tick();
  ASSERT_TRUE(ReadPublishedState(tool_->machine_registry(), request, &cards));
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_TRUE(cards[0].present);
  EXPECT_TRUE(cards[0].enabled);
  EXPECT_TRUE(cards[0].state.running);
  EXPECT_TRUE(cards[0].state.associated);
  EXPECT_EQ(cards[0].state.ssid, "OpenAir");
  EXPECT_EQ(cards[0].state.bssid, "00-0B-6B-00-00-01");

  // A machine started after the tool pulled the card begins without it.
  ASSERT_EQ(RequestCardPresent(tool_->machine_registry(), 0, false), kErrorSuccess);
  // No Tick follows these two requests, so the hive alone has to carry them to the next machine.
  ASSERT_EQ(RequestApRemoved(tool_->machine_registry(), "00-0B-6B-00-00-02"), kErrorSuccess);
  // The first machine has to be gone before another is opened as the running one on the same
  // folder.
  running_.reset();
  EXPECT_FALSE(MachineRunning(folder_.path()));
  std::string error;
  ManualClock later;
  auto again = OpenMachineFolder(folder_.path(), later, true, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_FALSE(again->CardPresent(0));
  EXPECT_FALSE(again->card(0).running());
  std::vector<std::string> heard;
  for (const auto& cell : again->radio().Audible())
    heard.push_back(MacText(cell.description->bssid));
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "00-0B-6B-00-00-02"), 0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "00-0B-6B-00-00-01"), 1)
      << "the other access points are still heard";
}

// Anyone can write the hive (tovix-machine reg add): a card key that names no card number,
// or one beyond any count, is passed over by the running machine and by later starts.
TEST_F(ControlTest, CardKeysThatAreNoNumbersArePassedOver) {
  Registry& hive = tool_->machine_registry();
  // The first two names do not fit 64 bits, the second being exactly 2 to the 64th. The last is 2
  // to the 32nd: a readable number, but it would turn into card 0 if it were cut to 32 bits.
  for (const char* name :
       {"99999999999999999999999", "18446744073709551616", "x", "-1", "1 ", "4294967296"}) {
    HKey key = kNoKey;
    ASSERT_EQ(
        hive.CreateKey(kHkeyLocalMachine, std::string(kMachineKey) + "\\Control\\Cards\\" + name,
                       kKeyAllAccess, &key),
        kErrorSuccess);
    // Each key asks for a card to be absent, so a name misread as a number would count as a real
    // request.
    hive.SetDword(key, "Present", 0);
    hive.CloseKey(key);
  }
  ASSERT_EQ(RequestCardPresent(hive, 0, false), kErrorSuccess);
  const ControlState control = ReadControl(hive);
  ASSERT_EQ(control.cards.size(), 2u);  // card 0 and the one at 4294967296 (no such card)
  EXPECT_EQ(control.cards.at(0).present, false);
  Tick();
  EXPECT_FALSE(running_->CardPresent(0));
  running_.reset();
  std::string error;
  ManualClock later;
  auto again = OpenMachineFolder(folder_.path(), later, true, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_FALSE(again->CardPresent(0));

  // Only plain decimal digits are taken, with no sign, space or prefix. Card 0 is a valid result
  // and differs from the empty one that the bad texts give.
  EXPECT_EQ(ParseCardNumber("0"), 0u);
  EXPECT_EQ(ParseCardNumber("12"), 12u);
  for (const char* bad : {"", "+1", " 1", "1x", "0x1", "99999999999999999999999"})
    EXPECT_FALSE(ParseCardNumber(bad)) << bad;
}

// The folder goes through four attempts in turn: a first creation, a refusal because it exists, a
// forced one with a bad description, and a forced one that succeeds.
TEST(MachineFolder, InitRefusesToReplaceUnlessForced) {
  testing::TempFolder folder;
  std::string error;
  const std::string dir = folder.path() + "/m";
  ASSERT_TRUE(InitMachineFolder(dir, DefaultDescriptionText(), false, &error)) << error;
  EXPECT_FALSE(InitMachineFolder(dir, DefaultDescriptionText(), false, &error));
  EXPECT_NE(error.find("--force"), std::string::npos);
  // Force lifts only the refusal to replace; the description is still checked, and the message
  // begins with the field at fault.
  EXPECT_FALSE(InitMachineFolder(dir, "{\"windows\": \"3.1\"}", true, &error));
  EXPECT_EQ(error.rfind("windows: expected one of", 0), 0u) << error;
  ASSERT_TRUE(InitMachineFolder(dir, R"({"windows": "98"})", true, &error)) << error;
  ManualClock clock;
  auto m = OpenMachineFolder(dir, clock, false, &error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->description().windows, WindowsVersion::k98);
  // The new description lists no adapters, so a count of zero shows that the old one was replaced
  // and not merged.
  EXPECT_EQ(m->card_count(), 0u);
}

// The machine folder holds the hive with the stored keys: made and kept private.
TEST(MachineFolder, IsItsUsersAlone) {
  testing::TempFolder folder;
  const std::string dir = folder.path() + "/m";
  // Under a mask of 022 a plain creation would usually give 0755 and 0644, so the private modes
  // below cannot come from the user's own mask. The mask belongs to the whole process and is put
  // back at the end.
  const mode_t old = umask(022);
  ManualClock clock;
  std::string error;
  auto mode = [](const std::string& path) {
    // Starting from zeros means that a path that does not exist yields mode 0, which fails the
    // comparisons.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  };
  // The machine is a temporary that is destroyed with this statement, so the folder is closed
  // again before its modes are read.
  ASSERT_TRUE(OpenMachineFolder(dir, clock, false, &error)) << error;
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(dir + "/" + kHiveFile), 0600u);
  // Loosening both modes shows that opening an existing folder tightens it again, not just that a
  // new one is created private.
  chmod(dir.c_str(), 0755);
  chmod((dir + "/" + kHiveFile).c_str(), 0644);
  ASSERT_TRUE(OpenMachineFolder(dir, clock, false, &error)) << error;
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(dir + "/" + kHiveFile), 0600u);
  umask(old);
}

}  // namespace
}  // namespace tovix::sim
