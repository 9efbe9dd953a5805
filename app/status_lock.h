// `StatusLock`: the shared/exclusive lock that the user-interface thread and the
// data-collection thread use for the link snapshots, the adapter identity and the
// adapter-present flag. Re-entrant for the thread that holds it, in either mode: a
// holder may take it again shared or exclusive (the latter only when no other thread
// holds it shared).
//
// Lock order: `SettingsLock` is never held while this lock is taken.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tovix::app {

class StatusLock {
 public:
  void LockShared();
  void UnlockShared();
  void LockExclusive();
  void UnlockExclusive();

 private:
  struct Reader {
    std::thread::id thread;
    int depth;
  };
  bool OwnedByMe() const { return owner_depth_ > 0 && owner_ == std::this_thread::get_id(); }
  Reader* FindReader(std::thread::id id);
  int OtherReaders(std::thread::id id) const;

  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  int owner_depth_ = 0;
  std::vector<Reader> readers_;  // few threads: a vector is quicker than a map
};

class SharedStatus {
 public:
  explicit SharedStatus(StatusLock& lock) : lock_(lock) { lock_.LockShared(); }
  ~SharedStatus() { lock_.UnlockShared(); }
  SharedStatus(const SharedStatus&) = delete;
  SharedStatus& operator=(const SharedStatus&) = delete;

 private:
  StatusLock& lock_;
};

class ExclusiveStatus {
 public:
  explicit ExclusiveStatus(StatusLock& lock) : lock_(lock) { lock_.LockExclusive(); }
  ~ExclusiveStatus() { lock_.UnlockExclusive(); }
  ExclusiveStatus(const ExclusiveStatus&) = delete;
  ExclusiveStatus& operator=(const ExclusiveStatus&) = delete;

 private:
  StatusLock& lock_;
};

}  // namespace tovix::app
