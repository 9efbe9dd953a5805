/*
 * Checks who may hold a StatusLock together, using real threads. The holder may take it again in
 * either mode, readers share it, and a writer and a reader on different threads keep each other
 * out. The std::async tasks are the other threads, and wait_for tells a task that got the lock
 * from one still blocked.
 */
#include "app/status_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tovix::app {
namespace {

using namespace std::chrono_literals;

TEST(StatusLock, HolderMayTakeItAgainInEitherMode) {
  StatusLock lock;
  {
    ExclusiveStatus outer(lock);
    SharedStatus read(lock);
    ExclusiveStatus again(lock);
  }
  {
    SharedStatus outer(lock);
    SharedStatus again(lock);
    ExclusiveStatus upgrade(lock);  // the only reader may write
  }
  // Free again: another thread gets it at once.
  auto other = std::async(std::launch::async, [&] { ExclusiveStatus e(lock); });
  EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
}

TEST(StatusLock, ReadersShareAndWritersWait) {
  StatusLock lock;
  lock.LockShared();
  auto reader = std::async(std::launch::async, [&] { SharedStatus s(lock); });
  EXPECT_EQ(reader.wait_for(5s), std::future_status::ready) << "two readers at once";

  std::atomic<bool> written{false};
  auto writer = std::async(std::launch::async, [&] {
    ExclusiveStatus e(lock);
    written = true;
  });
  // A timeout is the success here: the writer is still blocked. The lock must be released
  // afterwards, because the future of std::async waits for its task when destroyed.
  EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout);
  EXPECT_FALSE(written);
  lock.UnlockShared();
  EXPECT_EQ(writer.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(written);
}

TEST(StatusLock, WriterKeepsReadersOut) {
  StatusLock lock;
  lock.LockExclusive();
  auto reader = std::async(std::launch::async, [&] { SharedStatus s(lock); });
  EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
  lock.UnlockExclusive();
  EXPECT_EQ(reader.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace tovix::app
