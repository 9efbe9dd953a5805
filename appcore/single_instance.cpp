#include "appcore/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovix::app {

namespace {

bool PrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

}  // namespace

std::string UserRuntimeDirectory() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
    base = std::string(xdg) + "/tovix";
  } else {
    base = "/tmp/tovix-" + std::to_string(::getuid());
  }
  return PrivateDirectory(base) ? base : std::string();
}

NamedMutex::Result NamedMutex::Acquire(const std::string& name,
                                       std::unique_ptr<NamedMutex>* mutex) {
  const std::string dir = UserRuntimeDirectory();
  if (dir.empty()) return Result::kFailed;
  const std::string path = dir + "/" + name + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kFailed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
