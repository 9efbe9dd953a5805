#include "appcore/data_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/app/fake_adapter_logic.h"
#include "tests/app/sim_fixture.h"

namespace tovix::app {
namespace {

using namespace std::chrono_literals;
using platform::Millis;

// A manual clock that tells when each wait on it in progress ends by itself: a test sees
// what another thread waits for without waiting in real time itself.
class WatchedClock final : public platform::Clock {
 public:
  Millis Now() const override { return clock_.Now(); }
  void Sleep(Millis d) override { clock_.Sleep(d); }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
               const std::function<bool()>& ready) override {
    std::multiset<Millis>::iterator mine;
    {
      std::lock_guard guard(mutex_);
      mine = deadlines_.insert(clock_.Now() + timeout);
    }
    const bool result = clock_.WaitFor(lock, cv, timeout, ready);
    std::lock_guard guard(mutex_);
    deadlines_.erase(mine);
    return result;
  }
  TimerId StartTimer(Millis period, bool repeating, Callback callback) override {
    return clock_.StartTimer(period, repeating, std::move(callback));
  }
  void CancelTimer(TimerId id) override { clock_.CancelTimer(id); }
  void Advance(Millis d) { clock_.Advance(d); }
  std::vector<Millis> WaitDeadlines() const {
    std::lock_guard guard(mutex_);
    return {deadlines_.begin(), deadlines_.end()};
  }

 private:
  platform::ManualClock clock_{false};
  mutable std::mutex mutex_;
  std::multiset<Millis> deadlines_;
};

// The thread with a scripted adapter on a manual clock; posts are recorded.
class DataCollectionTest : public ::testing::Test {
 protected:
  DataCollectionTest()
      : thread_({logic_, context_, settings_, clock_, [this](int e) { Post(e); }, true}) {}

  void Post(int event) {
    std::lock_guard lock(mutex_);
    posts_.push_back(event);
    cv_.notify_all();
  }
  std::vector<int> Posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  bool WaitForPost(int event, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      for (int p : posts_)
        if (p == event) return true;
      return false;
    });
  }
  // Advances the clock in steps until `n` polls finished.
  // (The thread computes its deadline when it begins to wait, so a single step may land
  // before that; stepping until the poll happened keeps the test free of that race.)
  // Returns once the n-th poll has also been announced as ended.
  void PollUntil(int n, Millis step = Millis(100)) {
    for (int i = 0; i < 2000 && logic_.polls() < n; ++i) {
      clock_.Advance(step);
      logic_.WaitForPolls(logic_.polls() + 1, 10ms);
    }
    ASSERT_GE(logic_.polls(), n);
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(
        lock, 5s, [&] { return std::count(posts_.begin(), posts_.end(), kStatusPollEnded) >= n; }));
  }

  // When the thread's wait on the clock ends by itself: read once it waits, so that a
  // wait too short shows at once, however slowly the thread runs. (Real time only bounds
  // a broken test.)
  Millis ThreadWaitsUntil() {
    for (int i = 0; i < 10000; ++i) {
      const std::vector<Millis> deadlines = clock_.WaitDeadlines();
      if (deadlines.size() == 1) return deadlines[0];
      EXPECT_LE(deadlines.size(), 1u) << "only the thread waits on the clock";
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the thread does not wait";
    return Millis(-1);
  }

  WatchedClock clock_;
  testing::SimFixture machine_{clock_};
  testing::FakeAdapterLogic logic_;
  LinkContext context_{machine_.system(), {}};
  SettingsStore settings_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> posts_;
  DataCollectionThread thread_;
};

TEST_F(DataCollectionTest, PollsOncePerPeriodWhileStarted) {
  ASSERT_TRUE(thread_.Start());
  clock_.Advance(5000ms);
  EXPECT_EQ(logic_.polls(), 0) << "idle until polling starts";

  bool cleared = false;
  thread_.StartPolling([&] { cleared = true; });
  EXPECT_TRUE(cleared);
  EXPECT_EQ(thread_.polling_state(), kPollingRunning);
  EXPECT_EQ(ThreadWaitsUntil(), clock_.Now() + 1ms) << "the first poll follows at once";
  clock_.Advance(1ms);
  ASSERT_TRUE(logic_.WaitForPolls(1, 5s));
  ASSERT_TRUE(WaitForPost(kStatusPollEnded));
  EXPECT_EQ(Posts(), (std::vector<int>{kStatusPollBegins, kStatusPollEnded}));

  EXPECT_EQ(ThreadWaitsUntil(), clock_.Now() + 1000ms) << "the next poll a whole period on";
  PollUntil(2);
  PollUntil(4);
  EXPECT_EQ(logic_.sessions_with_wmi(), std::vector<bool>{true});
  EXPECT_EQ(context_.history[1].xmitOk, logic_.counter);
  EXPECT_EQ(context_.displayed.xmitOk, logic_.counter) << "totals with DataDisplay on";

  thread_.StopPolling();
  EXPECT_EQ(thread_.polling_state(), kPollingStopped);
  EXPECT_GE(ThreadWaitsUntil(), clock_.Now() + kInfiniteWait) << "no poll until started again";
  thread_.SignalQuit();
  EXPECT_TRUE(thread_.WaitForEnd(Millis(10000)));
}

TEST_F(DataCollectionTest, StoppingDuringAPollWaitsForItsEnd) {
  std::mutex gate;
  std::condition_variable gate_cv;
  bool in_poll = false, release = false;
  logic_.on_acquire = [&] {
    std::unique_lock lock(gate);
    in_poll = true;
    gate_cv.notify_all();
    gate_cv.wait(lock, [&] { return release; });
  };
  ASSERT_TRUE(thread_.Start());
  thread_.StartPolling();
  for (int i = 0; i < 1000; ++i) {
    clock_.Advance(1ms);
    std::unique_lock lock(gate);
    if (gate_cv.wait_for(lock, 5ms, [&] { return in_poll; })) break;
  }
  ASSERT_TRUE(in_poll);
  auto stop = std::async(std::launch::async, [&] { thread_.StopPolling(); });
  EXPECT_EQ(stop.wait_for(50ms), std::future_status::timeout) << "the poll is still running";
  {
    std::lock_guard lock(gate);
    release = true;
  }
  gate_cv.notify_all();
  EXPECT_EQ(stop.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(logic_.polls(), 1);
  EXPECT_GE(ThreadWaitsUntil(), clock_.Now() + kInfiniteWait)
      << "no poll after the acknowledgement";
}

TEST_F(DataCollectionTest, StartingTwiceDoesNothingTheSecondTime) {
  ASSERT_TRUE(thread_.Start());
  int clears = 0;
  thread_.StartPolling([&] { ++clears; });
  thread_.StartPolling([&] { ++clears; });
  EXPECT_EQ(clears, 1);
  // Had a second start request been queued, stopping would be answered by it wrongly;
  // stop and start again behave.
  thread_.StopPolling();
  thread_.StartPolling();
  PollUntil(1);
}

TEST_F(DataCollectionTest, NewPollPeriodAndDataDisplayTakeEffect) {
  ASSERT_TRUE(thread_.Start());
  thread_.StartPolling();
  PollUntil(1);
  SettingsSnapshot v = settings_.Get();
  v.pollPeriod = 300;
  v.DataDisplay = false;
  settings_.Set(v);
  const int before = logic_.polls();
  thread_.SettingsChanged();
  // The change is taken while waiting: the wait starts again with the new period, and no
  // poll is made for it. The clock is then moved exactly to the deadline, never past it, so
  // that a thread slow to wake cannot stretch the period it is measured by.
  const Millis renewed = clock_.Now() + 300ms;
  for (int i = 0; i < 5000 && ThreadWaitsUntil() != renewed; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(ThreadWaitsUntil(), renewed) << "the new period, not the old 1000 ms";
  EXPECT_EQ(logic_.polls(), before);
  clock_.Advance(300ms);
  ASSERT_TRUE(logic_.WaitForPolls(before + 1, 5s));
  EXPECT_EQ(ThreadWaitsUntil(), clock_.Now() + 300ms);
  PollUntil(before + 2);
  EXPECT_FALSE(logic_.last_data_display());
  EXPECT_EQ(context_.displayed.xmitOk, 10u) << "per-poll differences";
}

TEST_F(DataCollectionTest, AFailingThreadReportsOnceAndStopsWaiting) {
  logic_.on_acquire = [] { throw std::runtime_error("driver gone"); };
  ASSERT_TRUE(thread_.Start());
  thread_.StartPolling();
  for (int i = 0; i < 1000 && !WaitForPost(kStatusThreadFailed, 5ms); ++i) clock_.Advance(1ms);
  ASSERT_TRUE(WaitForPost(kStatusThreadFailed));
  EXPECT_EQ(thread_.ack_timeout(), Millis(1000));
  EXPECT_TRUE(thread_.WaitForEnd(Millis(10000)));

  // The failure left one acknowledgement of each kind; afterwards a call waits at most
  // one second on the clock.
  thread_.StopPolling();
  thread_.StartPolling();
  auto stop = std::async(std::launch::async, [&] { thread_.StopPolling(); });
  // Time moves only once the stop waits: a wait begun after the move would measure its
  // second from the new time.
  EXPECT_EQ(ThreadWaitsUntil(), clock_.Now() + 1000ms);
  clock_.Advance(999ms);
  EXPECT_EQ(stop.wait_for(50ms), std::future_status::timeout);
  clock_.Advance(1ms);
  EXPECT_EQ(stop.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(Posts().back(), kStatusThreadFailed);
}

TEST_F(DataCollectionTest, QuitEndsTheThreadFromEitherLoop) {
  ASSERT_TRUE(thread_.Start());
  thread_.StartPolling();
  PollUntil(1);
  thread_.SignalQuit();
  EXPECT_TRUE(thread_.WaitForEnd(Millis(10000)));
}

TEST(DataCollection, NoWmiSessionOnNt4And98) {
  platform::ManualClock clock(false);
  testing::SimFixture machine(clock);
  testing::FakeAdapterLogic logic;
  LinkContext context(machine.system(), {});
  SettingsStore settings;
  DataCollectionThread thread({logic, context, settings, clock, [](int) {}, false});
  ASSERT_TRUE(thread.Start());
  thread.StartPolling();
  thread.SignalQuit();
  EXPECT_TRUE(thread.WaitForEnd(Millis(10000)));
  EXPECT_EQ(logic.sessions_with_wmi(), std::vector<bool>{false});
}

}  // namespace
}  // namespace tovix::app
