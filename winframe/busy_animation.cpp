/*
 * Shows a small animated busy window over a disabled main window, and ends it again. Show creates
 * an AnimationDialog and shares a stop flag with it; the dialog builds its controls from the
 * dialog template and runs a ClipControl, which steps through the clip's frames on a timer. Hide
 * does not close the dialog: it sets the flag and enables the main window at once, and the dialog
 * closes itself when its own timer finds the flag set. A dialog can thus outlive Hide, so one
 * still closing at the next Show is kept in a list.
 */
#include "winframe/busy_animation.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "resources/artwork.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"
#include "winframe/window_messages.h"

namespace tovix::frame {

namespace {
constexpr std::uint32_t kClipFrameTimer = 1;
constexpr std::uint32_t kStopCheckTimer = 100;
// The stop flag is polled, so the window can stay on screen for about half a second after Hide.
constexpr platform::Millis kStopCheckPeriod{500};
}  // namespace

int BusyTextId(int kind) {
  switch (kind) {
    case kBusySetupConfirmed:
      return resources::kStrSetupConfirmed;
    case kBusyAvailableScanning:
      return resources::kStrAvailableScanning;
    default:
      return resources::kStrNowScanning;
  }
}

// ------------------------------------------------------------------ ClipControl

ClipControl::ClipControl(QWidget* parent, platform::Clock& clock)
    : QWidget(parent), clock_(clock), timers_(this, clock) {
  setAttribute(Qt::WA_TranslucentBackground);
}

// A clip without frames is refused and the current one stays. An accepted clip has at least one
// frame, which the modulo in event() relies on.
bool ClipControl::Open(int clip) {
  if (resources::ClipFrameCount(clip) == 0) return false;
  clip_ = clip;
  frame_ = 0;
  frames_shown_ = 0;
  update();
  return true;
}

void ClipControl::Play() {
  if (clip_ == 0 || playing_) return;
  playing_ = true;
  timers_.Set(kClipFrameTimer, platform::Millis(resources::ClipFramePeriodMs(clip_)));
}

// Clearing playing_ matters besides killing the timer: event() then advances no frame for a tick
// already queued.
void ClipControl::Stop() {
  playing_ = false;
  timers_.Kill(kClipFrameTimer);
}

void ClipControl::Close() {
  Stop();
  clip_ = 0;
  update();
}

bool ClipControl::event(QEvent* event) {
  try {
    if (event->type() != WindowMessage::EventType()) return QWidget::event(event);
    if (timers_.Expired(event) && playing_) {
      // Wraps to the start: with 8 frames, frame 7 is followed by (7 + 1) % 8 = 0.
      frame_ = (frame_ + 1) % resources::ClipFrameCount(clip_);
      ++frames_shown_;
      update();
    }
    return true;
  } catch (...) {
    // The control belongs to the animation window, whose report it uses.
    if (report_fatal_) report_fatal_(app::FatalCodeOf(std::current_exception()));
    return true;
  }
}

void ClipControl::paintEvent(QPaintEvent*) {
  if (clip_ == 0) return;
  const qreal scale = app::DisplayScalePercent() / 100.0;
  // Asked for in device pixels, then divided back for drawing: at 150 % display scale and a pixel
  // ratio of 2 the scale passed is 3, and the image lands at half its pixel size in widget units.
  const QImage image = resources::ClipFrame(clip_, frame_, scale * devicePixelRatioF());
  QPainter p(this);
  const QSizeF size = QSizeF(image.size()) / devicePixelRatioF();
  // Centred, as the control's style asks.
  p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
              image);
}

// ------------------------------------------------------------------ AnimationDialog

AnimationDialog::AnimationDialog(int kind, platform::Clock& clock,
                                 std::shared_ptr<std::atomic<bool>> stop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      kind_(kind),
      clock_(clock),
      stop_(std::move(stop)),
      timers_(this, clock) {
  setObjectName("146");
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(DialogFont());
  setFixedSize(MapDialogSize(resources::Dialog(resources::kDialogBusy).size));
}

AnimationDialog::~AnimationDialog() = default;

void AnimationDialog::Start(QWidget* centre_on) {
  // Must come first: it creates clip_, which Play needs below.
  OnInitDialog();
  const QRect area = centre_on != nullptr  ? centre_on->frameGeometry()
                     : screen() != nullptr ? screen()->availableGeometry()
                                           : QRect();
  // For an area of 1920 x 1080 at the origin and a window of 200 x 100, this is (959, 539) - (99,
  // 49) = (860, 490).
  if (area.isValid()) move(area.center() - rect().center());
  clip_->Play();
  show();
}

void AnimationDialog::OnInitDialog() {
  const auto& dialog = resources::Dialog(resources::kDialogBusy);
  for (const auto& c : dialog.controls) {
    if (c.kind == resources::ControlKind::kAnimation) {
      clip_ = new ClipControl(this, clock_);
      clip_->set_report_fatal([this](int code) { ReportFatalError(code); });
      clip_->setObjectName(QString::number(c.id));
      clip_->setGeometry(MapDialogRect(c.rect));
    } else {
      auto* text = new QLabel(resources::LoadString(BusyTextId(kind_)), this);
      text->setObjectName(QString::number(c.id));
      text->setAlignment(Qt::AlignCenter);
      text->setGeometry(MapDialogRect(c.rect));
    }
  }
  // Leaves the clip loaded at frame 0 and not running; Start plays it once the window is placed.
  clip_->Open(resources::kClipBusy);
  clip_->Play();
  clip_->Stop();
  raise();
  timers_.Set(kStopCheckTimer, kStopCheckPeriod);
}

void AnimationDialog::End() {
  timers_.KillAll();
  clip_->Stop();
  clip_->Close();
  close();  // deletes the window
}

void AnimationDialog::ReportFatalError(int code) {
  ShowFatalErrorOnce(this, code);
  // Queued, so that the quit runs from the event loop after End has closed the window.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  End();
}

bool AnimationDialog::event(QEvent* event) {
  try {
    if (event->type() != WindowMessage::EventType()) return QWidget::event(event);
    if (timers_.Expired(event) == kStopCheckTimer && stop_->load()) End();
    return true;
  } catch (...) {
    ReportFatalError(app::FatalCodeOf(std::current_exception()));
    return true;
  }
}

void AnimationDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  // A pop-up without a caption still needs an edge to stand out from what is behind it.
  p.setPen(palette().color(QPalette::Mid));
  // A one-pixel pen draws one pixel past the rectangle's width, so a 200 wide window needs 199 to
  // keep its right edge in column 199.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(rect().adjusted(1, 1, -2, -2));
}

// ------------------------------------------------------------------ BusyAnimation

BusyAnimation::BusyAnimation(QWidget* main_window, platform::Clock& clock,
                             std::function<void()> bring_to_front)
    : main_window_(main_window), clock_(clock), bring_to_front_(std::move(bring_to_front)) {}

BusyAnimation::~BusyAnimation() {
  // These windows have no parent to delete them; one that has already closed reads as null, and
  // deleting null does nothing.
  for (const QPointer<AnimationDialog>& stopped : stopped_) delete stopped.data();
  delete window_.data();
}

void BusyAnimation::Show(int kind) {
  // Shows are not counted: a second one while shown is ignored, and a single Hide ends the first.
  if (!main_window_->isVisible() || main_window_->isMinimized() || shown_) return;
  // Read before the main window is disabled and the busy window appears, so that Hide can return
  // to the window the user was in.
  foreground_ = QApplication::activeWindow();
  main_window_->setEnabled(false);
  kind_ = kind;
  shown_ = true;
  main_window_->repaint();
  // Each window has its own stop flag: a show that follows a hide at once must not keep
  // the previous window alive.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  std::erase_if(stopped_, [](const QPointer<AnimationDialog>& w) { return w.isNull(); });
  // After a quick Hide and Show the old window may still await its tick; listing it lets the
  // destructor delete it if that tick never comes.
  if (!window_.isNull()) stopped_.push_back(window_);
  window_ = new AnimationDialog(kind, clock_, stop_);
  window_->Start(centre_on_screen_ ? nullptr : main_window_);
}

void BusyAnimation::Hide() {
  if (!shown_) return;
  shown_ = false;
  stop_->store(true);  // the window ends itself at its next tick
  main_window_->setEnabled(true);
  main_window_->repaint();
  if (foreground_ != nullptr) {
    foreground_->raise();
    foreground_->activateWindow();
  } else if (bring_to_front_) {
    bring_to_front_();
  }
}

}  // namespace tovix::frame
