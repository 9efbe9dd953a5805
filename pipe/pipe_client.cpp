#include "pipe/pipe_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pipe/pipe_socket.h"
#include "platform/named_event.h"

namespace tovix::pipe {

namespace {

constexpr platform::Millis kLookAtSocket{50};
constexpr platform::Millis kLookAtEndingServer{5};
// A server whose queue is full is tried again, this long at most (within the time-out).
constexpr platform::Millis kBusyRetries{10000};
constexpr platform::Millis kFirstRetry{2};
constexpr platform::Millis kLastRetry{50};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Everything the server wrote before it signalled: it is all in the socket by now.
std::string ReadAvailable(int fd) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return reply;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
}

// What a failed exchange means once the server's state is known: a server that is ending
// (see ServerEnding) is waited for, up to `deadline`; once it has gone there is no
// manager, which is what the caller's next request would find.
ClientError Settle(const PipeNames& names, ClientError while_present, platform::Millis deadline,
                   platform::Clock& clock) {
  for (;;) {
    if (!ServerPresent(names)) return ClientError::kNotRunning;
    if (!ServerEnding(names) || clock.Now() >= deadline) return while_present;
    clock.Sleep(kLookAtEndingServer);
  }
}

}  // namespace

ClientResult SendRequest(const PipeNames& names, std::string_view request, platform::Millis timeout,
                         platform::Clock& clock) {
  const platform::Millis deadline = clock.Now() + timeout;
  const platform::Millis busy_until = clock.Now() + std::min(timeout, kBusyRetries);
  int raw = -1;
  for (platform::Millis pause = kFirstRetry;; pause = std::min(pause * 2, kLastRetry)) {
    const ConnectResult connected = ConnectToPipe(names, raw);
    if (connected == ConnectResult::kConnected) break;
    switch (connected) {
      case ConnectResult::kNotRunning:
        return {ClientError::kNotRunning, {}};
      case ConnectResult::kUntrusted:
        return {ClientError::kUntrusted, {}};
      case ConnectResult::kFailed:
        return {ClientError::kFailed, {}};
      default:
        break;
    }
    // The queue may be full of clients that left without a word: the idle server sleeps
    // until signalled, so wake it to clear them, and try again a little later.
    if (auto requested = platform::NamedEvent::OpenAt(names.RequestEvent())) requested->Set();
    if (clock.Now() >= busy_until) return {Settle(names, ClientError::kBusy, deadline, clock), {}};
    clock.Sleep(pause);
  }
  const Fd pipe(raw);
  auto acknowledge = platform::NamedEvent::CreateAt(names.ReplyEvent(), false, false);
  if (!acknowledge) return {ClientError::kFailed, {}};
  const ssize_t written = send(pipe.get(), request.data(), request.size(), MSG_NOSIGNAL);
  if (written != static_cast<ssize_t>(request.size())) {
    // Hung up on before the request was in: the server took a client queued before this
    // one and let this connection go, as it does whenever the pipe is held.
    const bool let_go = written < 0 && (errno == EPIPE || errno == ECONNRESET);
    return {Settle(names, let_go ? ClientError::kBusy : ClientError::kFailed, deadline, clock), {}};
  }
  auto requested = platform::NamedEvent::OpenAt(names.RequestEvent());
  if (!requested) return {Settle(names, ClientError::kNotRunning, deadline, clock), {}};
  requested->Set();
  for (;;) {
    const platform::Millis left = deadline - clock.Now();
    const auto woken = acknowledge->Wait(std::min(left, kLookAtSocket), clock);
    if (woken == platform::NamedEvent::WaitResult::kSignaled) {
      // "ev_wl_cln" is one event for every client of this pipe: a wake-up with nothing to
      // read was meant for another one (a client the server took before this one, whose
      // reply it has just written). The server writes before it signals, so a reply of
      // this connection is readable by now.
      std::string reply = ReadAvailable(pipe.get());
      if (!reply.empty()) return {ClientError::kNone, std::move(reply)};
      if (PeerHungUp(pipe.get())) return {Settle(names, ClientError::kBusy, deadline, clock), {}};
      if (left <= platform::Millis(0)) return {ClientError::kTimeout, {}};
      continue;
    }
    if (woken == platform::NamedEvent::WaitResult::kFailed)
      return {Settle(names, ClientError::kFailed, deadline, clock), {}};
    // Each signal wakes one of the clients that wait: this one's reply may be there with
    // the wake-up gone to another.
    if (std::string reply = ReadAvailable(pipe.get()); !reply.empty())
      return {ClientError::kNone, std::move(reply)};
    // A server that let this connection go unanswered (or ended) is not waited for.
    if (PeerHungUp(pipe.get())) return {Settle(names, ClientError::kBusy, deadline, clock), {}};
    if (left <= platform::Millis(0)) return {ClientError::kTimeout, {}};
  }
}

bool ReplyStatus(std::string_view reply, std::int64_t& status) {
  if (reply.size() < 10) return false;
  std::string_view field = reply.substr(0, 10);
  const std::size_t digits = field.find_first_not_of(' ');
  if (digits == std::string_view::npos) return false;
  field.remove_prefix(digits);
  bool negative = false;
  if (field.front() == '-') {
    negative = true;
    field.remove_prefix(1);
  }
  if (field.empty()) return false;
  std::int64_t number = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  status = negative ? -number : number;
  return true;
}

}  // namespace tovix::pipe
