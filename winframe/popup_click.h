// A click on a button of a window while one of the window's drop-down lists is open: the
// toolkit spends it on closing the list (the list holds the mouse while it is open), and
// the button needs a second click. With this filter installed for the window, the click
// closes the list and then presses the button, as it would have without the list.
#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace tovix::frame {

class PopupClickThrough : public QObject {
 public:
  // Watches the application's mouse presses and releases while it exists.
  explicit PopupClickThrough(QWidget* window);
  ~PopupClickThrough() override;
  PopupClickThrough(const PopupClickThrough&) = delete;
  PopupClickThrough& operator=(const PopupClickThrough&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // `popup` is a list (or menu) window that belongs to the watched window.
  bool Owns(const QWidget* popup) const;

  QPointer<QWidget> window_;
  QPointer<QAbstractButton> pressed_;  // the button a list's closing press was aimed at
  QPointer<QAbstractButton> clicked_;  // pressed through: a late copy of the press is dropped
  quint64 press_time_ = 0;             // of the last press seen
};

}  // namespace tovix::frame
