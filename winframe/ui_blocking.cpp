/*
 * Runs blocking work on a helper thread while the user-interface thread spins a nested event loop
 * that holds back user input. A depth counter tracks nested waits, and callbacks queued during
 * them run when it returns to zero. HeldMessages uses such a callback to post a window's kept
 * messages again in arrival order.
 */
#include "winframe/ui_blocking.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "winframe/window_messages.h"

namespace tovix::frame {

namespace {
int g_depth = 0;  // user-interface thread only
std::vector<std::function<void()>> g_at_end;
}  // namespace

WaitCursor::WaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
  QApplication::restoreOverrideCursor();
}

bool UiBlocking::Active() {
  return g_depth > 0;
}

void UiBlocking::Run(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr error;
  std::atomic<bool> done{false};
  ++g_depth;
  std::thread helper([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    // Queued, so a quit sent between the check of `done` and exec() waits for the loop and still
    // ends it; a direct quit there would be lost.
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  helper.join();
  // A nested Run takes the depth from 2 to 1 and leaves the callbacks to the outer one.
  if (--g_depth == 0) {
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(g_at_end);
    for (auto& callback : callbacks) callback();
  }
  if (error) std::rethrow_exception(error);
}

void UiBlocking::Sleep(platform::Clock& clock, platform::Millis duration) {
  Run([&] { clock.Sleep(duration); });
}

void UiBlocking::AtEnd(std::function<void()> callback) {
  if (g_depth == 0) {
    callback();
    return;
  }
  g_at_end.push_back(std::move(callback));
}

struct HeldMessages::State {
  QPointer<QObject> window;
  std::vector<std::unique_ptr<WindowMessage>> held;
};

HeldMessages::HeldMessages(QObject* window) : state_(std::make_shared<State>()) {
  state_->window = window;
}

HeldMessages::~HeldMessages() = default;

bool HeldMessages::HoldDuringWait(const WindowMessage& message) {
  if (!UiBlocking::Active()) return false;
  const bool first = state_->held.empty();
  state_->held.emplace_back(message.Repost());
  if (first) {
    // The first message kept registers for the whole batch; the weak pointer lets HeldMessages be
    // destroyed before the wait ends.
    UiBlocking::AtEnd([weak = std::weak_ptr<State>(state_)] {
      const std::shared_ptr<State> state = weak.lock();
      if (state == nullptr) return;
      std::vector<std::unique_ptr<WindowMessage>> messages;
      messages.swap(state->held);
      if (state->window == nullptr) return;
      for (auto& m : messages) QCoreApplication::postEvent(state->window, m.release());
    });
  }
  return true;
}

}  // namespace tovix::frame
