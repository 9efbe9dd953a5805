// Long steps of the user-interface thread (a scan's wait, a group walk, a hand-over, a
// ping sweep) while the busy animation keeps moving. Qt lets only one thread own
// widgets, so the step runs on a helper thread and the user-interface thread waits in a
// nested loop that paints and runs timers but takes no user input. The main sheet keeps
// its own messages (posted or timed) until the outermost wait ends, so no command of it
// runs again inside the step: the same order as on a thread that blocks.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/clock.h"

namespace tovix::frame {

// The wait cursor for the length of a step.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

class UiBlocking {
 public:
  // True while a wait runs on the user-interface thread.
  static bool Active();
  // Runs `work` on a helper thread; returns when it ends, rethrowing its exception.
  static void Run(const std::function<void()>& work);
  // Sleeps on `clock` the same way.
  static void Sleep(platform::Clock& clock, platform::Millis duration);
  // `callback` runs once, on the user-interface thread, when the outermost wait ends
  // (at once when none runs).
  static void AtEnd(std::function<void()> callback);
};

class WindowMessage;

// A window's own messages (posted or timed) kept while a wait runs and posted to it again,
// in their order, when the outermost wait ends: the window's commands and timers never run
// inside a step of the user-interface thread.
class HeldMessages {
 public:
  explicit HeldMessages(QObject* window);
  ~HeldMessages();
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  // True when `message` was kept for later: a wait runs, and the window must not handle it
  // now.
  bool HoldDuringWait(const WindowMessage& message);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tovix::frame
