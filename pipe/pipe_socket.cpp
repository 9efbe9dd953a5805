#include "pipe/pipe_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pipe/pipe_status.h"

namespace tovix::pipe {

namespace {

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The whole lock file; the locks are open-file locks, so that the threads of one process
// and the processes of a test see each other's.
flock WholeFile(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// recv's result for a look at the next byte without taking it or waiting: 1 when one is
// there, 0 at the end of the stream, -1 with errno otherwise.
ssize_t PeekByte(int fd) {
  char byte;
  ssize_t n;
  do {
    n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

// A queued client that closed before writing anything: taking it would let the clients
// queued behind it go for nothing.
bool LeftWithoutRequest(int fd) {
  const ssize_t n = PeekByte(fd);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Connections the socket itself queues before the server takes them.
constexpr int kBacklog = 64;

bool HasData(int fd) {
  return PeekByte(fd) > 0;
}

}  // namespace

bool PeerIsTrusted(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return false;
  return peer.uid == geteuid() || peer.uid == 0;
}

bool PeerHungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool PipeInstance::Create(const PipeNames& names, std::string* error) {
  Close();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Close();
    return false;
  };
  if (names.PrepareDirectory(error).empty()) return false;
  socket_path_ = names.SocketPath();
  sockaddr_un address;
  if (!SocketAddress(socket_path_, address)) return fail(socket_path_ + ": path too long");

  lock_fd_ = open(names.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return fail(names.LockPath() + ": " + std::strerror(errno));
  flock lock = WholeFile(F_WRLCK);
  if (fcntl(lock_fd_, F_OFD_SETLK, &lock) != 0)
    return fail(socket_path_ + ": another server has this pipe");
  locked_ = true;
  if (!Listen()) return fail(socket_path_ + ": " + std::strerror(errno));
  return true;
}

bool PipeInstance::Listen() {
  sockaddr_un address;
  if (!SocketAddress(socket_path_, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Whatever holds the name is ours to replace: the lock says no other server uses it.
  unlink(socket_path_.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(socket_path_.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  listen_fd_ = fd;
  return true;
}

void PipeInstance::Disconnect() {
  if (client_fd_ >= 0) close(client_fd_);
  client_fd_ = -1;
  client_since_.reset();
}

void PipeInstance::Close() {
  // The name goes first, the clients last: a client that is hung up on, or refused, by a
  // server still holding its lock finds the socket gone and knows the server is ending
  // (ServerEnding), not busy. Only the lock holder removes the socket: the name may be
  // another server's otherwise.
  if (locked_) unlink(socket_path_.c_str());
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
  }
  locked_ = false;
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
  Disconnect();
  for (const Queued& w : waiting_) close(w.fd);
  waiting_.clear();
}

void PipeInstance::Tidy(platform::Millis now, platform::Millis limit) {
  while (listen_fd_ >= 0 && waiting_.size() < kMaxWaiting) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (!PeerIsTrusted(fd) || LeftWithoutRequest(fd)) {
      close(fd);
      continue;
    }
    waiting_.push_back({fd, now});
  }
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const bool silent = now - it->since >= limit && !HasData(it->fd);
    if (silent || LeftWithoutRequest(it->fd)) {
      close(it->fd);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  if (client_since_ &&
      (PeerHungUp(client_fd_) || (now - *client_since_ >= limit && !HasData(client_fd_))))
    Disconnect();
}

bool PipeInstance::TakeClient() {
  if (client_fd_ >= 0) return false;
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (!HasData(it->fd)) continue;
    client_fd_ = it->fd;
    waiting_.erase(it);
    return true;
  }
  return false;
}

std::optional<platform::Millis> PipeInstance::NextLimit(platform::Millis limit) const {
  std::optional<platform::Millis> next;
  if (client_since_) next = *client_since_ + limit;
  for (const Queued& w : waiting_)
    if (!next || w.since + limit < *next) next = w.since + limit;
  return next;
}

PipeInstance::ReadResult PipeInstance::Read(std::string& text) {
  if (client_fd_ < 0) return ReadResult::kNothing;
  char buffer[kPipeBuffer] = {};
  ssize_t n;
  do {
    n = recv(client_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0)
    return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::kNothing : ReadResult::kGone;
  if (n == 0) return ReadResult::kGone;
  text.assign(buffer, strnlen(buffer, static_cast<std::size_t>(n)));
  return ReadResult::kData;
}

bool PipeInstance::Write(std::string_view reply) {
  if (client_fd_ < 0) return false;
  const ssize_t n = send(client_fd_, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(reply.size());
}

bool PipeInstance::ClientGone() const {
  return client_fd_ >= 0 && PeerHungUp(client_fd_);
}

ConnectResult ConnectToPipe(const PipeNames& names, int& fd) {
  fd = -1;
  const std::string directory = names.Directory();
  if (directory.empty()) return ConnectResult::kNotRunning;
  // The reply event is made beside the socket: only in a folder nobody else can write to.
  struct stat st {};
  if (lstat(directory.c_str(), &st) != 0) return ConnectResult::kNotRunning;
  if (!platform::IsPrivateDirectory(directory)) return ConnectResult::kUntrusted;
  sockaddr_un address;
  if (!SocketAddress(names.SocketPath(), address)) return ConnectResult::kFailed;
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return ConnectResult::kFailed;
  ConnectResult result = ConnectResult::kConnected;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    if (e == EAGAIN) {
      result = ConnectResult::kBusy;  // the socket's queue is full
    } else if (e == ENOENT || e == ECONNREFUSED) {
      result = ServerPresent(names) ? ConnectResult::kBusy : ConnectResult::kNotRunning;
    } else {
      result = ConnectResult::kFailed;
    }
  } else if (!PeerIsTrusted(fd)) {
    result = ConnectResult::kUntrusted;
  }
  if (result != ConnectResult::kConnected) {
    close(fd);
    fd = -1;
  }
  return result;
}

bool ServerEnding(const PipeNames& names) {
  struct stat st {};
  return lstat(names.SocketPath().c_str(), &st) != 0 && errno == ENOENT && ServerPresent(names);
}

bool ServerPresent(const PipeNames& names) {
  const int fd = open(names.LockPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  flock lock = WholeFile(F_WRLCK);
  const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace tovix::pipe
