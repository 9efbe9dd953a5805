// The pipe's two ends over a local stream socket.
//
// The server's instance listens while no client holds it; when it takes a client it stops
// listening, so that other clients are refused until the instance is created again. A
// client of another user (root excepted) is refused on every connection, whatever the
// rights on the directory, and the client in turn trusts only a server of its own user or
// root. Reads and writes never wait: a request is in the socket before the client signals
// "ev_wl_srv", and a reply is at most a little more than one buffer.
#pragma once

#include <string>
#include <string_view>

#include "pipe/pipe_names.h"

namespace tovix::pipe {

// Whether the process at the other end of `fd` runs as the effective user or as root.
bool PeerIsTrusted(int fd);
// Whether the other end closed the connection (or it broke); never waits.
bool PeerHungUp(int fd);

class PipeInstance {
 public:
  PipeInstance() = default;
  ~PipeInstance() { Close(); }
  PipeInstance(const PipeInstance&) = delete;
  PipeInstance& operator=(const PipeInstance&) = delete;

  // Takes the lock beside the socket (one server per directory and name) and listens.
  bool Create(const PipeNames& names, std::string* error);
  // Disconnects, stops listening, removes the socket and lets the lock go.
  void Close();

  bool Connected() const { return client_fd_ >= 0; }
  // Whether a client waits to be taken; never waits itself.
  bool Queued() const;

  // When no client holds the instance, takes the first waiting client that may connect
  // and has not left without a request; the others passed over are closed. Taking one stops
  // the listening.
  void TakeClient();

  enum class ReadResult { kData, kNothing, kGone };
  // One read of at most kPipeBuffer bytes; the text ends at the first zero byte.
  ReadResult Read(std::string& text);
  // The whole reply in one write, or false; never retried.
  bool Write(std::string_view reply);
  // The client closed its end (or the connection broke).
  bool ClientGone() const;
  // Disconnects the client and listens again: the next instance.
  bool Recreate();

 private:
  bool Listen();
  void Disconnect();

  std::string socket_path_;
  int lock_fd_ = -1;
  bool locked_ = false;
  int listen_fd_ = -1;
  int client_fd_ = -1;
};

// Client side. kBusy: a server is there but another client holds the pipe.
enum class ConnectResult { kConnected, kNotRunning, kBusy, kUntrusted, kFailed };
ConnectResult ConnectToPipe(const PipeNames& names, int& fd);
// Whether a server holds the lock of this pipe.
bool ServerPresent(const PipeNames& names);
// Whether the server is ending: it still holds the lock but has removed its socket.
bool ServerEnding(const PipeNames& names);

}  // namespace tovix::pipe
