#include "app/window_finder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "platform/runtime_dir.h"

namespace tovix::app {

namespace {

// A plain local socket: QtNetwork would load its resolver and proxy code into every start
// for this one request.
constexpr char kRestoreRequest[] = "restore\n";
constexpr size_t kRequestSize = sizeof(kRestoreRequest) - 1;
constexpr int kTimeoutMs = 2000;

bool Address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

bool WaitFor(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready;
  do ready = ::poll(&entry, 1, kTimeoutMs);
  while (ready < 0 && errno == EINTR);
  return ready == 1 && (entry.revents & events) != 0;
}

// One asker: reads its request as it arrives, then hangs up. It deletes itself, so a
// caller that never writes costs only its descriptor until it goes.
class Asker : public QObject {
 public:
  Asker(int fd, const std::function<void()>& restore, QObject* parent)
      : QObject(parent), fd_(fd), restore_(restore), readable_(fd, QSocketNotifier::Read) {
    connect(&readable_, &QSocketNotifier::activated, this, [this] { Read(); });
  }
  ~Asker() override { ::close(fd_); }

 private:
  void Read() {
    char buffer[kRequestSize];
    const ssize_t got = ::recv(fd_, buffer, kRequestSize - received_.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got > 0) received_.append(buffer, static_cast<size_t>(got));
    if (got > 0 && received_.size() < kRequestSize) return;
    readable_.setEnabled(false);
    const bool asked = received_ == kRestoreRequest;
    deleteLater();
    if (asked && restore_) restore_();
  }

  int fd_;
  std::function<void()> restore_;
  QSocketNotifier readable_;
  std::string received_;
};

}  // namespace

std::string WindowBeacon::SocketPath(const QString& caption) {
  const std::string dir = platform::UserRuntimeDirectory(true);
  if (dir.empty()) return {};
  const QByteArray hash =
      QCryptographicHash::hash(caption.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return dir + "/window-" + hash.toStdString();
}

WindowBeacon::WindowBeacon(const QString& caption, std::function<void()> restore)
    : restore_(std::move(restore)), path_(SocketPath(caption)) {
  sockaddr_un address;
  if (!Address(path_, address)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Only the instance that holds the single-instance lock gets here, so a socket left
  // by a crashed one is stale.
  ::unlink(path_.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  listen_fd_ = fd;
  listening_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(listening_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
}

WindowBeacon::~WindowBeacon() {
  if (listen_fd_ < 0) return;
  listening_.reset();
  ::close(listen_fd_);
  ::unlink(path_.c_str());
}

void WindowBeacon::Accept() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    new Asker(fd, restore_, this);
  }
}

bool WindowBeacon::BringBack(const QString& caption) {
  sockaddr_un address;
  if (!Address(SocketPath(caption), address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
      (errno == EAGAIN && WaitFor(fd, POLLOUT))) {
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
        WaitFor(fd, POLLOUT)) {
      sent = ::send(fd, kRestoreRequest, kRequestSize, MSG_NOSIGNAL) ==
             static_cast<ssize_t>(kRequestSize);
    }
  }
  ::close(fd);
  return sent;
}

}  // namespace tovix::app
