#include "winframe/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <optional>

#include "appcore/fatal_error.h"
#include "resources/string_ids.h"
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

QMessageBox::Icon IconOf(MessageBoxStyle style) {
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

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                   MessageBoxStyle style) {
  if (const std::optional<int> answer = Answered({owner, text, caption, style})) return *answer;
  QMessageBox box(IconOf(style), caption, text, ButtonsOf(style), owner);
  switch (box.exec()) {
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
  if (Answered({owner, text, caption, style & kMbIconMask, false})) return;
  auto* box = new QMessageBox(IconOf(style), caption, text, QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

int AppMessageBox(const QString& text, MessageBoxStyle style, QWidget* owner) {
  const CaptionChoice choice = ChooseCaption(style);
  return ShowMessageBox(owner != nullptr ? owner : MainWindow(), text,
                        resources::LoadString(choice.caption_id), choice.style);
}

}  // namespace tovix::app

namespace tovix::app {

bool ShowFatalErrorOnce(QWidget* owner, int code, const QString& caption) {
  if (!ClaimErrorReport()) return false;
  const QString text = resources::FormatMessage(resources::LoadString(resources::kStrFatalError),
                                                {QString::fromStdString(FormatFatalCode(code))});
  ShowMessageBox(owner, text,
                 caption.isEmpty() ? resources::LoadString(resources::kStrCaptionError) : caption,
                 kMbOk | kMbIconError);
  return true;
}

}  // namespace tovix::app
