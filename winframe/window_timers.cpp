/*
 * Turns clock expiries into WM_TIMER messages and filters out stale ones on receipt. Set gives
 * each arming a new generation, which the posted message carries; the window passes its event to
 * Expired, and Deliver compares the generation with that of the current entry. The mutex guards
 * the map and the generation counter, while the pending flag is atomic because the clock's
 * callback uses it without the mutex.
 */
#include "winframe/window_timers.h"

#include <atomic>

#include "winframe/window_messages.h"

namespace tovix::frame {

struct WindowTimers::Entry {
  platform::Clock::TimerId clock_id = 0;
  std::uintptr_t generation = 0;
  bool repeating = true;
  std::atomic<bool> pending{false};  // an expiry is in the queue
};

WindowTimers::WindowTimers(QObject* window, platform::Clock& clock)
    : window_(window), clock_(clock) {}

WindowTimers::~WindowTimers() {
  KillAll();
}

void WindowTimers::Set(std::uint32_t id, platform::Millis period, bool repeating) {
  Kill(id);
  auto entry = std::make_shared<Entry>();
  entry->repeating = repeating;
  {
    std::lock_guard lock(mutex_);
    entry->generation = next_generation_++;
    timers_[id] = entry;
  }
  QObject* window = window_.data();
  const std::uintptr_t generation = entry->generation;
  // The message carries the generation in lParam so that a late expiry of a killed or
  // re-armed timer is recognised.
  entry->clock_id = clock_.StartTimer(period, repeating, [window, id, generation, entry] {
    // With a 1-second timer and a window busy for 5 seconds, the first expiry posts and the later
    // ones find the flag set, so one message waits.
    if (entry->pending.exchange(true)) return;
    PostWindowMessage(window, WM_TIMER, id, static_cast<LParam>(generation));
  });
}

void WindowTimers::Kill(std::uint32_t id) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    entry = it->second;
    timers_.erase(it);
  }
  clock_.CancelTimer(entry->clock_id);
}

void WindowTimers::KillAll() {
  std::map<std::uint32_t, std::shared_ptr<Entry>> timers;
  {
    std::lock_guard lock(mutex_);
    timers.swap(timers_);
  }
  for (auto& [id, entry] : timers) clock_.CancelTimer(entry->clock_id);
}

bool WindowTimers::IsArmed(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return timers_.count(id) != 0;
}

bool WindowTimers::Deliver(std::uint32_t id, std::uintptr_t generation) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    // If an id is armed with generation 1 and again with 2, a queued message carrying 1 is refused
    // here.
    if (it == timers_.end() || it->second->generation != generation) return false;
    entry = it->second;
  }
  // Cleared before the window acts on the expiry, so the next one can post again.
  entry->pending = false;
  if (!entry->repeating) Kill(id);
  return true;
}

std::optional<std::uint32_t> WindowTimers::Expired(const QEvent* event) {
  if (event->type() != WindowMessage::EventType()) return std::nullopt;
  const auto* m = static_cast<const WindowMessage*>(event);
  if (m->message() != WM_TIMER) return std::nullopt;
  const auto id = static_cast<std::uint32_t>(m->wparam());
  if (!Deliver(id, static_cast<std::uintptr_t>(m->lparam()))) return std::nullopt;
  return id;
}

}  // namespace tovix::frame
