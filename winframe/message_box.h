// Every message box of the program goes through here: the application's rule gives it
// its caption from its icon bits and the main window as owner; tests install a hook that
// answers instead of showing a box.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "winframe/message_box_style.h"

namespace tovix::app {

struct MessageBoxRequest {
  QWidget* owner;
  QString text;
  QString caption;
  MessageBoxStyle style;
  bool waits = true;  // the caller waits for the answer (false: ShowMessageBoxModeless)
};
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Tests: answers every box from now on (an empty hook shows boxes again).
void SetMessageBoxHook(MessageBoxHook hook);
// Sees every box before it is shown or answered by the hook (a test log); changes nothing.
void SetMessageBoxObserver(std::function<void(const MessageBoxRequest&)> observer);

// The program is ending (a signal asked for it): every box open now is closed as if the
// user had declined it (Cancel, No, or OK where that is the only button), and every box
// raised from now on is answered so at once, unseen, so that no box keeps the program
// from ending, before the main sheet exists or after.
void EndMessageBoxes();
bool MessageBoxesEnded();
// The answer a declined box gives.
int DeclinedAnswer(MessageBoxStyle style);
// Boxes whose caller waits for them now (ShowMessageBox, nested).
int WaitingMessageBoxes();
// Tests only: boxes are shown again.
void ResetMessageBoxesEndedForTesting();

// The window that owns boxes raised without an owner (the main sheet once it exists).
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// A box with the caller's caption, as given (a modal box: posted messages keep flowing).
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                   MessageBoxStyle style);
// The same box with an OK button, shown without waiting for it: the caller goes on at once
// and the box closes (and is deleted) when the user is done with it, or with its owner.
void ShowMessageBoxModeless(QWidget* owner, const QString& text, const QString& caption,
                            MessageBoxStyle style);
// The application's message box: caption and icon by the rule, owner the main window
// when none is given.
int AppMessageBox(const QString& text, MessageBoxStyle style, QWidget* owner = nullptr);

// The fatal-error box (message 58042 with the code, error icon), shown only by the first
// report of the process; `caption` empty: string 58050. True when this call showed it.
bool ShowFatalErrorOnce(QWidget* owner, int code, const QString& caption = {});

}  // namespace tovix::app
