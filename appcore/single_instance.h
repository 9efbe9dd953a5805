// One instance per user: the named mutex "WAVORIN-ZENDOR" as a real lock, a file in the
// user's private runtime folder (platform/runtime_dir.h) held with flock. The lock goes with the
// process, so a crashed instance never blocks the next start.
#pragma once

#include <memory>
#include <string>

namespace tovix::app {

class NamedMutex {
 public:
  enum class Result { kCreated, kExists, kFailed };

  // OpenMutex, then CreateMutex, as one step: kCreated with `mutex` holding the lock
  // until it is destroyed, or kExists when another process holds it.
  static Result Acquire(const std::string& name, std::unique_ptr<NamedMutex>* mutex);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tovix::app
