/*
 * Provides real time and hand-driven time behind one interface. On the real clock, callers put
 * timers into a map under a mutex and signal a worker thread, which sleeps until the earliest due
 * time and runs the callbacks one by one with the mutex released. The manual clock has no thread:
 * whoever calls Advance() runs the due callbacks, and each wait registers its condition variable
 * so that a step of time can wake it.
 */
#include "platform/clock.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace tovix::platform {

// ---------------------------------------------------------------- SystemClock

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {
  // Started in the body, once the other members exist, because Run() uses them at once.
  worker_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "tovix-clock");  // for the idle bench's figures
    Run();
  });
}

SystemClock::~SystemClock() {
  {
    // Set under the mutex so that the worker cannot miss it between testing the flag and starting
    // to wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

Millis SystemClock::Now() const {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start_);
}

void SystemClock::Sleep(Millis duration) {
  std::this_thread::sleep_for(duration);
}

bool SystemClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          Millis timeout, const std::function<bool()>& ready) {
  return cv.wait_for(lock, timeout, ready);
}

Clock::TimerId SystemClock::StartTimer(Millis period, bool repeating, Callback callback) {
  std::lock_guard lock(mutex_);
  const TimerId id = next_id_++;
  timers_.emplace(id, Timer{Now() + period, period, repeating, std::move(callback)});
  // The new timer may be due before the one the worker is sleeping towards.
  changed_.notify_all();
  return id;
}

void SystemClock::CancelTimer(TimerId id) {
  std::unique_lock lock(mutex_);
  // A repeating timer is still in the map while its callback runs, so this stops the next firing;
  // a one-shot has already been removed.
  timers_.erase(id);
  // From another thread, wait for a running callback of this timer to finish.
  if (std::this_thread::get_id() != worker_.get_id())
    callback_done_.wait(lock, [&] { return running_ != id; });
}

void SystemClock::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
      return a.second.due < b.second.due;
    });
    if (next == timers_.end()) {
      changed_.wait(lock);
      continue;
    }
    const Millis now = Now();
    if (next->second.due > now) {
      // A wake-up before the due time does no harm, since the loop picks the earliest timer
      // afresh.
      changed_.wait_for(lock, next->second.due - now);
      continue;
    }
    const TimerId id = next->first;
    // Copied because the map entry may be erased while the callback runs without the mutex.
    Callback callback = next->second.callback;
    // The next due time counts from the last one, not from now, so lateness does not add up: a 100
    // ms timer due at 100 but run at 130 is next due at 200.
    if (next->second.repeating)
      next->second.due += next->second.period;
    else
      timers_.erase(next);
    running_ = id;
    lock.unlock();
    callback();
    lock.lock();
    running_ = 0;
    callback_done_.notify_all();
  }
}

// ---------------------------------------------------------------- ManualClock

Millis ManualClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::Sleep(Millis duration) {
  if (sleep_advances_) {
    Advance(duration);
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  WaitFor(lock, cv, duration, [] { return false; });
}

bool ManualClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          Millis timeout, const std::function<bool()>& ready) {
  Waiter self{lock.mutex(), &cv};
  Millis deadline;
  {
    std::lock_guard guard(mutex_);
    deadline = now_ + timeout;
    // Registered under the same lock that reads the time, so an advance after the deadline is set
    // finds this waiter.
    waiters_.insert(&self);
  }
  bool result = false;
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    if (Now() >= deadline) break;
    // Advance() notifies `cv`; the short real slice only covers a notification that
    // lands between the time check and the wait.
    cv.wait_for(lock, std::chrono::milliseconds(2));
  }
  std::lock_guard guard(mutex_);
  waiters_.erase(&self);
  return result;
}

Clock::TimerId ManualClock::StartTimer(Millis period, bool repeating, Callback callback) {
  std::lock_guard lock(mutex_);
  const TimerId id = next_id_++;
  // Reads now_ directly, as Now() would lock the same mutex again.
  timers_.emplace(id, Timer{now_ + period, period, repeating, std::move(callback)});
  return id;
}

void ManualClock::CancelTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

std::size_t ManualClock::PendingTimers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void ManualClock::SetNow(Millis t) {
  std::lock_guard lock(mutex_);
  // Never moves back: if a callback due at 100 sleeps 50 during an advance to 120, the time stays
  // at 150.
  now_ = std::max(now_, t);
}

void ManualClock::WakeWaiters() {
  // Held across the notifications so that no waiter leaves (and its condition
  // variable goes away) while it is being woken.
  std::lock_guard lock(mutex_);
  for (Waiter* w : waiters_) w->cv->notify_all();
}

void ManualClock::Advance(Millis duration) {
  Millis end;
  {
    std::lock_guard lock(mutex_);
    end = now_ + duration;
  }
  for (;;) {
    Callback callback;
    {
      std::lock_guard lock(mutex_);
      auto next =
          std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            return a.second.due < b.second.due ||
                   (a.second.due == b.second.due && a.first < b.first);
          });
      if (next == timers_.end() || next->second.due > end) break;
      now_ = std::max(now_, next->second.due);
      callback = next->second.callback;
      // A repeating timer with a zero period fires once and goes, or it would stay due and this
      // loop would not end.
      if (next->second.repeating && next->second.period.count() > 0)
        next->second.due += next->second.period;
      else
        timers_.erase(next);
    }
    WakeWaiters();
    callback();
  }
  SetNow(end);
  WakeWaiters();
}

}  // namespace tovix::platform
