// `CMainSheet`: the main window, "Wavorin". Adds to the property sheet its three pages,
// the Close and Help buttons and the indoor-channel label, the notification icon, the
// device arrival and removal timers, resume, the modal-dialog stack and the busy
// animation.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "app/desktop_notifier.h"
#include "app/prop_sheet.h"
#include "app/tray_icon.h"
#include "app/window_finder.h"
#include "appcore/notices.h"
#include "pages/general_page.h"
#include "pages/network_page.h"
#include "pages/option_page.h"
#include "resources/artwork.h"
#include "winframe/busy_animation.h"
#include "winframe/message_box_style.h"

namespace tovix::app {

class SheetPipe;

// Timers of the sheet window.
inline constexpr std::uint32_t kTimerRemoval = 1024;
inline constexpr std::uint32_t kTimerArrival = 1025;
inline constexpr std::uint32_t kTimerResume = 1026;
inline constexpr std::uint32_t kTimerNetworkWatch = 1027;
inline constexpr std::uint32_t kTimerSwitchCheck = 1033;
inline constexpr std::uint32_t kTimerNotices =
    1040;  // a desktop notice waits for the link to settle

// Kinds on the modal-dialog stack.
inline constexpr frame::WParam kModalDialog = 1;
inline constexpr frame::WParam kModalEditor = 2;  // the profile editor sheet

class CMainSheet : public DUDedovuvPropSheet {
  Q_OBJECT

 public:
  CMainSheet(const QString& caption, const SheetEnvironment& environment,
             std::optional<bool> tray_available = std::nullopt);
  ~CMainSheet() override;

  // Menu and button commands (menu 145, the system menu, buttons 2000 and 2003).
  void OnCommand(std::uint32_t command);
  // Where Help opens its pages (the desktop's viewer, or a test's).
  static void SetHelpViewerForTesting(std::function<bool(const QString&)> viewer);
  // Brings the window the user must deal with now to the front.
  void BringToFront();
  // A second start asked for the window: restored and in front.
  void Restore();
  // The start-up show command: shows the window, or leaves only the notification icon.
  void ShowAtStart(int show_command);

  bool IsUsable();
  // The coexistence test: this program, not the XP wireless service, controls the adapter.
  // Noticing that control came back restarts the adapter once.
  bool IsManagerInControl() override;
  // Who controls the adapter now (1 this program, 0 the XP wireless service), read without
  // acting on a change: the coexistence state as the pipe reports it.
  int CoexistenceNow();
  // Radio ON and OFF (menus, pipe). `check_switch`: warn two seconds later when the
  // hardware switch keeps the radio off (not during a settings import).
  void RadioOn(bool check_switch = true);
  void RadioOff();
  // The icon and the active page shown again from what is known now (when no poll will
  // follow to do it).
  void ShowStateNow();
  // The hand-overs to and from the XP wireless service (XP and later only).
  void TakeAdapterFromWirelessService() override;
  void HandAdapterToWirelessService() override;
  // Fills a menu of 145's items by the enabling rules (its radio submenu at `radio_position`).
  void ApplyMenuRules(QMenu& menu, int radio_position);
  // The notification icon's menu, as a right click shows it (built and ruled afresh).
  QMenu* TrayMenu();
  // The caption menu: the tray menu without its first item.
  std::unique_ptr<QMenu> CaptionMenu();

  // The icon resource of signal level `level` in the set of the last icon update, and the
  // icon.
  int SignalIconId(int level);
  QIcon SignalIcon(int level, bool big) override;
  void CheckWirelessSwitch() override;
  // A message box of the sheet, with its message-box-open flag set meanwhile.
  int SheetMessageBox(const QString& text, const QString& caption,
                      frame::MessageBoxStyle style) override;
  // Tells the user that `profile` is in use but its IP address could not be set, and why
  // (`reason`): a warning that nothing waits for, so the connect, its adapter restart and a
  // group walk go on, and the sheet's flags are left as they are. The desktop is told too.
  void ReportIpAddressNotSet(const QString& profile, const QString& reason);
  // The folder of help pages: beside the program, or in the data folder it was installed with.
  static QString HelpFile();

  bool radio_on() const { return radio_on_; }
  int coexistence_state() const { return coexistence_state_; }
  bool version_open() const { return version_open_; }
  QDialog* version_dialog() const { return version_dialog_; }
  bool opened() const { return opened_; }
  int modal_count() const { return modal_count_; }

  pages::CGeneralPage* general_page() const { return general_; }
  pages::CNetworkPage* network_page() const { return network_; }
  pages::COptionPage* option_page() const { return options_; }
  frame::BusyAnimation& busy() { return *busy_; }
  SheetPipe* pipe() const { return pipe_.get(); }
  TrayIcon& tray() { return tray_; }
  QPushButton* close_button() const { return close_button_; }
  QLabel* indoor_label() const { return indoor_label_; }

 protected:
  bool OnInitDialog() override;
  frame::LResult OnMessage(std::uint32_t message, frame::WParam wparam, frame::LParam lparam,
                           const platform::DeviceBroadcast* broadcast) override;
  void OnStatus(frame::LParam event) override;
  void OnSelectAdapter(int index) override;
  void OnDeviceChange(std::uint32_t event, const platform::DeviceBroadcast& broadcast) override;
  void OnToggleAdapter() override;
  void OnTimer(std::uint32_t id) override;
  void OnPowerBroadcast(std::uint32_t event) override;
  void DestroyWindow() override;
  bool StartPipeServer() override;
  void RemoveNotificationIcon() override { tray_.Remove(); }
  QPushButton* CloseButton() const override { return close_button_; }
  QPushButton* HelpButton() const override { return help_button_; }

  // pages::PageHost
  bool NetworkBusy() override { return network_->IsBusyConnecting(); }
  bool MessageBoxOpen() override { return message_box_open_; }
  void SetMessageBoxOpen(bool open) override { message_box_open_ = open; }
  bool DeviceChangedDuringModal() override { return device_change_during_modal_; }
  void StoreSettings(const SettingsSnapshot& values) override;
  int BoardClass() override;
  card::Abilities CardAbilities() override { return logic_->CardAbilities(context_); }
  void SaveAllStores(bool apply_now) override { logic_->SaveAll(apply_now); }
  void RequestAdapterRestart() override;
  void RestartSupportedAdapters() override;
  void ArmAdapterWatch() override;
  bool IsLinkUp() override { return logic_->IsLinkUp(context_); }
  bool IsGroupSwitching() override { return network_->IsGroupSwitching(); }
  void SwitchIpAddress(const profiles::WlanProfile& profile, bool in_walk) override;
  void GroupWalkEnded(const std::string& group, const std::string& member, bool connected) override;
  std::optional<ProfileSelection> CurrentProfileSelection() override;
  void SwitchRadio(bool on) override;
  platform::Clock& Clock() override { return system_.clock; }

  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct ModalEntry {
    QWidget* dialog = nullptr;
    frame::WParam kind = 0;
  };

  void AddNotificationIcon();
  // The small signal icon of `level` with `tip` in the notification area.
  void ShowInTray(int level, const QString& tip);
  QIcon IconById(int id);
  // What the notification icon's update is made from, read from the adapter and the
  // displayed snapshot. Also read on the data-collection thread: the update is drawn from
  // these alone and the sheet's own state, so a poll that leaves them as the last update
  // found them needs no update.
  struct TrayInputs {
    bool record = false;   // a current adapter record
    int radio_state = -1;  // its radio state
    resources::SignalSet signal_set = resources::SignalSet::kInfrastructure;  // older snapshot's
    bool has_data = false;
    bool connect_valid = false;
    std::int32_t media_connect_status = 0;
    std::string ssid;
    std::optional<std::int32_t> xmit_rate, rcv_rate, rssi;  // when valid
    std::optional<std::uint32_t> channel;                   // when valid
    std::int32_t regulatory_domain = 0;
    // Shown alike by the update: the RSSI counts by its icon level only, as it moves a
    // little at nearly every poll.
    bool ShowsAlike(const TrayInputs& other) const;
  };
  TrayInputs ReadTrayInputs(bool with_record);
  // The data-collection thread's question at a poll's end (see SetPollFilter).
  bool PollWakesWindow();
  bool event(QEvent* event) override;
  static bool IsPollMessage(std::uint32_t message, frame::LParam event);
  // Anything but a poll's own messages reached the window.
  void NoteOtherEvent();
  void UpdateNotificationIcon();
  // The icon and tip for the link now shown (step 4 of the update); nothing when the tip
  // and RSSI are those last shown. True when the icon shows them as the next update would.
  bool ShowConnectedLink(const TrayInputs& shown);
  void CloseToNotificationArea();
  void ArrivalSettle();
  void OnModal(frame::WParam kind, frame::LParam dialog);
  void OnTray(frame::LParam mouse_message);
  void OnHelp();
  void OnExit();
  void OnOpen();
  void OnVersion();
  void OnHotspot();
  // The open message box of the sheet, found by its caption; null when none.
  QWidget* FindMessageBox() const;
  std::string HotspotUrl();
  bool ModalOpen() const { return modal_count_ > 0; }
  // A notice of the policy to the desktop, when notifications are on; the policy's next
  // check armed.
  void Notify(const std::optional<Notice>& notice);
  void Notify(const DesktopNotification& notification);
  // The machine's network service would not connect: told as a notification, or in a box
  // when notifications are off (the user asked for the connection).
  void ConnectFailed(const platform::ConnectFailure& failure);
  void ArmNoticeCheck();

  pages::CGeneralPage* general_;
  pages::CNetworkPage* network_;
  pages::COptionPage* options_;
  std::array<ModalEntry, 3> modal_stack_{};
  int modal_count_ = 0;
  QPushButton* close_button_ = nullptr;
  QPushButton* help_button_ = nullptr;
  QLabel* indoor_label_ = nullptr;
  TrayIcon tray_;
  NoticePolicy notices_;
  DesktopNotifier notifier_;
  std::optional<platform::Millis> notice_check_;  // when the notices' timer is armed for
  int polled_radio_ = -1;                         // the radio state the last poll read
  std::unique_ptr<frame::BusyAnimation> busy_;
  std::unique_ptr<WindowBeacon> beacon_;
  std::unique_ptr<SheetPipe> pipe_;
  bool record_present_ = false;
  bool supported_model_ = false;
  bool version_open_ = false;
  bool radio_on_ = false;
  bool message_box_open_ = false;
  bool opened_ = false;
  bool shared_block_found_ = false;
  bool restart_pending_ = false;
  int coexistence_state_ = 1;
  bool shown_connected_ = false;
  bool tray_menu_tracking_ = false;
  bool pipe_import_running_ = false;
  QPointer<QDialog> version_dialog_;
  QString last_ip_failure_;  // the IP switch's failure told last; empty after a success
  // The tip and RSSI last shown for a connected link (empty and -1 otherwise).
  QString last_tip_;
  int last_rssi_ = -1;
  std::map<int, QIcon> icons_;  // the signal icons by resource, loaded as first shown
  // The icon set of the history's older snapshot, taken at each icon update (so that a page
  // refreshed under StatusLock never takes it again).
  resources::SignalSet signal_set_ = resources::SignalSet::kInfrastructure;
  // A poll may pass the window by only while it is hidden, not scanning (whose tip each
  // poll shows), the icon shows what its next update would, and nothing has reached the
  // window since the poll that updated it; `shown_inputs_` are what the update was made
  // from.
  std::atomic<bool> polls_may_pass_{false};
  std::optional<bool> icon_settled_;  // by the icon update of the message being handled
  std::uint64_t other_events_ = 0;    // events and messages but a poll's, counted
  std::mutex shown_inputs_mutex_;
  std::optional<TrayInputs> shown_inputs_;
};

}  // namespace tovix::app
