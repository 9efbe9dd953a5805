#include "winframe/popup_click.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace tovix::frame {

PopupClickThrough::PopupClickThrough(QWidget* window) : window_(window) {
  qApp->installEventFilter(this);
}

PopupClickThrough::~PopupClickThrough() {
  qApp->removeEventFilter(this);
}

bool PopupClickThrough::Owns(const QWidget* popup) const {
  for (const QObject* o = popup; o != nullptr; o = o->parent())
    if (o == window_) return true;
  return false;
}

bool PopupClickThrough::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // A press as its widget gets it (its window sees it first, on its way there); a release
  // as it comes, since after the list has closed no widget may get it.
  if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) ||
      window_ == nullptr || (type == QEvent::MouseButtonPress && !watched->isWidgetType()))
    return false;
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const QPoint global = mouse->globalPosition().toPoint();
  if (type == QEvent::MouseButtonPress) {
    // The toolkit may hand the button a copy of the press once the list has closed, after
    // the release: that copy would leave it held down.
    if (watched == clicked_ && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
      clicked_ = nullptr;
      return true;
    }
    if (mouse->timestamp() == press_time_) return false;  // the same press, passed on
    press_time_ = mouse->timestamp();
    clicked_ = nullptr;
    pressed_ = nullptr;
    auto* popup = static_cast<QWidget*>(watched);
    if (popup->windowType() != Qt::Popup || !Owns(popup) ||
        popup->rect().contains(popup->mapFromGlobal(global)))
      return false;
    auto* button = qobject_cast<QAbstractButton*>(QApplication::widgetAt(global));
    if (button != nullptr && button->isEnabled() && button->window() == window_) pressed_ = button;
    return false;
  }
  // The release completes the click where it began, as a click on the button itself does.
  QAbstractButton* const button = pressed_.data();
  pressed_ = nullptr;
  // (A button that got the press itself clicks by itself.)
  if (button == nullptr || button->isDown() ||
      !button->rect().contains(button->mapFromGlobal(global)))
    return false;
  clicked_ = button;
  // Once the list has closed.
  QTimer::singleShot(0, button, [guard = QPointer<QAbstractButton>(button)] {
    QAbstractButton* const b = guard.data();
    if (b != nullptr && b->isEnabled() && b->isVisible()) b->click();
  });
  return false;
}

}  // namespace tovix::frame
