#include "winframe/ui_blocking.h"

#include <QApplication>
#include <QEventLoop>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace tovix::app {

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
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  helper.join();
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

}  // namespace tovix::app
