// The commands of the Network page that open the profile editor or the group dialog: Add,
// Modify and Add to profiles, and the store of what the dialogs give back.
#include <QPushButton>

#include "editor/editor_host.h"
#include "editor/group_dlg.h"
#include "editor/set_property.h"
#include "pages/network_dialogs.h"
#include "pages/network_page.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "winframe/dialog_builder.h"
#include "winframe/ui_blocking.h"

namespace tovix::pages {

namespace {

constexpr frame::WParam kModalDialog = 1;
constexpr frame::WParam kModalEditor = 2;
constexpr std::int32_t kDomainNo5GhzPeerToPeer = 96;

}  // namespace

// What the profile editor and the group dialog ask of the program, answered by the page
// and its sheet.
class CNetworkPage::EditorBridge final : public editor::EditorHost, public editor::ProfileRows {
 public:
  // The page owns the bridge and the bridge keeps only a reference back. The constructor stores
  // that reference without using it, which matters because the page is still being built at that
  // moment.
  explicit EditorBridge(CNetworkPage& page) : page_(page) {}

  QWidget* SheetWindow() override { return page_.window(); }
  bool MessageBoxOpen() override { return page_.host().MessageBoxOpen(); }
  void SetMessageBoxOpen(bool open) override { page_.host().SetMessageBoxOpen(open); }
  bool ApplyingProfile() override { return page_.applying_; }
  // The kind travels in the same message parameter as this file's own kModalDialog and
  // kModalEditor, and 0 with no dialog is the pop. A dialog that pushes through the bridge has to
  // pop again.
  void PushModal(int kind, QWidget* dialog) override {
    page_.host().SendToSheet(frame::UM_MODAL, static_cast<frame::WParam>(kind),
                             reinterpret_cast<frame::LParam>(dialog));
  }
  void PopModal() override { page_.host().SendToSheet(frame::UM_MODAL, 0, 0); }
  std::int32_t RegulatoryDomain() override { return page_.host().CurrentLink().regulatoryDomain; }
  app::SettingsSnapshot Settings() override { return page_.host().Settings(); }
  bool RunIndoorWarning(QWidget* parent) override { return page_.RunIndoorWarning(parent); }
  void ShowHelp() override { page_.host().PostToSheet(frame::WM_COMMAND, frame::kCmdHelp); }
  void PostQuit() override { page_.host().PostToSheet(frame::WM_CLOSE); }

  int RowCount() const override { return page_.profiles_->RowCount(); }
  // The cell text is converted as in OnModify, so the names the dialogs read here compare equal to
  // the narrow names in the store.
  std::string RowText(int row, int column) const override {
    return frame::AnsiBytes(page_.profiles_->CellText(row, column));
  }
  int SelectionMark() const override { return page_.profiles_->SelectionMark(); }

 private:
  CNetworkPage& page_;
};

CNetworkPage::CNetworkPage(PageHost& host)
    : DUDedovuvPropPage(resources::kDialogNetwork, host),
      bridge_(std::make_unique<EditorBridge>(*this)) {}

// Defined here because EditorBridge is a complete type only in this file, and destroying bridge_
// needs the complete type.
CNetworkPage::~CNetworkPage() = default;

bool CNetworkPage::RunEditor(editor::CSetProperty& editor, bool* closed_for_exit) {
  host().SendToSheet(frame::UM_MODAL, kModalEditor, reinterpret_cast<frame::LParam>(&editor));
  // The flag is written for either outcome, so closed_for_exit must not be null. An accepted edit
  // never counts as ended by the exit, and its editor is popped below.
  const bool ok = editor.exec() == QDialog::Accepted;
  *closed_for_exit = !ok && editor.closed_for_exit();
  // An editor ended by the program's exit has been taken off the stack with the rest.
  if (!*closed_for_exit) host().SendToSheet(frame::UM_MODAL, 0, 0);
  return ok;
}

void CNetworkPage::PrepareEditor(editor::CSetProperty& editor) {
  // The editor borrows the bridge; the page keeps ownership. The editors are locals of the page's
  // commands and are gone before the page is.
  editor.profile_list = bridge_.get();
  editor.board_class = host().BoardClass();
  editor.card_suites = host().CardAbilities().suites;
}

void CNetworkPage::OnAdd() {
  StoreTicket ticket = TakeStore();
  if (ticket.store == nullptr) return;
  // 1 leads to the group dialog, other values to the profile editor. With AutoProfile off the
  // question is skipped and 0 stands.
  int choice = 0;
  if (host().Settings().AutoProfile) {
    CAddKindDlg kind(static_cast<int>(ticket.store->profiles.size()),
                     static_cast<int>(ticket.store->groups.size()), window());
    host().SendToSheet(frame::UM_MODAL, kModalDialog, reinterpret_cast<frame::LParam>(&kind));
    const bool ok = kind.exec() == QDialog::Accepted;
    host().SendToSheet(frame::UM_MODAL, 0, 0);
    if (!ok) return;
    choice = kind.choice();
    // Nothing was changed yet: the dialog that follows works on the store as it is now.
    ticket = TakeStore();
    // The store can disappear while the first dialog is open, so the new ticket is tested like the
    // first one.
    if (ticket.store == nullptr) return;
  }
  if (choice == 1) {
    OnAddGroup(ticket);
    return;
  }
  editor::CSetProperty editor(resources::kStrDetailSetting, *bridge_, window());
  PrepareEditor(editor);
  editor.is_new = true;
  editor.editable = true;
  editor.SetValues(editor::NewValues());
  // The index -1 marks a new profile, which StoreProfile appends to the list instead of
  // overwriting an entry.
  const EditResult edit = RunProfileEditor(editor, ticket, false, -1);
  if (edit.ended_for_exit) return;
  UpdateButtons();
  // edit.store is set only once the profile has been stored, so a discarded edit is not connected.
  // The name comes from the editor because the user may have typed it there.
  if (edit.connect && edit.store != nullptr && edit.store->selectionKind == 0)
    ConnectAfterEdit(frame::AnsiText(editor.Values().basic.profile_name));
}

void CNetworkPage::OnModify() {
  const StoreTicket ticket = TakeStore();
  const int row = profiles_->SelectionMark();
  if (ticket.store == nullptr || row < 0) return;
  const std::string name = frame::AnsiBytes(profiles_->CellText(row, 0));
  // A blank fourth column marks a group row. Its name is then looked up among the groups, not the
  // profiles.
  if (profiles_->CellText(row, 3).trimmed().isEmpty()) {
    OnModifyGroup(ticket, name);
    return;
  }
  const int index = ticket.store->ProfileIndex(name);
  if (index < 0) return;
  editor::CSetProperty editor(resources::kStrDetailSetting, *bridge_, window());
  PrepareEditor(editor);
  editor.is_new = false;
  editor.editable = true;
  // Two positions are in use: row counts the list's rows, groups included, while index counts the
  // store's profiles. The editor gets the row because its bridge answers by list row; index says
  // where the result is written.
  editor.edited_index = row;
  editor.LoadProfile(ticket.store->profiles[static_cast<std::size_t>(index)]);
  const bool in_use = name == ticket.store->currentName;
  editor.is_in_use = in_use;
  const EditResult edit =
      RunProfileEditor(editor, ticket, in_use, index, [&](profiles::ProfileStore& store) {
        // A renamed profile keeps its places in the groups.
        const std::string& new_name = editor.Values().basic.profile_name;
        // name is a copy taken from the list, so it still holds the old name here. Renaming "Home"
        // to "Office" turns the members "Home", "Cafe" into "Office", "Cafe".
        if (new_name == name) return;
        for (profiles::ProfileGroup& group : store.groups)
          for (std::string& member : group.members)
            if (member == name) member = new_name;
      });
  if (edit.ended_for_exit) return;
  // result is true when the profile in use was stored, and that case is not connected from here.
  // When nothing was stored the old name is used, because the edited one never reached the store.
  if (edit.connect && !edit.result)
    ConnectAfterEdit(
        frame::AnsiText(edit.store != nullptr ? editor.Values().basic.profile_name : name));
}

void CNetworkPage::OnAddToProfiles() {
  const StoreTicket ticket = TakeStore();
  const int row = available_->SelectionMark();
  if (ticket.store == nullptr || row < 0 || scan_copy_.empty()) return;
  // The scanned cell of the row: by its key, else by the row's position.
  const QString key = available_->ItemData(row);
  const adapter::BssEntry* entry = nullptr;
  for (const adapter::BssEntry& e : scan_copy_)
    if (CellKey(e) == key) {
      entry = &e;
      break;
    }
  // A key that is not found falls back on the row number, cut to the last cell: row 7 with 5 cells
  // takes index 4. The empty test above keeps size() - 1 from wrapping around.
  if (entry == nullptr)
    entry = &scan_copy_[std::min(static_cast<std::size_t>(row), scan_copy_.size() - 1)];

  // The first letter of the channel text decides the band: 'A' or 'T' counts as 5 GHz, and an
  // empty text does not.
  const bool five_ghz =
      !entry->channelText.empty() && (entry->channelText[0] == 'A' || entry->channelText[0] == 'T');
  if (host().CurrentLink().regulatoryDomain == kDomainNo5GhzPeerToPeer && entry->networkType == 1 &&
      five_ghz) {
    Box(resources::kStrNo5GhzPeerToPeer, resources::kStrCaptionWarning,
        frame::kMbOk | frame::kMbIconWarning);
    return;
  }

  editor::CSetProperty editor(resources::kStrDetailSetting, *bridge_, window());
  PrepareEditor(editor);
  editor.is_new = true;
  editor.editable = false;
  // entry points into scan_copy_, so the cell is read now, before the editor's event loop runs,
  // and entry is not used afterwards.
  editor.SetValues(editor::ScanEntryValues(*entry));
  const EditResult edit = RunProfileEditor(editor, ticket, false, -1);
  if (edit.ended_for_exit) return;
  UpdateButtons();
  if (edit.connect) ConnectAfterEdit(frame::AnsiText(editor.Values().basic.profile_name));
}

// There are four ways out. Ended by the exit, only that flag matters. Not accepted, connect tells
// whether the connect button was pressed and no store is set. Accepted but discarded by
// StoreAfterDialog, nothing further is filled in. Stored, then store, result and connect are all
// set.
CNetworkPage::EditResult CNetworkPage::RunProfileEditor(
    editor::CSetProperty& editor, const StoreTicket& ticket, bool in_use, int index,
    const std::function<void(profiles::ProfileStore&)>& before_store) {
  EditResult edit;
  if (!RunEditor(editor, &edit.ended_for_exit)) {
    edit.connect = !edit.ended_for_exit && editor.connect_pressed();
    return edit;
  }
  // A discarded edit connects nothing either.
  profiles::ProfileStore* store = StoreAfterDialog(ticket);
  if (store == nullptr) return edit;
  edit.connect = editor.connect_pressed();
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
  {
    frame::WaitCursor wait;
    // This hook must run before StoreProfile, which ends with the commit; changes made to the
    // groups later would miss it.
    if (before_store) before_store(*store);
    edit.result = StoreProfile(editor, *store, in_use, index);
    edit.store = store;
  }
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
  return edit;
}

bool CNetworkPage::StoreProfile(editor::CSetProperty& editor, profiles::ProfileStore& store,
                                bool in_use, int index) {
  profiles::WlanProfile fresh;
  profiles::WlanProfile& profile =
      index < 0 ? fresh : store.profiles[static_cast<std::size_t>(index)];
  editor.StoreProfile(profile);
  bool result = false;
  // An edit can rename the profile in use. currentName and selectedName take the new name, or they
  // would go on naming a profile that is no longer in the list.
  if (in_use) {
    store.selectionKind = 1;
    profile_buttons_allowed_ = false;
    store.currentName = profile.ConfigurationName;
    store.selectedName = profile.ConfigurationName;
    if (ClassifyRow(frame::AnsiText(profile.ConfigurationName)) == 0) store.groupName.clear();
    result = true;
  } else {
    store.selectionKind = 0;
  }
  // For a new profile, the reference profile points at fresh and is left with a moved-from object
  // here. Its name must be read before this line, and the append must come before the commit.
  if (index < 0) store.profiles.push_back(std::move(fresh));
  Commit();
  return result;
}

// ------------------------------------------------------------------ groups

bool CNetworkPage::RunGroupDialog(editor::CGroupDlg& dialog) {
  host().SendToSheet(frame::UM_MODAL, kModalDialog, reinterpret_cast<frame::LParam>(&dialog));
  const bool ok = dialog.exec() == QDialog::Accepted;
  // The pop is unconditional here, unlike in RunEditor, which leaves it out when the program's
  // exit ended the editor.
  host().SendToSheet(frame::UM_MODAL, 0, 0);
  return ok;
}

// Runs the group dialog and, after OK (unless a device change discards it), stores its group
// with polling stopped. The store it went into; null when nothing was stored.
profiles::ProfileStore* CNetworkPage::RunGroupEdit(editor::CGroupDlg& dialog,
                                                   const StoreTicket& ticket, bool in_use,
                                                   int index, bool* result) {
  // On a cancelled or discarded edit *result is not written, so callers set it to false
  // beforehand.
  if (!RunGroupDialog(dialog)) return nullptr;
  profiles::ProfileStore* store = StoreAfterDialog(ticket);
  if (store == nullptr) return nullptr;
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
  {
    frame::WaitCursor wait;
    *result = StoreGroup(dialog, *store, in_use, index);
  }
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
  return store;
}

void CNetworkPage::OnAddGroup(const StoreTicket& ticket) {
  editor::CGroupDlg dialog(*bridge_, bridge_.get(), window());
  bool result = false;
  const profiles::ProfileStore* store = RunGroupEdit(dialog, ticket, false, -1, &result);
  UpdateButtons();
  // A discarded group is not there to connect.
  if (store != nullptr && dialog.connect_requested() && store->selectionKind == 0)
    ConnectAfterEdit(frame::AnsiText(dialog.group_name));
}

void CNetworkPage::OnModifyGroup(const StoreTicket& ticket, const std::string& name) {
  const int index = ticket.store->GroupIndex(name);
  if (index < 0) return;
  // This reference points into the store and may not survive the dialog's event loop. What is
  // needed from it is copied or compared before the dialog runs; afterwards the group is found
  // again by index in the store that RunGroupEdit obtains.
  const profiles::ProfileGroup& group = ticket.store->groups[static_cast<std::size_t>(index)];
  editor::CGroupDlg dialog(*bridge_, bridge_.get(), window());
  dialog.group_name = group.GroupName;
  dialog.members = group.members;
  const bool in_use = group.GroupName == ticket.store->groupName;
  dialog.in_use = in_use;
  bool result = false;
  const bool stored = RunGroupEdit(dialog, ticket, in_use, index, &result) != nullptr;
  UpdateButtons();
  // A stored group that is in use is connected again even without a request, since result is then
  // true; another group needs the request. This differs from OnModify, where a true result
  // prevents the connection.
  if (stored && (dialog.connect_requested() || result))
    ConnectAfterEdit(frame::AnsiText(dialog.group_name));
}

bool CNetworkPage::StoreGroup(editor::CGroupDlg& dialog, profiles::ProfileStore& store, bool in_use,
                              int index) {
  profiles::ProfileGroup fresh;
  profiles::ProfileGroup& group = index < 0 ? fresh : store.groups[static_cast<std::size_t>(index)];
  group.GroupName = dialog.group_name;
  group.members = dialog.members;
  // The count is derived from the members at each store, so the two cannot drift apart: three
  // members give 3.
  group.ProfileCount = static_cast<std::int32_t>(group.members.size());
  store.selectionKind = 0;
  bool result = false;
  if (in_use) {
    profile_buttons_allowed_ = false;
    // The store refers to its active group by name, so a rename has to be carried over here, or
    // OnModifyGroup would no longer recognise the group as in use.
    store.groupName = group.GroupName;
    result = true;
  }
  if (index < 0) store.groups.push_back(std::move(fresh));
  Commit();
  return result;
}

}  // namespace tovix::pages
