// Long steps of the user-interface thread (a scan's wait, a group walk, a hand-over, a
// ping sweep) while the busy animation keeps moving. Qt lets only one thread own
// widgets, so the step runs on a helper thread and the user-interface thread waits in a
// nested loop that paints and runs timers but takes no user input. The main sheet keeps
// its own messages (posted or timed) until the outermost wait ends, so no command of it
// runs again inside the step: the same order as on a thread that blocks.
#pragma once

#include <functional>

#include "platform/clock.h"

namespace tovix::app {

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

}  // namespace tovix::app
