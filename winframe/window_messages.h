// Window messages of the main sheet: the framework's messages the program handles and
// its private messages `UM_*`, with their numbers. A message posted to a window is a
// queued Qt event carrying the number and its two parameters; a message sent is a direct
// call on the user-interface thread.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <memory>

#include "appcore/status_events.h"
#include "platform/notifications.h"

namespace tovix::frame {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Framework messages.
inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_HELP = 0x0053;
inline constexpr std::uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

// Private messages of the main sheet.
inline constexpr std::uint32_t UM_STATUS = 0x8001;
inline constexpr std::uint32_t UM_SELECT_ADAPTER = 0x8002;
inline constexpr std::uint32_t UM_RELAYOUT = 0x8003;
inline constexpr std::uint32_t UM_REFRESH_ADAPTERS_9X = 0x8005;
inline constexpr std::uint32_t UM_TOGGLE_ADAPTER = 0x8006;
inline constexpr std::uint32_t UM_IS_RADIO_ON = 0x8008;
inline constexpr std::uint32_t UM_IS_USABLE = 0x8009;
inline constexpr std::uint32_t UM_BUSY = 0x800A;
inline constexpr std::uint32_t UM_RESTART_ADAPTER = 0x800B;
inline constexpr std::uint32_t UM_SCAN = 0x800C;
inline constexpr std::uint32_t UM_RESET_NETWORK_PAGE = 0x800D;
inline constexpr std::uint32_t UM_CLOSE_VERSION = 0x800E;
inline constexpr std::uint32_t UM_MODAL = 0x0C01;
inline constexpr std::uint32_t UM_QUERY_BUSY = 0x0C02;
inline constexpr std::uint32_t UM_PIPE_COMMAND = 0x0C04;
inline constexpr std::uint32_t UM_TRAY = 0x0804;  // notification icon id 1028 + 0x400

// `UM_QUERY_BUSY` answer bits.
inline constexpr LResult kBusyModalDialog = 0x1;
inline constexpr LResult kBusyMessageBox = 0x2;
inline constexpr LResult kBusyVersionDialog = 0x4;

// Menu commands (menu 145 and the system menu).
inline constexpr std::uint32_t kCmdOpen = 32777;
inline constexpr std::uint32_t kCmdHelp = 32778;
inline constexpr std::uint32_t kCmdVersion = 32779;
inline constexpr std::uint32_t kCmdExit = 32780;
inline constexpr std::uint32_t kCmdRadioOn = 32782;
inline constexpr std::uint32_t kCmdRadioOff = 32783;
inline constexpr std::uint32_t kCmdHotspot = 32785;
inline constexpr std::uint32_t kCmdNotifications = 32786;  // desktop notifications on or off

// Mouse messages the notification icon reports (UM_TRAY lParam).
inline constexpr LParam kTrayLeftDoubleClick = 0x0203;
inline constexpr LParam kTrayRightButtonUp = 0x0205;

// One posted message. Device-change messages carry their broadcast by value.
class WindowMessage : public QEvent {
 public:
  static QEvent::Type EventType();

  WindowMessage(std::uint32_t message, WParam wparam, LParam lparam)
      : QEvent(EventType()), message_(message), wparam_(wparam), lparam_(lparam) {}
  WindowMessage(std::uint32_t event, const platform::DeviceBroadcast& broadcast)
      : QEvent(EventType()),
        message_(WM_DEVICECHANGE),
        wparam_(event),
        lparam_(0),
        broadcast_(std::make_shared<platform::DeviceBroadcast>(broadcast)) {}

  std::uint32_t message() const { return message_; }
  WParam wparam() const { return wparam_; }
  LParam lparam() const { return lparam_; }
  const platform::DeviceBroadcast* broadcast() const { return broadcast_.get(); }
  // A new event with the same message, for posting again later.
  WindowMessage* Repost() const {
    return new WindowMessage(message_, wparam_, lparam_, broadcast_);
  }

 private:
  WindowMessage(std::uint32_t message, WParam wparam, LParam lparam,
                std::shared_ptr<const platform::DeviceBroadcast> broadcast)
      : QEvent(EventType()),
        message_(message),
        wparam_(wparam),
        lparam_(lparam),
        broadcast_(std::move(broadcast)) {}

  std::uint32_t message_;
  WParam wparam_;
  LParam lparam_;
  std::shared_ptr<const platform::DeviceBroadcast> broadcast_;
};

// PostMessage: from any thread, never blocks.
inline void PostWindowMessage(QObject* window, std::uint32_t message, WParam wparam = 0,
                              LParam lparam = 0) {
  QCoreApplication::postEvent(window, new WindowMessage(message, wparam, lparam));
}

}  // namespace tovix::frame
