#include "platform/named_event.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovix::platform {
namespace {

using WaitResult = NamedEvent::WaitResult;

// Every test names its events after itself and the process, so that parallel runs and
// a program on the same machine never share one.
std::string UniqueName(const char* what) {
  static int counter = 0;
  return std::string("test.") + what + "." + std::to_string(getpid()) + "." +
         std::to_string(++counter);
}

// Spins (in real time, briefly) until `n` threads of any process wait on the event.
void AwaitWaiters(const NamedEvent& event, unsigned n) {
  while (event.waiters() < n) std::this_thread::yield();
}

TEST(NamedEvent, AutoResetReleasesOneWaitThenResets) {
  ManualClock clock;
  auto event = NamedEvent::Create(UniqueName("auto"), false, false);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kTimeout);
  event->Set();
  event->Set();  // a second Set on a set event changes nothing
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kSignaled);
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kTimeout);
}

TEST(NamedEvent, ManualResetStaysSetUntilReset) {
  ManualClock clock;
  auto event = NamedEvent::Create(UniqueName("manual"), true, true);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kSignaled);
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kSignaled);
  event->Reset();
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kTimeout);
}

TEST(NamedEvent, CreateOfAnExistingNameOpensItAndKeepsItsMode) {
  ManualClock clock;
  const std::string name = UniqueName("twice");
  WinError error = -1;
  auto first = NamedEvent::Create(name, false, false, &error);
  ASSERT_TRUE(first);
  EXPECT_EQ(error, kErrorSuccess);
  auto second = NamedEvent::Create(name, true, true, &error);
  ASSERT_TRUE(second);
  EXPECT_EQ(error, kErrorAlreadyExists);
  EXPECT_FALSE(second->manual_reset());
  EXPECT_EQ(second->Wait(Millis(0), clock), WaitResult::kTimeout);  // initial state ignored
  second->Set();
  EXPECT_EQ(first->Wait(Millis(0), clock), WaitResult::kSignaled);
}

TEST(NamedEvent, LivesWhileAnyHandleIsOpen) {
  const std::string name = UniqueName("life");
  WinError error = kErrorSuccess;
  EXPECT_FALSE(NamedEvent::Open(name, &error));
  EXPECT_EQ(error, kErrorFileNotFound);

  auto created = NamedEvent::Create(name, false, false);
  ASSERT_TRUE(created);
  const std::string path = created->path();
  auto opened = NamedEvent::Open(name);
  ASSERT_TRUE(opened);
  created.reset();
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  opened.reset();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(NamedEvent::Open(name, &error));
  EXPECT_EQ(error, kErrorFileNotFound);
}

TEST(NamedEvent, FileIsOwnerOnlyAndNamesCannotLeaveTheDirectory) {
  for (const std::string tail : {"plain", "../../etc/passwd", "a/b\\c d", ".."}) {
    SCOPED_TRACE(tail);
    auto event = NamedEvent::Create(UniqueName("") + tail, false, false);
    ASSERT_TRUE(event);
    const std::string& path = event->path();
    EXPECT_EQ(path.rfind('/'), std::string("/dev/shm").size());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Escaping keeps names apart that a plain replacement would merge.
  EXPECT_NE(NamedEventPath("a/b"), NamedEventPath("a_b"));
  EXPECT_EQ(NamedEventPath(""), "");
  EXPECT_EQ(NamedEventPath(std::string(300, 'x')), "");
  WinError error = kErrorSuccess;
  EXPECT_FALSE(NamedEvent::Create("", false, false, &error));
  EXPECT_EQ(error, kErrorInvalidParameter);
}

// A manual clock that counts how often its time is read: a waiter that has read the time
// twice since the clock moved has seen the new time and gone on waiting.
class ReadCountingClock final : public Clock {
 public:
  Millis Now() const override {
    ++reads_;
    return clock_.Now();
  }
  void Sleep(Millis d) override { clock_.Sleep(d); }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
               const std::function<bool()>& ready) override {
    return clock_.WaitFor(lock, cv, timeout, ready);
  }
  TimerId StartTimer(Millis period, bool repeating, Callback callback) override {
    return clock_.StartTimer(period, repeating, std::move(callback));
  }
  void CancelTimer(TimerId id) override { clock_.CancelTimer(id); }
  void Advance(Millis d) { clock_.Advance(d); }
  int reads() const { return reads_; }

 private:
  ManualClock clock_;
  mutable std::atomic<int> reads_{0};
};

TEST(NamedEvent, TimedWaitEndsOnTheClockNotInRealTime) {
  ReadCountingClock clock;
  auto event = NamedEvent::Create(UniqueName("timeout"), false, false);
  ASSERT_TRUE(event);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = static_cast<int>(event->Wait(Millis(5000), clock)); });
  AwaitWaiters(*event, 1);
  clock.Advance(Millis(4999));
  // The waiter has looked at 4999 and waits on (an early end would stop its reading).
  const int seen = clock.reads();
  while (clock.reads() < seen + 2 && result.load() == -1) std::this_thread::yield();
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(event->waiters(), 1u);
  clock.Advance(Millis(1));
  waiter.join();
  EXPECT_EQ(result.load(), static_cast<int>(WaitResult::kTimeout));
}

TEST(NamedEvent, AWakeToLookAtTheClockReleasesNobody) {
  ReadCountingClock clock;
  const std::string name = UniqueName("look");
  auto event = NamedEvent::Create(name, false, false);
  auto other = NamedEvent::Open(name);
  ASSERT_TRUE(event && other);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = static_cast<int>(event->Wait(Millis(5000), clock)); });
  AwaitWaiters(*event, 1);
  ASSERT_TRUE(other->WakeToLookAtClock());
  const int seen = clock.reads();
  while (clock.reads() < seen + 2 && result.load() == -1) std::this_thread::yield();
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(event->waiters(), 1u);
  clock.Advance(Millis(5000));
  ASSERT_TRUE(other->WakeToLookAtClock());
  waiter.join();
  EXPECT_EQ(result.load(), static_cast<int>(WaitResult::kTimeout));
}

TEST(NamedEvent, SystemClockWaitTimesOut) {
  SystemClock clock;
  auto event = NamedEvent::Create(UniqueName("system"), false, false);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Wait(Millis(1), clock), WaitResult::kTimeout);
}

struct PulseCase {
  bool manual_reset;
  unsigned waiters;
  unsigned released;
};

class NamedEventPulse : public ::testing::TestWithParam<PulseCase> {};

// Pulse releases the waiters of that moment (one when auto-reset), never a later one,
// and leaves the event reset.
TEST_P(NamedEventPulse, ReleasesOnlyTheWaitersOfThatMoment) {
  const PulseCase c = GetParam();
  ManualClock clock;
  auto event = NamedEvent::Create(UniqueName("pulse"), c.manual_reset, false);
  ASSERT_TRUE(event);
  event->Pulse();  // nobody waits: nothing happens
  std::atomic<unsigned> released{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < c.waiters; ++i) {
    threads.emplace_back([&] {
      if (event->Wait(NamedEvent::kInfinite, clock) == WaitResult::kSignaled) ++released;
    });
  }
  AwaitWaiters(*event, c.waiters);
  event->Pulse();
  while (released < c.released) std::this_thread::yield();
  EXPECT_EQ(event->waiters(), c.waiters - c.released);
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kTimeout);
  // The rest go with one Set each.
  while (released < c.waiters) {
    const unsigned before = released;
    event->Set();
    while (released == before) std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
}

INSTANTIATE_TEST_SUITE_P(Modes, NamedEventPulse,
                         ::testing::Values(PulseCase{false, 1, 1}, PulseCase{false, 3, 1},
                                           PulseCase{true, 3, 3}));

// Waits for the child and says whether it exited with status 0.
bool ChildSucceeded(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(NamedEvent, AnotherProcessSetsIt) {
  SystemClock clock;
  const std::string name = UniqueName("fork-set");
  auto event = NamedEvent::Create(name, false, false);
  ASSERT_TRUE(event);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto child = NamedEvent::Open(name);
    _exit(child && child->Set() ? 0 : 1);
  }
  EXPECT_EQ(event->Wait(Millis(10'000), clock), WaitResult::kSignaled);
  EXPECT_TRUE(ChildSucceeded(pid));
}

TEST(NamedEvent, AnotherProcessWaitsForIt) {
  const std::string name = UniqueName("fork-wait");
  auto event = NamedEvent::Create(name, false, false);
  ASSERT_TRUE(event);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);  // a broken event must not hang the run
    ManualClock child_clock;
    auto child = NamedEvent::Open(name);
    _exit(child && child->Wait(NamedEvent::kInfinite, child_clock) == WaitResult::kSignaled ? 0
                                                                                            : 1);
  }
  AwaitWaiters(*event, 1);  // the count lives in the shared state
  event->Set();
  EXPECT_TRUE(ChildSucceeded(pid));
  ManualClock clock;
  EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kTimeout);  // the child took it
}

// Windows closes the handles of a process that ends; an event it alone held goes with it.
TEST(NamedEvent, AnEventLeftByAnEndedProcessIsGone) {
  const std::string name = UniqueName("left");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto child = NamedEvent::Create(name, false, true);
    (void)child.release();  // ends without closing it
    _exit(0);
  }
  ASSERT_TRUE(ChildSucceeded(pid));
  WinError error = kErrorSuccess;
  EXPECT_FALSE(NamedEvent::Open(name, &error));
  EXPECT_EQ(error, kErrorFileNotFound);
  auto fresh = NamedEvent::Create(name, false, false, &error);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(error, kErrorSuccess);
  ManualClock clock;
  EXPECT_EQ(fresh->Wait(Millis(0), clock), WaitResult::kTimeout);
}

// A process that ends while it makes an event leaves no file of it behind, and what an
// older one left there (a private name of a process that is gone) goes with the next start.
TEST(NamedEvent, APartlyMadeEventLeavesNothingBehind) {
  const std::string name = UniqueName("half");
  const std::string path = NamedEventPath(name);
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_TRUE(ChildSucceeded(gone));
  const std::string left = path + "~" + std::to_string(gone) + ".0";
  const std::string ours = path + "~" + std::to_string(getpid()) + ".999";
  for (const std::string& file : {left, ours}) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << file;
    ::close(fd);
  }

  auto event = NamedEvent::Create(name, false, false);
  ASSERT_TRUE(event);
  struct stat st {};
  EXPECT_NE(::stat(left.c_str(), &st), 0) << "left by a process that is gone";
  EXPECT_EQ(::stat(ours.c_str(), &st), 0) << "a running process's is its own";
  ::unlink(ours.c_str());

  // Nothing but the event itself carries its name.
  const std::string base = path.substr(path.rfind('/') + 1);
  int files = 0;
  for (DIR* dir = ::opendir("/dev/shm"); dir != nullptr;) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ::closedir(dir);
      break;
    }
    if (std::string(entry->d_name).rfind(base, 0) == 0) ++files;
  }
  EXPECT_EQ(files, 1);
}

// In a folder of the caller's, whatever holds the name and is not an event of this user
// is refused when opened and replaced when created; what a link points to is never touched.
TEST(NamedEvent, WhatHoldsTheNameInAFolderIsReplaced) {
  char pattern[] = "/tmp/tovix-event-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string target = dir + "/target";
  const std::string path = dir + "/ev";
  const struct {
    const char* what;
    std::function<bool()> plant;
  } cases[] = {
      {"a link", [&] { return symlink(target.c_str(), path.c_str()) == 0; }},
      {"a fifo", [&] { return mkfifo(path.c_str(), 0600) == 0; }},
      {"a file open to others",
       [&] {
         const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
         const bool ok = fd >= 0 && ftruncate(fd, 4096) == 0 && fchmod(fd, 0666) == 0;
         ::close(fd);
         return ok;
       }},
      {"a file of ours that is no event",
       [&] {
         const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
         const bool ok = fd >= 0 && ::write(fd, "not an event", 12) == 12;
         ::close(fd);
         return ok;
       }},
  };
  ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    {
      const int fd = ::open(target.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
      ASSERT_EQ(::write(fd, "precious", 8), 8);
      ::close(fd);
    }
    ASSERT_TRUE(c.plant());
    WinError error = kErrorSuccess;
    EXPECT_EQ(NamedEvent::OpenAt(path, &error), nullptr);
    EXPECT_EQ(error, kErrorAccessDenied);
    auto event = NamedEvent::CreateAt(path, false, false, &error);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(error, kErrorSuccess) << "a new one, not the planted";
    auto opened = NamedEvent::OpenAt(path);
    ASSERT_NE(opened, nullptr);
    opened->Set();
    EXPECT_EQ(event->Wait(Millis(0), clock), WaitResult::kSignaled);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 8) << "the link's target is untouched";
  }
  ::unlink(path.c_str());
  ::unlink(target.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace tovix::platform
