/*
 * Claims a per-user name by taking an exclusive lock on a file, and holds it for as long as the
 * descriptor stays open.
 */
#include "appcore/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime_dir.h"

namespace tovix::app {

NamedMutex::Result NamedMutex::Acquire(const std::string& name,
                                       std::unique_ptr<NamedMutex>* mutex) {
  const std::string dir = platform::UserRuntimeDirectory(true);
  if (dir.empty()) return Result::kFailed;
  const std::string path = dir + "/" + name + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kFailed;
  // The lock decides, not the file's existence, so a leftover file does no harm. LOCK_NB returns
  // at once instead of waiting for the holder.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::kExists : Result::kFailed;
  }
  mutex->reset(new NamedMutex(fd));
  return Result::kCreated;
}

NamedMutex::~NamedMutex() {
  ::close(fd_);
}

}  // namespace tovix::app
