#include "platform/named_event.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace tovix::platform {

namespace {

constexpr const char* kDirectory = "/dev/shm";
constexpr std::uint32_t kMagic = 0x544E5645;  // "EVNT", and the layout below
constexpr std::size_t kMaxFileName = 200;     // leaves room for the private name while creating
constexpr Millis kPollSlice{2};
constexpr int kAttempts = 100;

std::atomic<unsigned> g_private_names{0};

WinError ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case ELOOP:
      return kErrorAccessDenied;
    default:
      return kErrorNoSystemResources;
  }
}

void Report(WinError* error, WinError value) {
  if (error) *error = value;
}

timespec MonotonicAfter(Millis delay) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = delay.count();
  now.tv_sec += static_cast<time_t>(ms / 1000);
  now.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
  if (now.tv_nsec >= 1'000'000'000L) {
    now.tv_sec += 1;
    now.tv_nsec -= 1'000'000'000L;
  }
  return now;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Private names "<path>~<pid>.<n>" of processes that no longer run: events that a
// process was making when it ended.
void RemoveLeftOvers(const std::string& path) {
  const std::string prefix = path.substr(path.rfind('/') + 1) + "~";
  const std::string directory = DirectoryOf(path);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      unlink((directory + "/" + name).c_str());
  }
  closedir(dir);
}

}  // namespace

// The event's state as every process maps it.
//
// Its life follows the file locks of the handles: every handle holds a shared lock on the
// file, which the kernel drops when a process ends, so an event outlives no process that
// forgot to close it. Whoever finds that nobody else holds the file (the last Close, or an
// open that finds a left-over) marks it dead and removes it before letting go; an open
// that was waiting for its lock then sees the mark and looks again.
struct NamedEvent::Shared {
  std::uint32_t magic;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool dead;
  bool manual_reset;
  bool signalled;
  std::uint32_t waiters;
  // Pulse releases only the waiters that were there: each waiter notes the generation it
  // came in under, and a pulse hands `pulse_tokens` to waiters older than its generation.
  std::uint64_t generation;
  std::uint64_t pulse_generation;
  std::uint32_t pulse_tokens;
};

namespace {

// A process that died holding the lock leaves the event in a consistent state (every
// change under it is a single store), so the lock is simply taken over.
bool Lock(pthread_mutex_t* mutex) {
  const int rc = pthread_mutex_lock(mutex);
  if (rc == EOWNERDEAD) return pthread_mutex_consistent(mutex) == 0;
  return rc == 0;
}

}  // namespace

std::string NamedEventPath(std::string_view name) {
  if (name.empty()) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string file = "tovix-" + std::to_string(geteuid()) + "-";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                       u == '.' || u == '_' || u == '-';
    if (plain) {
      file += c;
    } else {
      file += '%';
      file += kHex[u >> 4];
      file += kHex[u & 0x0F];
    }
  }
  if (file.size() > kMaxFileName) return {};
  return std::string(kDirectory) + "/" + file;
}

bool NamedEvent::InitShared(Shared* s, bool manual_reset, bool initial_state) {
  pthread_mutexattr_t mattr;
  pthread_mutexattr_init(&mattr);
  pthread_mutexattr_setpshared(&mattr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&mattr, PTHREAD_MUTEX_ROBUST);
  const int m = pthread_mutex_init(&s->mutex, &mattr);
  pthread_mutexattr_destroy(&mattr);
  if (m != 0) return false;

  pthread_condattr_t cattr;
  pthread_condattr_init(&cattr);
  pthread_condattr_setpshared(&cattr, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
  const int c = pthread_cond_init(&s->cond, &cattr);
  pthread_condattr_destroy(&cattr);
  if (c != 0) {
    pthread_mutex_destroy(&s->mutex);
    return false;
  }
  s->dead = false;
  s->manual_reset = manual_reset;
  s->signalled = initial_state;
  s->waiters = 0;
  s->generation = 0;
  s->pulse_generation = 0;
  s->pulse_tokens = 0;
  s->magic = kMagic;
  return true;
}

NamedEvent::NamedEvent(Shared* shared, int fd, std::string path)
    : shared_(shared), fd_(fd), path_(std::move(path)) {}

NamedEvent::~NamedEvent() {
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) Retire(shared_, fd_, path_);
  munmap(shared_, sizeof(Shared));
  close(fd_);  // drops the file lock
}

void NamedEvent::Retire(Shared* shared, int fd, const std::string& path) {
  if (Lock(&shared->mutex)) {
    shared->dead = true;
    pthread_mutex_unlock(&shared->mutex);
  }
  // Only our own file: the name may already belong to a new event.
  struct stat mine {
  }, named{};
  if (fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
      mine.st_dev == named.st_dev)
    unlink(path.c_str());
}

std::unique_ptr<NamedEvent> NamedEvent::OpenPath(const std::string& path, WinError* error,
                                                 bool* foreign) {
  if (foreign) *foreign = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Never blocks on a fifo planted under the name; a link is refused.
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      Report(error, ErrorFromErrno(errno));
      if (foreign) *foreign = errno == EACCES || errno == EPERM || errno == ELOOP;
      return nullptr;
    }
    struct stat st {};
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                      (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(sizeof(Shared));
    void* map = ours ? mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    auto* shared = static_cast<Shared*>(map);
    if (map == MAP_FAILED || shared->magic != kMagic) {
      if (map != MAP_FAILED) munmap(map, sizeof(Shared));
      close(fd);
      Report(error, kErrorAccessDenied);
      if (foreign) *foreign = true;
      return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: a process ended without closing it. Gone, as it would be.
      Retire(shared, fd, path);
      munmap(map, sizeof(Shared));
      close(fd);
      Report(error, kErrorFileNotFound);
      return nullptr;
    }
    bool dead = flock(fd, LOCK_SH) != 0;
    if (!dead && Lock(&shared->mutex)) {
      dead = shared->dead;
      pthread_mutex_unlock(&shared->mutex);
    }
    if (dead) {
      munmap(map, sizeof(Shared));
      close(fd);
      continue;
    }
    Report(error, kErrorSuccess);
    return std::unique_ptr<NamedEvent>(new NamedEvent(shared, fd, path));
  }
  Report(error, kErrorNoSystemResources);
  return nullptr;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name, WinError* error) {
  const std::string path = NamedEventPath(name);
  if (path.empty()) {
    Report(error, kErrorInvalidParameter);
    return nullptr;
  }
  return OpenPath(path, error);
}

std::unique_ptr<NamedEvent> NamedEvent::OpenAt(const std::string& path, WinError* error) {
  if (path.empty() || path[0] != '/') {
    Report(error, kErrorInvalidParameter);
    return nullptr;
  }
  return OpenPath(path, error);
}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, bool manual_reset,
                                               bool initial_state, WinError* error) {
  const std::string path = NamedEventPath(name);
  if (path.empty()) {
    Report(error, kErrorInvalidParameter);
    return nullptr;
  }
  return CreateAt(path, manual_reset, initial_state, error);
}

std::unique_ptr<NamedEvent> NamedEvent::CreateAt(const std::string& path, bool manual_reset,
                                                 bool initial_state, WinError* error) {
  if (path.empty() || path[0] != '/') {
    Report(error, kErrorInvalidParameter);
    return nullptr;
  }
  const std::string directory = DirectoryOf(path);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    WinError open_error = kErrorSuccess;
    bool foreign = false;
    if (auto existing = OpenPath(path, &open_error, &foreign)) {
      Report(error, kErrorAlreadyExists);
      return existing;
    }
    // Not an event of ours: removed where the folder lets us (a sticky folder keeps
    // another user's file), then made anew.
    if (foreign && unlink(path.c_str()) == 0) continue;
    if (open_error != kErrorFileNotFound) {
      Report(error, open_error);
      return nullptr;
    }
    // Made whole as a file without a name, which vanishes with the process should it end
    // half-way, then published with link(), which fails when another process published
    // first. Where the directory cannot hold such files it is made under a private name
    // ('~' never appears in an escaped name) that a later start removes if left behind.
    RemoveLeftOvers(path);
    std::string temp;
    int fd = open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {
      temp = path + "~" + std::to_string(getpid()) + "." +
             std::to_string(g_private_names.fetch_add(1));
      fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
      Report(error, ErrorFromErrno(errno));
      return nullptr;
    }
    void* map = MAP_FAILED;
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, sizeof(Shared)) == 0 && flock(fd, LOCK_SH) == 0)
      map = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    auto* shared = static_cast<Shared*>(map);
    if (map == MAP_FAILED || !InitShared(shared, manual_reset, initial_state)) {
      if (map != MAP_FAILED) munmap(map, sizeof(Shared));
      close(fd);
      if (!temp.empty()) unlink(temp.c_str());
      Report(error, kErrorNoSystemResources);
      return nullptr;
    }
    bool published = false;
    if (temp.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      published = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else {
      published = link(temp.c_str(), path.c_str()) == 0;
    }
    const int link_errno = errno;
    if (!temp.empty()) unlink(temp.c_str());
    if (published) {
      Report(error, kErrorSuccess);
      return std::unique_ptr<NamedEvent>(new NamedEvent(shared, fd, path));
    }
    pthread_cond_destroy(&shared->cond);
    pthread_mutex_destroy(&shared->mutex);
    munmap(map, sizeof(Shared));
    close(fd);
    if (link_errno != EEXIST) {
      Report(error, ErrorFromErrno(link_errno));
      return nullptr;
    }
  }
  Report(error, kErrorNoSystemResources);
  return nullptr;
}

bool NamedEvent::manual_reset() const {
  return shared_->manual_reset;
}

unsigned NamedEvent::waiters() const {
  if (!Lock(&shared_->mutex)) return 0;
  const unsigned n = shared_->waiters;
  pthread_mutex_unlock(&shared_->mutex);
  return n;
}

bool NamedEvent::Set() {
  if (!Lock(&shared_->mutex)) return false;
  shared_->signalled = true;
  // Every waiter looks again; with auto-reset the first one takes the signal.
  pthread_cond_broadcast(&shared_->cond);
  pthread_mutex_unlock(&shared_->mutex);
  return true;
}

bool NamedEvent::Reset() {
  if (!Lock(&shared_->mutex)) return false;
  shared_->signalled = false;
  pthread_mutex_unlock(&shared_->mutex);
  return true;
}

bool NamedEvent::Pulse() {
  if (!Lock(&shared_->mutex)) return false;
  if (shared_->waiters > 0) {
    shared_->pulse_generation = ++shared_->generation;
    shared_->pulse_tokens = shared_->manual_reset ? shared_->waiters : 1;
    pthread_cond_broadcast(&shared_->cond);
  }
  shared_->signalled = false;
  pthread_mutex_unlock(&shared_->mutex);
  return true;
}

bool NamedEvent::WakeToLookAtClock() {
  if (!Lock(&shared_->mutex)) return false;
  pthread_cond_broadcast(&shared_->cond);
  pthread_mutex_unlock(&shared_->mutex);
  return true;
}

NamedEvent::WaitResult NamedEvent::Wait(Millis timeout, Clock& clock) {
  // Anything beyond a few hundred million years is as good as no limit, and cannot overflow.
  const bool infinite = timeout >= Millis(std::numeric_limits<Millis::rep>::max() / 4);
  return WaitUntil(infinite ? Millis::max() : clock.Now() + timeout, clock);
}

NamedEvent::WaitResult NamedEvent::WaitUntil(Millis deadline, Clock& clock) {
  const bool system_clock = dynamic_cast<SystemClock*>(&clock) != nullptr;
  const bool infinite = deadline == Millis::max();

  Shared* s = shared_;
  if (!Lock(&s->mutex)) return WaitResult::kFailed;
  const std::uint64_t entry = s->generation;
  ++s->waiters;
  WaitResult result = WaitResult::kTimeout;
  for (;;) {
    if (s->signalled) {
      if (!s->manual_reset) s->signalled = false;
      result = WaitResult::kSignaled;
      break;
    }
    if (s->pulse_tokens > 0 && entry < s->pulse_generation) {
      --s->pulse_tokens;
      result = WaitResult::kSignaled;
      break;
    }
    int rc;
    if (infinite) {
      rc = pthread_cond_wait(&s->cond, &s->mutex);
    } else {
      const Millis left = deadline - clock.Now();
      if (left <= Millis(0)) break;
      const timespec until = MonotonicAfter(system_clock ? left : std::min(left, kPollSlice));
      rc = pthread_cond_timedwait(&s->cond, &s->mutex, &until);
    }
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&s->mutex);
    } else if (rc != 0 && rc != ETIMEDOUT) {
      result = WaitResult::kFailed;
      break;
    }
  }
  --s->waiters;
  pthread_mutex_unlock(&s->mutex);
  return result;
}

}  // namespace tovix::platform
