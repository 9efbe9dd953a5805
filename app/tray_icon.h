// The notification-area icon of the main sheet (`AddTrayIcon`, `ModifyTrayIcon`,
// `RemoveTrayIcon`), reporting the mouse to the sheet as `UM_TRAY` with the icon id, as
// the shell does. Where the desktop has no notification area the icon cannot be added
// and the sheet keeps its window reachable instead of hiding it.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <optional>

namespace tovix::app {

inline constexpr std::uint32_t kTrayIconId = 1028;

class TrayIcon : public QObject {
 public:
  // Sees every new tip, and every new icon by its resource number (the program's test log).
  static void SetTipObserver(std::function<void(const QString&)> observer);
  static void SetIconObserver(std::function<void(int icon_id)> observer);

  // `available` overrides the desktop's answer (tests).
  explicit TrayIcon(std::optional<bool> available = std::nullopt);
  ~TrayIcon() override;

  // Whether the desktop shows notification icons.
  bool available() const;

  // `icon_id` names the icon's resource for the observer (0: none).
  bool Add(QObject* window, const QIcon& icon, const QString& tip, std::uint32_t id,
           int icon_id = 0);
  bool Modify(const QIcon& icon, const QString& tip, int icon_id = 0);
  bool Remove();
  bool added() const { return icon_ != nullptr; }
  // The tip last asked for (also when the desktop has no notification area).
  QString tip() const { return tip_; }
  QIcon icon() const { return shown_; }
  int icon_id() const { return shown_id_; }
  // The menu the desktop shows on a right click (the sheet fills it).
  QMenu* menu() { return &menu_; }
  // The icon's own message beside it, for `msecs`; false where no icon shows. The last
  // message asked for is kept, shown or not.
  bool ShowMessage(const QString& title, const QString& text, const QIcon& icon, int msecs);
  QString last_message() const { return last_message_; }

 private:
  void Observe(const QIcon& icon, const QString& tip, int icon_id);

  std::optional<bool> available_override_;
  QSystemTrayIcon* icon_ = nullptr;
  QPointer<QObject> window_;
  std::uint32_t id_ = 0;
  QString tip_;
  QIcon shown_;
  int shown_id_ = 0;
  QString last_message_;
  QMenu menu_;
};

}  // namespace tovix::app
