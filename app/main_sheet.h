// `CMainSheet`: the main window, "Wavorin". Adds to the property sheet its three pages,
// the Close and Help buttons and the indoor-channel label, the notification icon, the
// device arrival and removal timers, resume, the modal-dialog stack and the busy
// animation.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <array>
#include <memory>

#include "app/busy_animation.h"
#include "app/message_box_style.h"
#include "app/prop_sheet.h"
#include "app/tray_icon.h"
#include "app/window_finder.h"
#include "pages/general_page.h"
#include "pages/network_page.h"
#include "pages/option_page.h"

namespace tovix::app {

// Timers of the sheet window.
inline constexpr std::uint32_t kTimerRemoval = 1024;
inline constexpr std::uint32_t kTimerArrival = 1025;
inline constexpr std::uint32_t kTimerResume = 1026;
inline constexpr std::uint32_t kTimerNetworkWatch = 1027;
inline constexpr std::uint32_t kTimerSwitchCheck = 1033;

// Kinds on the modal-dialog stack.
inline constexpr WParam kModalDialog = 1;
inline constexpr WParam kModalEditor = 2;  // the profile editor sheet

class CMainSheet : public DUDedovuvPropSheet {
  Q_OBJECT

 public:
  CMainSheet(const QString& caption, const SheetEnvironment& environment,
             std::optional<bool> tray_available = std::nullopt);
  ~CMainSheet() override;

  // Menu and button commands (menu 145, the system menu, buttons 2000 and 2003).
  void OnCommand(std::uint32_t command);
  // Brings the window the user must deal with now to the front.
  void BringToFront();
  // A second start asked for the window: restored and in front.
  void Restore();
  // The start-up show command: shows the window, or leaves only the notification icon.
  void ShowAtStart(int show_command);

  bool IsUsable();
  bool radio_on() const { return radio_on_; }
  bool opened() const { return opened_; }
  bool supported_model() const { return supported_model_; }
  int modal_count() const { return modal_count_; }

  pages::CGeneralPage* general_page() const { return general_; }
  pages::CNetworkPage* network_page() const { return network_; }
  pages::COptionPage* option_page() const { return options_; }
  BusyAnimation& busy() { return *busy_; }
  TrayIcon& tray() { return tray_; }
  QPushButton* close_button() const { return close_button_; }
  QPushButton* help_button() const { return help_button_; }
  QLabel* indoor_label() const { return indoor_label_; }

 protected:
  bool OnInitDialog() override;
  LResult OnMessage(std::uint32_t message, WParam wparam, LParam lparam,
                    const platform::DeviceBroadcast* broadcast) override;
  void OnStatus(LParam event) override;
  void OnSelectAdapter(int index) override;
  void OnDeviceChange(std::uint32_t event, const platform::DeviceBroadcast& broadcast) override;
  void OnToggleAdapter() override;
  void OnTimer(std::uint32_t id) override;
  void OnPowerBroadcast(std::uint32_t event) override;
  void DestroyWindow() override;
  void RemoveNotificationIcon() override { tray_.Remove(); }
  QPushButton* CloseButton() const override { return close_button_; }
  QPushButton* HelpButton() const override { return help_button_; }

  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  struct ModalEntry {
    QWidget* dialog = nullptr;
    WParam kind = 0;
  };

  void AddNotificationIcon();
  void UpdateNotificationIcon();
  void UpdateRadioState();
  void CloseToNotificationArea();
  void ArrivalSettle();
  void WirelessSwitchCheck();
  void OnModal(WParam kind, LParam dialog);
  void OnTray(LParam mouse_message);
  void OnHelp();
  void OnExit();
  void OnOpen();
  // A message box of the sheet, with its message-box-open flag set meanwhile.
  int SheetMessageBox(const QString& text, const QString& caption, MessageBoxStyle style);
  bool ModalOpen() const { return modal_count_ > 0; }

  pages::CGeneralPage* general_;
  pages::CNetworkPage* network_;
  pages::COptionPage* options_;
  std::array<ModalEntry, 3> modal_stack_{};
  int modal_count_ = 0;
  QPushButton* close_button_ = nullptr;
  QPushButton* help_button_ = nullptr;
  QLabel* indoor_label_ = nullptr;
  TrayIcon tray_;
  std::unique_ptr<BusyAnimation> busy_;
  std::unique_ptr<WindowBeacon> beacon_;
  bool record_present_ = false;
  bool supported_model_ = false;
  bool version_open_ = false;
  bool radio_on_ = false;
  bool message_box_open_ = false;
  bool opened_ = false;
  bool shared_block_found_ = false;
  bool restart_pending_ = false;
  int coexistence_state_ = 1;
};

}  // namespace tovix::app
