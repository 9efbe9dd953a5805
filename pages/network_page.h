// `CNetworkPage`: page 1 of the main sheet, "Details of Network" (dialog 130): the
// networks found by the last scan (the available list) and the stored profiles and groups
// (the profile list), the scan, the display filter and the access point's web page. The
// commands that create, change and connect profiles and the group walk build on it.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/link_status.h"
#include "pages/prop_page.h"
#include "ui/net_list_ctrl.h"
#include "winframe/ui_blocking.h"
#include "winframe/window_timers.h"

class QPushButton;

namespace tovix::editor {
class CGroupDlg;
class CSetProperty;
}  // namespace tovix::editor
class QLabel;

namespace tovix::pages {

// `CDisplayModeDlg` (dialog 133): which networks the available list shows, 0 all, 1
// AccessPoint only, 2 Peer-to-Peer only.
class CDisplayModeDlg : public QDialog {
  Q_OBJECT

 public:
  CDisplayModeDlg(int filter, QWidget* parent);
  int filter() const { return filter_; }

 protected:
  void accept() override;

 private:
  int filter_;
};

// What CNetworkPage::Reset redoes; the sheet's UM_RESET_NETWORK_PAGE carries these bits.
enum NetworkResetBits : int {
  kResetScan = 1 << 0,      // the next scan result is taken again
  kResetProfiles = 1 << 1,  // the profile list is rebuilt now and again at the next refresh
  kResetBoth = kResetScan | kResetProfiles,
};

class CNetworkPage : public DUDedovuvPropPage {
  Q_OBJECT

 public:
  // Control ids of the page.
  static constexpr int kIdAvailableList = 1006;
  static constexpr int kIdProfileList = 1007;
  static constexpr int kIdAdd = 1008;
  static constexpr int kIdDelete = 1009;
  static constexpr int kIdModify = 1010;
  static constexpr int kIdDisplayMode = 1012;
  static constexpr int kIdScan = 1013;
  static constexpr int kIdAddToProfiles = 1014;
  static constexpr int kIdConnect = 1015;
  static constexpr int kIdApSetting = 1132;
  static constexpr int kIdPlaceholder = 1171;
  static constexpr int kIdScanRange = 1190;
  // The page's timers: the group walk's switch and check timers, the list refresh.
  static constexpr std::uint32_t kTimerSwitch = 1028;
  static constexpr std::uint32_t kTimerCheck = 1029;
  static constexpr std::uint32_t kTimerListRefresh = 1030;
  // The scan copy and the available list hold at most this many cells.
  static constexpr std::size_t kMaxCells = 32;
  static constexpr std::size_t kMaxCellsOfToday = 256;

  explicit CNetworkPage(PageHost& host);
  ~CNetworkPage() override;

  void UpdateStatus(const adapter::AdapterInfo& info, const adapter::LinkStatus& status) override;
  int refreshes() const { return refreshes_; }

  // `bits`: NetworkResetBits. `reload`: the sheet reloads the adapter's store first.
  void Reset(int bits, bool reload = false);
  // The adapter has gone: both lists empty, the buttons off.
  void ResetLists();
  // The adapter is back: the store reloaded, both lists and the buttons afresh.
  void RefreshListsAndState();
  void FillAvailableList(const std::string& bssid);
  void FillProfileList();
  void UpdateButtons();
  // -1 no profile-list row of that name, 0 a profile, 1 a group.
  int ClassifyRow(const QString& name) const;
  void SetAllowProfileButtons(bool allow);

  // --- the group walk (automatic group switching) builds on these
  // Arms the watch of the group in use (at the opening and after an import): its link is
  // tested every check period, and a link lost starts the walk of its members.
  void ArmGroupWatch();
  // The walk is switching now (the tray's tooltip says so).
  bool IsScanning() const { return switch_running_; }
  bool IsGroupSwitching() const { return group_switching_; }
  // A connection is being made: the tray menu and the General page hold back meanwhile.
  bool IsBusyConnecting() const { return group_switching_; }
  // A profile is being applied to the adapter now.
  bool applying() const { return applying_; }

  // --- state, for the commands and the tests
  ui::CNetListCtrl* available_list() const { return available_; }
  ui::CNetListCtrl* profile_list() const { return profiles_; }
  int display_filter() const { return display_filter_; }
  int check_period() const { return check_period_; }
  // What the sheet asked of the page after device changes (tests of the sheet).
  int list_resets() const { return list_resets_; }
  int list_refreshes() const { return list_refreshes_; }
  QPushButton* Button(int id) const;
  frame::WindowTimers& timers() { return *timers_; }
  QString ScanRangeText() const;

  // The sort state of a list, shared by every list of its kind.
  struct SortState {
    int column = 0;
    int direction = 1;  // +1 ascending, -1 descending
  };
  static SortState& AvailableSort();
  static SortState& ProfileSort();
  // The comparisons of the two lists' sorts (tests of the orders).
  static int CompareText(const QString& a, const QString& b, bool pad_one_char, int direction);
  static int CompareNumeric(const QString& a, const QString& b, int direction);
  // The key of a scanned cell's row: its BSSID, SSID and network type, byte for byte.
  static QString CellKey(const adapter::BssEntry& entry);

 protected:
  void OnInitDialog() override;
  void SizeOnActivate() override;
  void customEvent(QEvent* event) override;

  // --- the profile and group commands (network_commands.cpp)
  // Makes a profile the one in use, or starts walking a group.
  void SelectForConnection(const QString& name, profiles::ProfileStore& store);
  // Saves the store and, when a profile was chosen, applies it to the adapter.
  void Commit();
  void ApplySelected();
  QString watched_group_;

  bool switch_running_ = false;
  bool group_switching_ = false;
  bool profile_buttons_allowed_ = true;

 private:
  void InitDialog();
  // InitDialog's steps, in this order.
  void CreateLists();
  void InsertListColumns();
  void SetListImages();
  void NameListsForKeyboardAndReaders();
  void ConnectCommands();
  static int ListImageSide();
  void Activate();
  void Refresh(const adapter::LinkStatus& status);
  void OnScan();
  void OnDisplayMode();
  void OnApSetting();
  void OnColumnClick(ui::CNetListCtrl* list, int column);
  // --- the group walk (group_switch.cpp)
  void OnCheckTimer();
  void OnSwitchTimer();
  void RunGroupSwitch();
  void ApplyGroupMember(const std::string& name, profiles::ProfileStore& store);
  void ArmCheckTimer();

  void OnAdd();
  void OnModify();
  void OnDelete();
  void OnAddToProfiles();
  void OnConnect();
  void ConnectAfterEdit(const QString& name);
  // The store a command works on, with the load of the adapter records it belongs to. The
  // sheet goes on handling its messages while a dialog or box of the command is open, and
  // a device change, resume or import among them loads the records afresh: a command never
  // keeps the store across one, it asks `StoreAfterDialog` again.
  struct StoreTicket {
    profiles::ProfileStore* store = nullptr;
    std::uint64_t loads = 0;
  };
  StoreTicket TakeStore();
  // After a dialog or box: the ticket's store, when the records were not loaded afresh and
  // the card neither went nor came meanwhile; otherwise the change is discarded with
  // 58049, and null.
  profiles::ProfileStore* StoreAfterDialog(const StoreTicket& ticket);
  // The current store and the name of the profile list's selected row (as shown and as
  // stored); no store without one or without a selection.
  StoreTicket SelectedProfileRow(QString* shown, std::string* name);
  // Runs the profile editor announced on the sheet's modal stack; false when it did not end
  // with OK. `closed_for_exit` tells an editor ended by the program's exit (not popped).
  bool RunEditor(editor::CSetProperty& editor, bool* closed_for_exit);
  // Runs the editor and, after OK (unless a device change discards it), stores its profile
  // with polling stopped; `before_store` runs on the store just before.
  struct EditResult {
    bool ended_for_exit = false;              // closed by the program's exit: nothing more to do
    profiles::ProfileStore* store = nullptr;  // where the profile was stored; null: not stored
    bool result = false;                      // StoreProfile's: the profile in use was changed
    bool connect = false;                     // Connect was pressed (and the edit not discarded)
  };
  EditResult RunProfileEditor(
      editor::CSetProperty& editor, const StoreTicket& ticket, bool in_use, int index,
      const std::function<void(profiles::ProfileStore&)>& before_store = {});
  // The editor's view of the profile list and of the adapter's board.
  void PrepareEditor(editor::CSetProperty& editor);
  void OnAddGroup(const StoreTicket& ticket);
  void OnModifyGroup(const StoreTicket& ticket, const std::string& name);
  bool RunGroupDialog(editor::CGroupDlg& dialog);
  profiles::ProfileStore* RunGroupEdit(editor::CGroupDlg& dialog, const StoreTicket& ticket,
                                       bool in_use, int index, bool* result);
  bool StoreGroup(editor::CGroupDlg& dialog, profiles::ProfileStore& store, bool in_use, int index);
  bool StoreProfile(editor::CSetProperty& editor, profiles::ProfileStore& store, bool in_use,
                    int index);
  // The 5 GHz indoor-use warning for connecting `profile`, when it needs one: none when it
  // was not shown, else whether it was ended with OK.
  std::optional<bool> ConfirmIndoorUse(const profiles::WlanProfile* profile);
  // The 5 GHz indoor-use warning over `parent`; false when cancelled. Its "never again"
  // is stored whatever the button.
  bool RunIndoorWarning(QWidget* parent);
  void DisableCommandButtons();
  int Box(int text, int caption, frame::MessageBoxStyle style,
          std::initializer_list<QString> args = {});
  void SortList(ui::CNetListCtrl* list, bool on_click);
  void ShowSortBitmaps(ui::CNetListCtrl* list);
  void PressIfEnabled(int id);
  void SetScanRangeLine(const QString& range_text);
  QString ProfileChannelText(int channel, int band) const;
  // The exception convention at the page's boundaries that are not its `event`.
  template <class F>
  void Guarded(F&& handler);

  class EditorBridge;
  std::unique_ptr<EditorBridge> bridge_;
  std::unique_ptr<frame::WindowTimers> timers_;
  frame::HeldMessages held_{this};
  ui::CNetListCtrl* available_ = nullptr;
  ui::CNetListCtrl* profiles_ = nullptr;
  std::vector<adapter::BssEntry> scan_copy_;
  int display_filter_ = 0;
  bool scan_taken_ = false;
  bool profile_list_current_ = false;
  std::string current_bssid_;
  int check_period_ = 5;
  // What the last refresh's snapshot said of the link.
  std::string link_ssid_;
  std::int32_t link_network_type_ = 0;
  bool link_type_valid_ = false;
  int refreshes_ = 0;
  int list_resets_ = 0;
  int list_refreshes_ = 0;
  bool applying_ = false;
};

}  // namespace tovix::pages
