// The pipe's two ends over a local stream socket.
//
// The server listens for as long as it runs: clients that come while one is served wait
// in a queue of their own, in their order of arrival, and the server takes the next one
// that has written its request once it is done with the last. A connection that writes
// nothing within a short limit is let go, so that none can hold the pipe by keeping still.
// A client of another user (root excepted) is refused on every connection, whatever the
// rights on the directory, and the client in turn trusts only a server of its own user or
// root. Reads and writes never wait: a request is in the socket before the client signals
// "ev_wl_srv", and a reply is at most a little more than one buffer.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "pipe/pipe_names.h"
#include "platform/clock.h"

namespace tovix::pipe {

// Whether the process at the other end of `fd` runs as the effective user or as root.
bool PeerIsTrusted(int fd);
// Whether the other end closed the connection (or it broke); never waits.
bool PeerHungUp(int fd);

class PipeInstance {
 public:
  // Connections the server keeps waiting beside the one it serves; more wait in the
  // socket's own queue, and beyond that a client is told "busy".
  static constexpr std::size_t kMaxWaiting = 64;

  PipeInstance() = default;
  ~PipeInstance() { Close(); }
  PipeInstance(const PipeInstance&) = delete;
  PipeInstance& operator=(const PipeInstance&) = delete;

  // Takes the lock beside the socket (one server per directory and name) and listens.
  bool Create(const PipeNames& names, std::string* error);
  // Disconnects everyone, stops listening, removes the socket and lets the lock go.
  void Close();

  // A client holds the pipe: its request is served, or it kept the pipe after its reply.
  bool Connected() const { return client_fd_ >= 0; }
  bool Waiting() const { return !waiting_.empty(); }

  // Takes the connections queued at the socket into the waiting queue, noting `now` as
  // their arrival; those of other users and those that already left are closed. Then lets
  // go of the waiting connections, and of a client kept after its reply, that left or
  // wrote nothing within `limit`.
  void Tidy(platform::Millis now, platform::Millis limit);
  // When no client holds the pipe, the first waiting connection that has written
  // something becomes the client; true when one did.
  bool TakeClient();
  // When the next connection reaches `limit` (nothing when none waits or is kept).
  std::optional<platform::Millis> NextLimit(platform::Millis limit) const;

  enum class ReadResult { kData, kNothing, kGone };
  // One read of at most kPipeBuffer bytes; the text ends at the first zero byte.
  ReadResult Read(std::string& text);
  // The whole reply in one write, or false; never retried.
  bool Write(std::string_view reply);
  // The client closed its end (or the connection broke).
  bool ClientGone() const;
  // Lets the client go (the next waiting connection may then be taken).
  void Disconnect();
  // The client keeps the pipe after its reply (it made no "ev_wl_cln"): it may send its
  // next request on the same connection until it is silent for the limit, counted from `now`.
  void Keep(platform::Millis now) { client_since_ = now; }

 private:
  struct Queued {
    int fd;
    platform::Millis since;
  };
  bool Listen();

  std::string socket_path_;
  int lock_fd_ = -1;
  bool locked_ = false;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  std::optional<platform::Millis> client_since_;  // set while a served client is kept
  std::deque<Queued> waiting_;
};

// Client side. kBusy: a server is there but its queue is full.
enum class ConnectResult { kConnected, kNotRunning, kBusy, kUntrusted, kFailed };
ConnectResult ConnectToPipe(const PipeNames& names, int& fd);
// Whether a server holds the lock of this pipe.
bool ServerPresent(const PipeNames& names);
// Whether the server is ending: it still holds the lock but has removed its socket.
bool ServerEnding(const PipeNames& names);

}  // namespace tovix::pipe
