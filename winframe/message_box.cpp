/*
 * Shows message boxes and turns the button chosen into a kId answer. A request first meets the
 * ended flag, which declines it at once, then the observer, then the hook, which may answer it,
 * and only after these becomes a real QMessageBox. Boxes on screen are tracked in a list so that
 * EndMessageBoxes can close them, including those whose callers still wait inside exec.
 */
#include "winframe/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <optional>
#include <vector>

#include "appcore/fatal_error.h"
#include "resources/string_table.h"

namespace tovix::app {

namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

std::function<void(const MessageBoxRequest&)>& Observer() {
  static std::function<void(const MessageBoxRequest&)> observer;
  return observer;
}

QPointer<QWidget>& Main() {
  static QPointer<QWidget> main;
  return main;
}

// Boxes shown now (user-interface thread only).
std::vector<QPointer<QMessageBox>>& Open() {
  static std::vector<QPointer<QMessageBox>> open;
  return open;
}
bool g_ended = false;
int g_waiting = 0;

// Keeps `box` in Open() for as long as it lives.
void Track(QMessageBox* box) {
  auto& open = Open();
  // The pointers turn null when their boxes are destroyed; dropping those here keeps the list from
  // growing with each box shown.
  open.erase(std::remove_if(open.begin(), open.end(), [](const auto& b) { return b.isNull(); }),
             open.end());
  open.emplace_back(box);
}

QMessageBox::Icon IconOf(MessageBoxStyle style) {
  // The icon bits are compared as one value: 0x30 is the warning, not error and question together.
  switch (style & kMbIconMask) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Tells the observer; the hook's answer when the hook takes the box.
std::optional<int> Answered(const MessageBoxRequest& request) {
  // The observer comes first, so it also sees requests that the hook answers.
  if (Observer()) Observer()(request);
  if (Hook()) return Hook()(request);
  return std::nullopt;
}

QMessageBox::StandardButtons ButtonsOf(MessageBoxStyle style) {
  switch (style & kMbButtonsMask) {
    case kMbOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case kMbYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case kMbYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  Hook() = std::move(hook);
}
void SetMessageBoxObserver(std::function<void(const MessageBoxRequest&)> observer) {
  Observer() = std::move(observer);
}
void SetMainWindow(QWidget* window) {
  Main() = window;
}
QWidget* MainWindow() {
  return Main().data();
}

void EndMessageBoxes() {
  // Set before the boxes close: ShowMessageBox reads it once exec returns and then answers by
  // style, so a Yes/No box gives kIdNo although Cancel is passed here.
  g_ended = true;
  for (const QPointer<QMessageBox>& box : Open())
    if (QMessageBox* open = box.data()) open->done(QMessageBox::Cancel);
}

bool MessageBoxesEnded() {
  return g_ended;
}

void ResetMessageBoxesEndedForTesting() {
  g_ended = false;
}

int WaitingMessageBoxes() {
  return g_waiting;
}

int DeclinedAnswer(MessageBoxStyle style) {
  switch (style & kMbButtonsMask) {
    case kMbOkCancel:
    case kMbYesNoCancel:
      return kIdCancel;
    case kMbYesNo:
      return kIdNo;
    default:
      return kIdOk;
  }
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                   MessageBoxStyle style) {
  if (g_ended) return DeclinedAnswer(style);
  if (const std::optional<int> answer = Answered({owner, text, caption, style})) return *answer;
  QMessageBox box(IconOf(style), caption, text, ButtonsOf(style), owner);
  Track(&box);
  // exec runs a nested event loop, so a second box can be raised while this one waits; the count
  // is then 2.
  ++g_waiting;
  const int shown = box.exec();
  --g_waiting;
  if (g_ended) return DeclinedAnswer(style);
  switch (shown) {
    case QMessageBox::Cancel:
      return kIdCancel;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return kIdOk;
  }
}

void ShowMessageBoxModeless(QWidget* owner, const QString& text, const QString& caption,
                            MessageBoxStyle style) {
  // Only the icon bits go on, so 0x34 becomes 0x30. The hook's answer merely keeps the box from
  // showing; its value is dropped.
  if (g_ended || Answered({owner, text, caption, style & kMbIconMask, false})) return;
  auto* box = new QMessageBox(IconOf(style), caption, text, QMessageBox::Ok, owner);
  Track(box);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

int AppMessageBox(const QString& text, MessageBoxStyle style, QWidget* owner) {
  // A bare kMbYesNo (0x04) comes back as 0x34 with the warning caption, while 0x24 keeps its style
  // and is captioned as a confirmation.
  const CaptionChoice choice = ChooseCaption(style);
  return ShowMessageBox(owner != nullptr ? owner : MainWindow(), text,
                        resources::LoadString(choice.caption_id), choice.style);
}

}  // namespace tovix::app

namespace tovix::app {

bool ShowFatalErrorOnce(QWidget* owner, int code, const QString& caption) {
  // Runs on every call, even when an earlier report has claimed the box and this one returns
  // false.
  NoteFatalCode(code);
  if (!ClaimErrorReport()) return false;
  const QString text = resources::FormatMessage(resources::LoadString(58042),
                                                {QString::fromStdString(FormatFatalCode(code))});
  ShowMessageBox(owner, text, caption.isEmpty() ? resources::LoadString(kStrCaptionError) : caption,
                 kMbOk | kMbIconError);
  return true;
}

}  // namespace tovix::app
