// The profile and group commands of the Network page that need no editor: Delete and
// Connect, making a profile or group the one in use, saving the store and applying the
// profile in use to the adapter.
#include <QPushButton>

#include "appcore/platform_facts.h"
#include "pages/network_dialogs.h"
#include "pages/network_page.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/ui_blocking.h"

namespace tovix::pages {

namespace {

// First parameter of UM_MODAL while a dialog is up, with the dialog's address as the second; the
// same message with 0 ends that state.
constexpr frame::WParam kModalDialog = 1;
// Second parameters of UM_BUSY. A first parameter of 0 opens the busy state with one of these, and
// a later message with 1 closes it.
constexpr frame::LParam kBusySetupConfirmed = 1;
constexpr frame::LParam kBusyAvailableScanning = 2;

// The names of the groups that list `name`, joined by "/"; empty when none does.
std::string GroupsContaining(const profiles::ProfileStore& store, const std::string& name) {
  // Groups are taken in store order: a name listed in Home and in Office gives "Home/Office". A
  // group that lists the name twice appears twice.
  std::string names;
  for (const profiles::ProfileGroup& group : store.groups)
    for (const std::string& member : group.members)
      if (member == name) names += (names.empty() ? "" : "/") + group.GroupName;
  return names;
}

}  // namespace

// The arguments are filled in only when there are some, so a text without arguments is shown
// exactly as it is stored.
int CNetworkPage::Box(int text, int caption, frame::MessageBoxStyle style,
                      std::initializer_list<QString> args) {
  QString message = resources::LoadString(text);
  if (args.size() > 0) message = resources::FormatMessage(message, args);
  return host().SheetMessageBox(message, resources::LoadString(caption), style);
}

// A ticket pairs the store's address with the count of record loads. The address alone would not
// show that the records behind it were read again while a dialog was open.
CNetworkPage::StoreTicket CNetworkPage::TakeStore() {
  return {host().CurrentStore(), host().RecordsLoaded()};
}

// Gives the store back only if no device change was noted, the load count is the ticket's and the
// address is the same. Indexes worked out before the dialog then still hold. Otherwise the user is
// told, the noted change is cleared, and the caller must stop on the null.
profiles::ProfileStore* CNetworkPage::StoreAfterDialog(const StoreTicket& ticket) {
  profiles::ProfileStore* store = host().CurrentStore();
  if (!host().DeviceChangedDuringModal() && host().RecordsLoaded() == ticket.loads &&
      store == ticket.store)
    return store;
  Box(resources::kStrDeviceChanged, resources::kStrCaptionError,
      frame::kMbOk | frame::kMbIconError);
  host().ClearDeviceChangeDuringModal();
  return nullptr;
}

// Changes the buttons alone, not the flags behind them: the next UpdateButtons works the states
// out again and may enable them.
void CNetworkPage::DisableCommandButtons() {
  for (const int id : {kIdAddToProfiles, kIdAdd, kIdDelete, kIdModify, kIdConnect, kIdScan})
    if (QPushButton* button = Button(id)) button->setEnabled(false);
}

// Goes by the rows of the profile list, so the list must already show the edited entry under this
// name.
void CNetworkPage::ConnectAfterEdit(const QString& name) {
  for (int r = 0; r < profiles_->RowCount(); ++r)
    if (profiles_->CellText(r, 0) == name) {
      profiles_->MarkRow(r);
      profiles_->setFocus();
    }
  profiles::ProfileStore* store = host().CurrentStore();
  if (store == nullptr) return;
  // A profile row clears the group name, which takes the store out of group use. The name must be
  // set before SelectForConnection, whose Commit saves the store.
  store->groupName = ClassifyRow(name) != 0 ? frame::AnsiBytes(name) : std::string();
  SelectForConnection(name, *store);
}

// Fills both forms of the row's name: the shown text for comparing with the list's keys, the bytes
// for looking it up in the store. With no store or no marked row the ticket is empty and the
// outputs are left alone, so callers test the ticket first.
CNetworkPage::StoreTicket CNetworkPage::SelectedProfileRow(QString* shown, std::string* name) {
  const StoreTicket ticket = TakeStore();
  const int row = profiles_->SelectionMark();
  if (ticket.store == nullptr || row < 0) return {};
  *shown = profiles_->CellText(row, 0);
  *name = frame::AnsiBytes(*shown);
  return ticket;
}

// ------------------------------------------------------------------ Delete

void CNetworkPage::OnDelete() {
  // Refuses an entry that is in use or belongs to a group; anything else is removed after a
  // question, saved by Commit and followed by the restart of polling. Profile and group are looked
  // up separately, since one name may stand for both.
  frame::WaitCursor wait;
  QString shown;
  std::string name;
  StoreTicket ticket = SelectedProfileRow(&shown, &name);
  if (ticket.store == nullptr) return;
  constexpr frame::MessageBoxStyle kErrorBox = frame::kMbOk | frame::kMbIconError;
  constexpr frame::MessageBoxStyle kQuestion = frame::kMbYesNo | frame::kMbIconQuestion;
  // Asks, and on Yes removes the entry at `index` of the store's `list` with polling stopped;
  // the store it was removed from, null when nothing was.
  const auto remove = [&](auto profiles::ProfileStore::*list,
                          int index) -> profiles::ProfileStore* {
    // What the card did before this question is no reason to discard its answer.
    host().ClearDeviceChangeDuringModal();
    // Any answer other than Yes, closing the box included, leaves the store alone and polling
    // running.
    if (Box(resources::kStrConfirmDelete, resources::kStrCaptionConfirmation, kQuestion, {shown}) !=
        frame::kIdYes)
      return nullptr;
    // The index was found before the question. It may be used for the erase only because this
    // check proves that the store and its records are still the same.
    profiles::ProfileStore* store = StoreAfterDialog(ticket);
    if (store == nullptr) return nullptr;
    // Polling is stopped only on the way to a removal. A caller that gets a non-null store must
    // start it again after its Commit.
    host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
    (store->*list).erase((store->*list).begin() + index);
    return store;
  };

  // The refusals come before the question: first the connected profile, then a profile that groups
  // still list, whose removal would leave those groups with a dangling name.
  if (shown == profiles_->ConnectedKey()) {
    Box(resources::kStrProfileInUse, resources::kStrCaptionError, kErrorBox, {shown});
  } else if (const std::string groups = GroupsContaining(*ticket.store, name); !groups.empty()) {
    Box(resources::kStrInGroups, resources::kStrCaptionError, kErrorBox,
        {shown, frame::AnsiText(groups)});
  } else if (const int index = ticket.store->ProfileIndex(name); index >= 0) {
    if (profiles::ProfileStore* store = remove(&profiles::ProfileStore::profiles, index)) {
      // Erasing moves the later profiles down, so the indexes are found again by name. With A, B
      // and C stored and C selected at 2, removing A puts C at 1. If the selected name is no
      // longer stored, the indexes stay as they were.
      if (const int selected = store->ProfileIndex(store->selectedName); selected >= 0) {
        store->selectedIndex = selected;
        store->currentIndex = selected;
      }
      Commit();
      host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
    }
  }

  // The group of that name is a step of its own, on the store as it is after the first.
  ticket = TakeStore();
  if (ticket.store == nullptr) return;
  // The group in use is refused like the connected profile. A name that is no group gives a
  // negative index and ends here without a question.
  if (shown == profiles_->GroupKey()) {
    Box(resources::kStrProfileInUse, resources::kStrCaptionError, kErrorBox, {shown});
  } else if (const int index = ticket.store->GroupIndex(name);
             index >= 0 && remove(&profiles::ProfileStore::groups, index) != nullptr) {
    Commit();
    host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
  }
}

// ------------------------------------------------------------------ Connect

void CNetworkPage::OnConnect() {
  // Leaves early when the chosen entry is already in use, then asks the indoor question if it is
  // due, and only after that writes to the store, so a refusal changes nothing.
  frame::WaitCursor wait;
  QString shown;
  std::string name;
  const StoreTicket ticket = SelectedProfileRow(&shown, &name);
  profiles::ProfileStore* store = ticket.store;
  if (store == nullptr) return;
  const profiles::WlanProfile* asked = nullptr;  // the profile the indoor warning is about
  if (const int index = store->ProfileIndex(name); index >= 0) {
    // A profile counts as in use only while no group is set. With a group in use, choosing its
    // current profile goes on, because the group has to be left.
    if (store->groupName.empty() && store->currentName == name) return;
    asked = &store->profiles[static_cast<std::size_t>(index)];
  } else if (const int group = store->GroupIndex(name); group >= 0) {
    if (store->groupName == name) return;
    // Only the first member that names a stored profile is asked about.
    for (const std::string& member : store->groups[static_cast<std::size_t>(group)].members)
      if (const int p = store->ProfileIndex(member); p >= 0) {
        // Points into the store's own records, so it is good only until the dialog runs; nothing
        // reads it after that.
        asked = &store->profiles[static_cast<std::size_t>(p)];
        break;
      }
  }
  // No value means that no dialog was shown, so the ticket needs no check. After a dialog the
  // store must pass StoreAfterDialog before it is written to.
  if (const std::optional<bool> confirmed = ConfirmIndoorUse(asked)) {
    if (!*confirmed) return;
    store = StoreAfterDialog(ticket);
    if (store == nullptr) return;
  }
  store->groupName = ClassifyRow(shown) != 0 ? name : std::string();
  SelectForConnection(shown, *store);
}

// Three outcomes: no value when no warning is due, true when the user accepted it, false when the
// user declined.
std::optional<bool> CNetworkPage::ConfirmIndoorUse(const profiles::WlanProfile* profile) {
  const app::SettingsSnapshot settings = host().Settings();
  if (!CIndoorWarningDlg::NeedsIndoorWarning(host().CurrentLink().regulatoryDomain,
                                             settings.NeverNortice11a, profile))
    return std::nullopt;
  return RunIndoorWarning(window());
}

// The dialog lives on this function's stack and its address goes to the sheet, so the closing
// UM_MODAL must be sent before the function returns.
bool CNetworkPage::RunIndoorWarning(QWidget* parent) {
  CIndoorWarningDlg dialog(parent);
  host().SendToSheet(frame::UM_MODAL, kModalDialog, reinterpret_cast<frame::LParam>(&dialog));
  const bool ok = dialog.exec() == QDialog::Accepted;
  host().SendToSheet(frame::UM_MODAL, 0, 0);
  // Never again counts whatever the button.
  if (dialog.never_again()) {
    // The settings are read after the dialog has closed, so that storing them changes this one
    // flag and does not write back values from before it opened.
    app::SettingsSnapshot settings = host().Settings();
    settings.NeverNortice11a = true;
    host().StoreSettings(settings);
  }
  return ok;
}

// A profile is entered in the store and committed at once. A group is only noted here: its members
// are tried later, when the switch timer reaches RunGroupSwitch. A name that is not in the list
// does nothing.
void CNetworkPage::SelectForConnection(const QString& name, profiles::ProfileStore& store) {
  const int kind = ClassifyRow(name);
  if (kind < 0) return;
  if (kind == 0) {
    // With a group key still set the check timer keeps running; OnCheckTimer stops it itself once
    // it finds the key empty.
    if (profiles_->GroupKey().isEmpty()) timers_->Kill(kTimerCheck);
    profile_buttons_allowed_ = false;
    UpdateButtons();
    profiles_->SetConnectedKey(name);
    host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
    const std::string bytes = frame::AnsiBytes(name);
    // Kind 1 marks a connection still to be applied. Commit sets it back to 0 when it takes it up;
    // with 0 Commit only saves.
    store.selectionKind = 1;
    store.currentName = bytes;
    store.selectedName = bytes;
    for (std::size_t i = 0; i < store.profiles.size(); ++i)
      if (store.profiles[i].ConfigurationName == bytes) {
        // Both indexes follow the name. No match leaves them unchanged, and of several equal names
        // the last one counts.
        store.currentIndex = static_cast<std::int32_t>(i);
        store.selectedIndex = static_cast<std::int32_t>(i);
      }
    Commit();
    host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
    return;
  }
  // Kept by name, not by index: the walk looks the group up again when the timer fires, and the
  // store may have changed by then.
  watched_group_ = name;
  // This busy state outlives the method; RunGroupSwitch closes it.
  host().SendToSheet(frame::UM_BUSY, 0, kBusyAvailableScanning);
  timers_->Kill(kTimerCheck);
  // The check timer is stopped first so that it cannot start a second walk beside this one. The
  // 100 ms let the current handler end before the walk begins.
  timers_->Set(kTimerSwitch, platform::Millis(100), false);
}

// ------------------------------------------------------------------ save and apply

void CNetworkPage::Commit() {
  // Applies a pending connection or just saves, then rebuilds the lists and buttons from the
  // result. The store is fetched here, so callers need not pass the one they changed.
  profiles::ProfileStore* store = host().CurrentStore();
  const auto save = [this] {
    DisableCommandButtons();
    host().SetMessageBoxOpen(true);
    // The guard takes the message-box flag back even if saving throws.
    struct Clear {
      PageHost& host;
      ~Clear() { host.SetMessageBoxOpen(false); }
    } clear{host()};
    host().SaveAllStores(false);
  };
  if (store != nullptr && store->selectionKind == 1 && !app::IsNt4()) {
    // Cleared before the work, so that a later Commit for another reason saves instead of
    // connecting again.
    store->selectionKind = 0;
    // The commands wait for the adapter's restart (its arrival allows them again); without
    // one to wait for, they are allowed at once.
    if (host().SendToSheet(frame::UM_IS_USABLE) == 0) {
      profile_buttons_allowed_ = true;
    } else {
      DisableCommandButtons();
      if (app::IsNtFamily()) {
        // Without clearing the flag FillProfileList would return at once and the list would still
        // mark the former profile.
        profile_list_current_ = false;
        FillProfileList();
        host().RequestAdapterRestart();
        ApplySelected();
      } else {
        ApplySelected();
        host().ArmAdapterWatch();
      }
    }
  } else {
    // Nothing to apply (or NT 4.0, where a connect only saves).
    save();
    // During a group walk the buttons stay forbidden, as the walk has set them.
    if (!group_switching_) profile_buttons_allowed_ = true;
  }
  // Reset leaves the list marked as out of date, so the FillProfileList after it does rebuild the
  // rows. The records are not read again, since the store in memory is the newest.
  Reset(kResetBoth, false);
  FillProfileList();
  UpdateButtons();
}

// Saves the stores and does what must follow a new profile in use. Both flags set here are taken
// back by the guard on each way out, an exception included.
void CNetworkPage::ApplySelected() {
  host().SetMessageBoxOpen(true);
  applying_ = true;
  struct Clear {
    CNetworkPage& page;
    ~Clear() {
      page.applying_ = false;
      page.host().SetMessageBoxOpen(false);
    }
  } clear{*this};
  // Each step of a group walk ends here, so the address switch and the adapter restart below do
  // not run for it.
  if (group_switching_) {
    host().SaveAllStores(true);
    return;
  }
  host().SaveAllStores(false);
  const profiles::ProfileStore* store = host().CurrentStore();
  // The index may be negative or beyond the list when no profile is in use, hence the range test
  // before the access. The last argument tells whether a switch timer's walk led here.
  if (host().Settings().IpSwitching && store != nullptr && store->currentIndex >= 0 &&
      store->currentIndex < static_cast<int>(store->profiles.size()))
    host().SwitchIpAddress(store->profiles[static_cast<std::size_t>(store->currentIndex)],
                           switch_running_);
  // Up to Windows Me the adapters are restarted right here, under the busy state; NT systems get
  // their restart request from Commit.
  if (app::WindowsGeneration() <= app::kGenerationMe) {
    host().SendToSheet(frame::UM_BUSY, 0, kBusySetupConfirmed);
    host().RestartSupportedAdapters();
    host().SendToSheet(frame::UM_BUSY, 1, 0);
  }
}

}  // namespace tovix::pages
