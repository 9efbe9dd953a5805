// Where the control pipe lives. The pipe is a local stream socket in the user's private
// runtime folder (mode 0700, platform/runtime_dir.h). The socket is named after the pipe,
// "tovixpipe"; a lock file beside it ("tovixpipe.lock") is held by the one server there is.
// The three events are files beside them, named after the events: nobody else can make or
// take them first there, and two set-ups with different folders never meet.
//
// TOVIX_PIPE_INSTANCE (letters, digits, '_' and '-', at most 32) is appended to the pipe's
// and the three events' names, so that tests and a second set-up run side by side.
#pragma once

#include <string>

#include "platform/runtime_dir.h"

namespace tovix::pipe {

struct PipeNames {
  std::string directory;  // empty: PrivateDirectory() decides
  std::string pipe = "tovixpipe";
  std::string request_event = "ev_wl_srv";  // created by the server
  std::string reply_event = "ev_wl_cln";    // created by the client
  std::string run_event = "ev_wl_run";      // created by a client that starts the program

  // The events' files (NamedEvent::CreateAt, OpenAt).
  std::string RequestEvent() const { return InDirectory(request_event); }
  std::string ReplyEvent() const { return InDirectory(reply_event); }
  std::string RunEvent() const { return InDirectory(run_event); }

  // The names for this user, from the environment as described above.
  static PipeNames FromEnvironment();
  // The same with `instance` appended (empty: none); false for an unusable instance text.
  static bool WithInstance(const std::string& instance, PipeNames& names);

  // `directory`, or the default one when it is empty ("" when there is no usable one).
  std::string Directory() const;
  // The same, made when missing and checked: for a server, or a client that starts one.
  std::string PrepareDirectory(std::string* error) const;
  std::string SocketPath() const;
  std::string LockPath() const;

 private:
  std::string InDirectory(const std::string& event) const;
};

using platform::PreparePrivateDirectory;

}  // namespace tovix::pipe
