#include "app/tray_icon.h"

#include "winframe/window_messages.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tovix::app {

namespace {
// The shell cuts a tip to 127 characters.
QString Cut(const QString& tip) {
  return tip.left(127);
}

std::function<void(const QString&)>& TipObserver() {
  static std::function<void(const QString&)> observer;
  return observer;
}

std::function<void(int)>& IconObserver() {
  static std::function<void(int)> observer;
  return observer;
}
}  // namespace

void TrayIcon::SetTipObserver(std::function<void(const QString&)> observer) {
  TipObserver() = std::move(observer);
}

void TrayIcon::SetIconObserver(std::function<void(int)> observer) {
  IconObserver() = std::move(observer);
}

TrayIcon::TrayIcon(std::optional<bool> available) : available_override_(available) {}

TrayIcon::~TrayIcon() {
  Remove();
}

bool TrayIcon::available() const {
  if (available_override_) return *available_override_;
#if defined(__SANITIZE_ADDRESS__)
  // Qt keeps the meta-object of the tray host's D-Bus interface in a cache it never frees
  // (181 bytes, once). Only this call is left out of the leak check: by name the report
  // cannot be matched, its recorded stack ends inside Qt.
  __lsan::ScopedDisabler qt_cache;
#endif
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::Add(QObject* window, const QIcon& icon, const QString& tip, std::uint32_t id,
                   int icon_id) {
  if (icon_ != nullptr) return false;
  Observe(icon, tip, icon_id);
  if (!available()) return false;
  window_ = window;
  id_ = id;
  icon_ = new QSystemTrayIcon(icon, this);
  icon_->setToolTip(tip_);
  icon_->setContextMenu(&menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (window_ == nullptr) return;
    // A single click is how many desktops open a tray program; both open the window.
    if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
      PostWindowMessage(window_, UM_TRAY, id_, kTrayLeftDoubleClick);
    else if (r == QSystemTrayIcon::Context)
      PostWindowMessage(window_, UM_TRAY, id_, kTrayRightButtonUp);
  });
  icon_->show();
  return true;
}

bool TrayIcon::Modify(const QIcon& icon, const QString& tip, int icon_id) {
  const bool same_icon = icon.cacheKey() == shown_.cacheKey();
  const QString before = tip_;
  Observe(icon, tip, icon_id);
  if (icon_ == nullptr) return false;
  // What the desktop already shows is not sent again: each change is a round of messages
  // with the notification area, and the icon is set afresh every other poll.
  if (!same_icon) icon_->setIcon(icon);
  if (tip_ != before) icon_->setToolTip(tip_);
  return true;
}

void TrayIcon::Observe(const QIcon& icon, const QString& tip, int icon_id) {
  // Kept (and observed) even where the desktop has no notification area.
  const QString cut = Cut(tip);
  if (icon_id != 0 && icon_id != shown_id_ && IconObserver()) IconObserver()(icon_id);
  if (cut != tip_ && TipObserver()) TipObserver()(cut);
  tip_ = cut;
  shown_ = icon;
  shown_id_ = icon_id;
}

bool TrayIcon::ShowMessage(const QString& title, const QString& text, const QIcon& icon,
                           int msecs) {
  last_message_ = title + QChar(u'\n') + text;
  if (icon_ == nullptr) return false;
  icon_->showMessage(title, text, icon, msecs);
  return true;
}

bool TrayIcon::Remove() {
  if (icon_ == nullptr) return false;
  icon_->hide();
  delete icon_;
  icon_ = nullptr;
  return true;
}

}  // namespace tovix::app
