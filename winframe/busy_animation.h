// The busy animation: a borderless window with the animated clip and one line of text,
// centred on the main window, while a long operation runs and the main window is
// disabled. On Windows it runs on a user-interface thread of its own (`CAnimeThread`);
// here its window lives on the one user-interface thread and keeps moving because long
// operations wait in UiBlocking's nested loop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "winframe/window_timers.h"

namespace tovix::frame {

// Animation kinds (UM_BUSY lParam) and their texts.
inline constexpr int kBusyScanning = 0;           // 58082 "Now Scanning." (also any other)
inline constexpr int kBusySetupConfirmed = 1;     // 58160 "Setup is confirmed."
inline constexpr int kBusyAvailableScanning = 2;  // 58161 "Available Networks Scanning."
int BusyTextId(int kind);

// The animation control (control 1133): plays a clip resource, repeating without end.
class ClipControl : public QWidget {
 public:
  ClipControl(QWidget* parent, platform::Clock& clock);
  bool Open(int clip);
  void Play();
  void Stop();
  void Close();
  bool playing() const { return playing_; }
  int frames_shown() const { return frames_shown_; }  // frames advanced since Open
  void set_report_fatal(std::function<void(int)> report) { report_fatal_ = std::move(report); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::Clock& clock_;
  WindowTimers timers_;
  std::function<void(int)> report_fatal_;
  int clip_ = 0;
  int frame_ = 0;
  int frames_shown_ = 0;
  bool playing_ = false;
};

// Dialog 146, the animation window. It ends itself at the first tick of its timer 100
// (every 500 ms) after its stop flag is set.
class AnimationDialog : public QWidget {
 public:
  AnimationDialog(int kind, platform::Clock& clock, std::shared_ptr<std::atomic<bool>> stop);
  ~AnimationDialog() override;
  // Creates the controls, centres on `centre_on` (the screen when null), starts the clip
  // and shows the window.
  void Start(QWidget* centre_on);
  ClipControl* clip() const { return clip_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnInitDialog();
  void End();
  void ReportFatalError(int code);

  const int kind_;
  platform::Clock& clock_;
  std::shared_ptr<std::atomic<bool>> stop_;
  WindowTimers timers_;
  ClipControl* clip_ = nullptr;
};

// The main sheet's side: `UM_BUSY` show and hide.
class BusyAnimation {
 public:
  // `bring_to_front` is the sheet's BringToFront, used when no window was in front.
  BusyAnimation(QWidget* main_window, platform::Clock& clock, std::function<void()> bring_to_front);
  ~BusyAnimation();

  // Ignored while the main window is minimised or hidden, or an animation is shown.
  void Show(int kind);
  // Only while shown.
  void Hide();

  bool shown() const { return shown_; }  // read by the pipe's relay thread too
  int kind() const { return kind_; }
  // The last animation window while it exists (it outlives Hide by up to one tick).
  AnimationDialog* window() const { return window_.data(); }
  // Centre on the screen instead of the main window (Windows XP).
  void set_centre_on_screen(bool on) { centre_on_screen_ = on; }

 private:
  QWidget* main_window_;
  platform::Clock& clock_;
  std::function<void()> bring_to_front_;
  std::atomic<bool> shown_{false};
  bool centre_on_screen_ = false;
  int kind_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;
  QPointer<QWidget> foreground_;
  QPointer<AnimationDialog> window_;
  // Earlier windows, told to stop: each ends itself at its next tick, which may not come
  // before this object goes.
  std::vector<QPointer<AnimationDialog>> stopped_;
};

}  // namespace tovix::frame
