// The client's side of one request, as a program that talks to the running manager does it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pipe/pipe_names.h"
#include "platform/clock.h"

namespace tovix::pipe {

enum class ClientError {
  kNone,
  kNotRunning,  // no server
  kBusy,        // a server, but another client holds the pipe
  kUntrusted,   // the other end runs as another user
  kFailed,      // the events or the socket failed
  kTimeout,     // no "ev_wl_cln" within the time-out
};

struct ClientResult {
  ClientError error = ClientError::kNone;
  std::string reply;
};

// Connect, create "ev_wl_cln", write the request, signal "ev_wl_srv", wait for "ev_wl_cln"
// at most `timeout` on `clock`, read the reply, close.
ClientResult SendRequest(const PipeNames& names, std::string_view request, platform::Millis timeout,
                         platform::Clock& clock);

// The status number the reply starts with (its first ten characters, right-aligned).
bool ReplyStatus(std::string_view reply, std::int64_t& status);

}  // namespace tovix::pipe
