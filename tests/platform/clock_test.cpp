/*
 * Exercises the two clocks through their timers, sleeps and waits. With ManualClock, time moves
 * only when a test advances it or sleeps on it, so long delays pass at once and exact times can be
 * compared. SystemClock runs in real time, so its test counts callbacks instead of checking when
 * they came.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tovix::platform {
namespace {

// Timers due at the same time fire in the order they were started.
TEST(ManualClock, FiresTimersInOrderAtTheirDueTimes) {
  ManualClock clock;
  std::vector<std::pair<char, long>> fired;
  // The callback asks the clock for the time while Advance is running, and must see its own due
  // time, not the 350 being advanced to.
  clock.StartTimer(Millis(300), false, [&] { fired.push_back({'a', clock.Now().count()}); });
  const auto rep = clock.StartTimer(Millis(100), true, [&] {
    fired.push_back({'r', clock.Now().count()});
  });
  clock.Advance(Millis(350));
  // Cancelled at 350, before the repeat due at 400, so the next 1000 ms add nothing to the list.
  clock.CancelTimer(rep);
  clock.Advance(Millis(1000));
  const std::vector<std::pair<char, long>> want{{'r', 100}, {'r', 200}, {'a', 300}, {'r', 300}};
  EXPECT_EQ(fired, want);
  EXPECT_EQ(clock.Now(), Millis(1350));
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST(ManualClock, TickCountWrapsLikeTheSystemCounter) {
  ManualClock clock;
  // 0x100000005 is 2^32 + 5, and the 32-bit count keeps only the 5.
  clock.Advance(Millis(0x1'0000'0005LL));
  EXPECT_EQ(clock.TickCount(), 5u);
}

TEST(ManualClock, SleepAdvancesByItselfWhenAsked) {
  ManualClock clock;
  int fired = 0;
  // Due exactly when the sleep ends, so the end point must count as reached.
  clock.StartTimer(Millis(90'000), false, [&] { ++fired; });
  clock.Sleep(Millis(90'000));
  EXPECT_EQ(fired, 1);
}

TEST(ManualClock, WaitEndsWhenAnotherThreadAdvancesPastTheTimeout) {
  ManualClock clock;
  std::mutex m;
  std::condition_variable cv;
  // Starts as true so that the final check can pass only if WaitFor returned false.
  std::atomic<bool> result{true};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    std::unique_lock lock(m);
    result = clock.WaitFor(lock, cv, Millis(10'000), [] { return false; });
    done = true;
  });
  // The waiter may start before or after any step; it ends once 10 s have passed since.
  while (!done) {
    clock.Advance(Millis(500));
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_GE(clock.Now(), Millis(10'000));
}

TEST(ManualClock, WaitEndsEarlyWhenTheConditionHolds) {
  ManualClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  std::thread setter([&] {
    // The flag changes under the mutex the wait uses, so the wake-up cannot be lost, whichever
    // thread gets there first.
    std::lock_guard lock(m);
    flag = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  EXPECT_TRUE(clock.WaitFor(lock, cv, Millis(10'000), [&] { return flag; }));
  // Had the wait failed, the setter might still need the mutex, and joining with it held would
  // hang.
  lock.unlock();
  setter.join();
  EXPECT_EQ(clock.Now(), Millis(0));
}

TEST(SystemClock, RepeatingTimerRunsUntilCancelled) {
  SystemClock clock;
  std::atomic<int> count{0};
  const auto id = clock.StartTimer(Millis(1), true, [&] { ++count; });
  while (count < 3) std::this_thread::yield();
  clock.CancelTimer(id);
  // Read after CancelTimer returns: a callback that finished later would raise the count and fail
  // the test.
  const int after = count;
  std::this_thread::sleep_for(Millis(5));
  EXPECT_EQ(count, after);
}

}  // namespace
}  // namespace tovix::platform
