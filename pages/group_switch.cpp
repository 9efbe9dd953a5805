// Automatic group switching: while a group is in use the page tests its link every check
// period; a lost link walks the group's members in order, hands each to the driver and
// keeps the first that connects (failing all, the first member).
#include <QPushButton>

#include "appcore/coexistence.h"
#include "pages/network_page.h"
#include "winframe/dialog_builder.h"

namespace tovix::pages {

namespace {

constexpr frame::LParam kBusyAvailableScanning = 2;
constexpr int kLinkTests = 5;
constexpr platform::Millis kLinkTestPause{2000};
constexpr platform::Millis kSwitchDelay{100};

}  // namespace

void CNetworkPage::ArmCheckTimer() {
  timers_->Set(kTimerCheck, platform::Millis(1000LL * std::max(1, check_period_)));
}

void CNetworkPage::ArmGroupWatch() {
  if (!timers_) return;
  host().ReloadCurrentRecord();
  const profiles::ProfileStore* store = host().CurrentStore();
  if (store == nullptr || store->groupName.empty()) return;
  watched_group_ = frame::AnsiText(store->groupName);
  // The check tests the profile list's group key, which otherwise follows the store only
  // when the page is shown: rebuilt now, a watch armed while the window is hidden (an
  // import's) watches.
  profile_list_current_ = false;
  FillProfileList();
  ArmCheckTimer();
}

void CNetworkPage::OnCheckTimer() {
  // No walk while the user deals with a dialog or box of the sheet, during a hand-over,
  // or while the wireless service has the adapter.
  if (host().SendToSheet(frame::UM_IS_RADIO_ON) == 0 ||
      host().SendToSheet(frame::UM_QUERY_BUSY) != 0 || app::HandoverInProgress() ||
      !host().IsManagerInControl())
    return;
  if (profiles_->GroupKey().isEmpty()) {
    timers_->Kill(kTimerCheck);
    UpdateButtons();
    return;
  }
  if (host().IsLinkUp()) return;
  timers_->Kill(kTimerCheck);
  host().SendToSheet(frame::UM_BUSY, 0, kBusyAvailableScanning);
  timers_->Set(kTimerSwitch, kSwitchDelay, false);
}

void CNetworkPage::OnSwitchTimer() {
  switch_running_ = true;
  timers_->Kill(kTimerSwitch);
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{switch_running_};
  RunGroupSwitch();
}

void CNetworkPage::RunGroupSwitch() {
  profiles::ProfileStore* store = host().CurrentStore();
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
  const auto finish = [this] {
    host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
    host().SendToSheet(frame::UM_BUSY, 1, 0);
  };
  const std::string watched = frame::AnsiBytes(watched_group_);
  const int group = store == nullptr ? -1 : store->GroupIndex(watched);
  if (group < 0) {
    // The group has gone: the watch ends here.
    finish();
    return;
  }
  // The walk works on its own copy: the group may be changed or removed meanwhile.
  const std::vector<std::string> members = store->groups[static_cast<std::size_t>(group)].members;

  profile_buttons_allowed_ = false;
  UpdateButtons();
  profiles_->SetGroupKey(watched_group_);
  store->groupName = watched;
  store->selectionKind = 0;
  group_switching_ = true;
  {
    struct Clear {
      bool& switching;
      ~Clear() { switching = false; }
    } clear{group_switching_};
    ApplySelected();
    UpdateButtons();
    repaint();

    std::string first, candidate;
    bool connected = false;
    // The waits let the sheet handle its messages, and a device change may load the adapter
    // records afresh: the store is looked up again after each wait, never kept across one.
    for (std::size_t i = 0; i < members.size() && !connected && store != nullptr; ++i) {
      if (i == 0) first = members[i];
      candidate = members[i];
      ApplyGroupMember(candidate, *store);
      for (int test = 0; test < kLinkTests && !connected; ++test) {
        host().Wait(kLinkTestPause);
        connected = host().IsLinkUp();
      }
      store = host().CurrentStore();
    }
    group_switching_ = false;
    host().SendToSheet(frame::UM_BUSY, 1, 0);
    if (store != nullptr) {
      const std::string& kept = connected ? candidate : first;
      SelectForConnection(frame::AnsiText(kept), *store);
      if (!members.empty()) host().GroupWalkEnded(watched, kept, connected);
    }
  }
  ArmCheckTimer();
  finish();
}

void CNetworkPage::ApplyGroupMember(const std::string& name, profiles::ProfileStore& store) {
  if (profiles_->GroupKey().isEmpty()) timers_->Kill(kTimerCheck);
  profile_buttons_allowed_ = false;
  UpdateButtons();
  profiles_->SetConnectedKey(frame::AnsiText(name));
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
  store.selectionKind = 0;
  store.currentName = name;
  store.selectedName = name;
  for (std::size_t i = 0; i < store.profiles.size(); ++i)
    if (store.profiles[i].ConfigurationName == name) {
      store.currentIndex = static_cast<std::int32_t>(i);
      store.selectedIndex = static_cast<std::int32_t>(i);
    }
  ApplySelected();
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
}

}  // namespace tovix::pages
