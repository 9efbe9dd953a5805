// Desktop notifications as the desktop expects them: through the freedesktop notification
// service ("org.freedesktop.Notifications") on the session bus where one runs, else as the
// notification icon's own message, and nothing where there is neither. Each carries the
// program's name and icon.
//
// Nothing here waits for the service: the call goes out asynchronously and its answer is
// only looked at to learn that no service took it. A service that hangs keeps its own reply
// from coming, never the window. (Qt's tray message reaches the service only from an icon in
// a StatusNotifierItem tray; an icon in an XEmbed tray draws a balloon of its own even where
// the service runs, so the service is called here directly.)
#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tovix::app {

class TrayIcon;

struct DesktopNotification {
  QString summary;
  QString body;      // plain text
  QString category;  // the service's category ("network.connected", ...), may be empty
};

class DesktopNotifier : public QObject {
 public:
  // Sees every notification as it is sent (the program's test log).
  static void SetObserver(std::function<void(const DesktopNotification&)> observer);

  // `bus`: the session bus unless given (tests); taken at the first notification.
  explicit DesktopNotifier(TrayIcon& tray, std::optional<QDBusConnection> bus = std::nullopt);

  void Show(const DesktopNotification& notification);

 private:
  void AskCapabilities();
  void ShowInTray(const DesktopNotification& notification);

  TrayIcon& tray_;
  std::optional<QDBusConnection> bus_;
  bool capabilities_asked_ = false;
  // The service reads the body as markup: outside text in it is escaped. Assumed until it
  // says otherwise, as most do.
  bool body_markup_ = true;
};

}  // namespace tovix::app
