// Window timers by id (SetTimer, KillTimer) on the platform clock: an expiry posts
// WM_TIMER with the id to the window, so a test on a manual clock fires a 90-second timer
// by advancing the clock. As on Windows, expiries of one timer do not pile up in the
// queue while the window is busy, and a killed timer's pending expiry is dropped.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace tovix::frame {

class WindowTimers {
 public:
  WindowTimers(QObject* window, platform::Clock& clock);
  ~WindowTimers();
  WindowTimers(const WindowTimers&) = delete;
  WindowTimers& operator=(const WindowTimers&) = delete;

  // Arms (or re-arms, restarting its period) timer `id`. A one-shot timer disarms itself
  // when its expiry is delivered.
  void Set(std::uint32_t id, platform::Millis period, bool repeating = true);
  void Kill(std::uint32_t id);
  void KillAll();
  bool IsArmed(std::uint32_t id) const;

  // Called by the window when it receives WM_TIMER for `id`: false when the expiry is
  // stale (the timer was killed or re-armed since it was posted) and must be ignored.
  bool Deliver(std::uint32_t id, std::uintptr_t generation);
  // The same for a window's event: the id of the timer whose expiry `event` delivers; none
  // for any other event or a stale expiry.
  std::optional<std::uint32_t> Expired(const QEvent* event);

 private:
  struct Entry;
  QPointer<QObject> window_;
  platform::Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Entry>> timers_;
  std::uintptr_t next_generation_ = 1;
};

}  // namespace tovix::frame
