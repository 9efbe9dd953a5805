// Dovra's window: the command bar with menu 102, the client area with its one centred line,
// accelerator table 3 and the about box 103.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QMainWindow>
#include <QPoint>
#include <QSize>

#include "handheld/dovra/message_steps.h"

namespace tovix::dovra {

// Icon 101, the program's and the window's.
QIcon AppIcon();

// The client area: string 4 when the value was written, else string 5, on one line centred
// both ways.
class MessageView : public QWidget {
 public:
  explicit MessageView(QWidget* parent);
  // Returns whether the line changes.
  bool SetUpdated(bool updated);
  QString Line() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool updated_ = false;
};

// Dialog 103, laid out in dialog units of its font and placed over its parent on opening.
class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
  // The placement rule: ((parent − dialog) / 2) on each axis, rounded toward zero, a negative
  // result becoming 0, relative to the parent's client area.
  static QPoint CentredOffset(QSize parent, QSize dialog);
};

class DovraWindow : public QMainWindow {
 public:
  // `steps` run first for every event that reaches the window or its client area.
  explicit DovraWindow(MessageSteps& steps);
  ~DovraWindow() override;

  void OnCommand(int id);
  const MessageView* View() const { return view_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunSteps(bool painting);

  MessageSteps& steps_;
  MessageView* view_ = nullptr;
  bool device_opened_ = true;  // so that the first failure to open is logged
};

}  // namespace tovix::dovra
