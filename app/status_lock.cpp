/*
 * Keeps the lock as bookkeeping: `mutex_` guards the reader list and the owner's depth, and is
 * held only while they are read or changed, not for as long as a caller has the lock.
 */
#include "app/status_lock.h"

#include <algorithm>

namespace tovix::app {

StatusLock::Reader* StatusLock::FindReader(std::thread::id id) {
  auto it = std::find_if(readers_.begin(), readers_.end(),
                         [&](const Reader& r) { return r.thread == id; });
  // Points into the vector, so it is valid only until an entry is added or erased.
  return it == readers_.end() ? nullptr : &*it;
}

int StatusLock::OtherReaders(std::thread::id id) const {
  return static_cast<int>(std::count_if(readers_.begin(), readers_.end(),
                                        [&](const Reader& r) { return r.thread != id; }));
}

void StatusLock::LockShared() {
  std::unique_lock lock(mutex_);
  const auto me = std::this_thread::get_id();
  if (Reader* r = FindReader(me)) {
    ++r->depth;
    return;
  }
  // The exclusive holder may read too; anyone else waits for it to finish.
  if (!OwnedByMe()) released_.wait(lock, [&] { return owner_depth_ == 0; });
  readers_.push_back({me, 1});
}

void StatusLock::UnlockShared() {
  std::lock_guard lock(mutex_);
  Reader* r = FindReader(std::this_thread::get_id());
  if (r == nullptr) return;
  // Two nested shared locks take the depth 2, 1, 0; only at 0 does the entry go.
  if (--r->depth == 0) {
    readers_.erase(readers_.begin() + (r - readers_.data()));
    released_.notify_all();
  }
}

void StatusLock::LockExclusive() {
  std::unique_lock lock(mutex_);
  const auto me = std::this_thread::get_id();
  if (OwnedByMe()) {
    ++owner_depth_;
    return;
  }
  // The caller's own shared hold is not counted: with readers A and B, A waits only for B.
  released_.wait(lock, [&] { return owner_depth_ == 0 && OtherReaders(me) == 0; });
  owner_ = me;
  owner_depth_ = 1;
}

void StatusLock::UnlockExclusive() {
  std::lock_guard lock(mutex_);
  if (!OwnedByMe()) return;
  if (--owner_depth_ == 0) {
    owner_ = {};
    // Wakes all, since several waiting readers may enter together.
    released_.notify_all();
  }
}

}  // namespace tovix::app
