// The one clock that everything which waits or fires later reads: poll periods,
// timers, the system's sleeps, the card's delays and the machine's timeline.
// Production uses SystemClock; tests use ManualClock and advance it themselves, so a
// 90-second timer runs in microseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tovix::platform {

using Millis = std::chrono::milliseconds;

class Clock {
 public:
  using TimerId = std::uint64_t;
  using Callback = std::function<void()>;

  virtual ~Clock() = default;

  // Time since the clock began; never goes back.
  virtual Millis Now() const = 0;
  // GetTickCount: Now() in milliseconds, wrapping at 2^32.
  std::uint32_t TickCount() const { return static_cast<std::uint32_t>(Now().count()); }

  // Blocks the calling thread for the duration (ManualClock: see there).
  virtual void Sleep(Millis duration) = 0;

  // Waits on `cv` (with `lock` held on entry and exit) until `ready()` is true or
  // `timeout` has passed on this clock. Returns ready(). Every condition a wait with a
  // time-out stands on goes through here so that ManualClock can end it.
  virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                       Millis timeout, const std::function<bool()>& ready) = 0;

  // A one-shot or repeating timer. The callback runs on a thread of the clock's
  // (SystemClock) or on the thread that advances it (ManualClock); it must not block.
  virtual TimerId StartTimer(Millis period, bool repeating, Callback callback) = 0;
  // Safe to call from inside a callback; after it returns the callback will not start again.
  virtual void CancelTimer(TimerId id) = 0;
};

// Real time, from std::chrono::steady_clock. Timers run on one worker thread.
class SystemClock final : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  SystemClock(const SystemClock&) = delete;
  SystemClock& operator=(const SystemClock&) = delete;

  Millis Now() const override;
  void Sleep(Millis duration) override;
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
               const std::function<bool()>& ready) override;
  TimerId StartTimer(Millis period, bool repeating, Callback callback) override;
  void CancelTimer(TimerId id) override;

 private:
  struct Timer {
    Millis due;
    Millis period;
    bool repeating;
    Callback callback;
  };
  void Run();

  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<TimerId, Timer> timers_;
  TimerId next_id_ = 1;
  TimerId running_ = 0;  // timer whose callback runs now, 0 when none
  std::condition_variable callback_done_;
  bool stopping_ = false;
  std::thread worker_;
};

// Time that moves only when a test says so.
//
// Advance() moves the time forward in steps, firing due timers in order (the time
// reads each timer's due time while its callback runs) and waking every WaitFor
// whose time-out has passed. Sleep() advances the clock by itself when
// `sleep_advances` is true (the default): a single-threaded test of code that
// sleeps then runs straight through. With it false, Sleep waits like WaitFor until
// another thread advances past its end.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(bool sleep_advances = true) : sleep_advances_(sleep_advances) {}

  Millis Now() const override;
  void Sleep(Millis duration) override;
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
               const std::function<bool()>& ready) override;
  TimerId StartTimer(Millis period, bool repeating, Callback callback) override;
  void CancelTimer(TimerId id) override;

  // Moves time forward by `duration`, firing timers and waking waiters on the way.
  void Advance(Millis duration);
  // Number of timers armed now.
  std::size_t PendingTimers() const;

 private:
  struct Timer {
    Millis due;
    Millis period;
    bool repeating;
    Callback callback;
  };
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
  };
  void SetNow(Millis t);
  void WakeWaiters();

  const bool sleep_advances_;
  mutable std::mutex mutex_;
  Millis now_{0};
  std::map<TimerId, Timer> timers_;
  TimerId next_id_ = 1;
  std::set<Waiter*> waiters_;
};

}  // namespace tovix::platform
