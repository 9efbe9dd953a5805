// Auto-reset events that one thread waits on together (WaitForMultipleObjects without
// wait-all): the data-collection thread's start, stop, settings-changed and quit
// requests and its two acknowledgements. Waits read the platform clock, so a test on a
// manual clock decides when a poll period has passed.
#pragma once

#include <bitset>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace tovix::app {

// A wait without time limit (INFINITE); large enough, small enough not to overflow a
// steady clock's nanoseconds.
inline constexpr platform::Millis kInfiniteWait{1LL << 40};

class EventGroup {
 public:
  static constexpr std::size_t kMaxEvents = 8;

  explicit EventGroup(platform::Clock& clock) : clock_(clock) {}

  void Set(std::size_t event) {
    {
      std::lock_guard lock(mutex_);
      signalled_.set(event);
    }
    changed_.notify_all();
  }

  // The first of `events`, in the order given, that is signalled: it is reset and
  // returned. Nothing when `timeout` passes first.
  std::optional<std::size_t> WaitAny(std::initializer_list<std::size_t> events,
                                     platform::Millis timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> hit;
    clock_.WaitFor(lock, changed_, timeout, [&] {
      for (std::size_t e : events) {
        if (signalled_.test(e)) {
          hit = e;
          return true;
        }
      }
      return false;
    });
    if (hit) signalled_.reset(*hit);
    return hit;
  }

  bool Wait(std::size_t event, platform::Millis timeout) {
    return WaitAny({event}, timeout).has_value();
  }

 private:
  platform::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::bitset<kMaxEvents> signalled_;
};

}  // namespace tovix::app
