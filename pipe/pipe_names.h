// Where the control pipe lives. The pipe is a local stream socket in a directory of the
// user's own (mode 0700): "$XDG_RUNTIME_DIR/tovix/" when that variable names an absolute
// path, else "/tmp/tovix-<uid>/". The socket is named after the pipe, "tovixpipe"; a lock
// file beside it ("tovixpipe.lock") is held by the one server there is.
//
// TOVIX_PIPE_INSTANCE (letters, digits, '_' and '-', at most 32) is appended to the pipe's
// and the three events' names, so that tests and a second set-up run side by side.
//
// Named events are per user, the pipe per directory: the events are therefore named with
// a mark of the directory as well ("ev_wl_srv.<16 hex digits>"), so that two programs of
// one user with different runtime directories never answer each other's events.
#pragma once

#include <string>

namespace tovix::pipe {

struct PipeNames {
  std::string directory;  // empty: PrivateDirectory() decides
  std::string pipe = "tovixpipe";
  std::string request_event = "ev_wl_srv";  // created by the server
  std::string reply_event = "ev_wl_cln";    // created by the client
  std::string run_event = "ev_wl_run";      // created by a client that starts the program

  // The events' names as opened and created: the names above marked with the directory.
  std::string RequestEvent() const { return InDirectory(request_event); }
  std::string ReplyEvent() const { return InDirectory(reply_event); }
  std::string RunEvent() const { return InDirectory(run_event); }

  // The names for this user, from the environment as described above.
  static PipeNames FromEnvironment();
  // The same with `instance` appended (empty: none); false for an unusable instance text.
  static bool WithInstance(const std::string& instance, PipeNames& names);

  // `directory`, or the default one when it is empty.
  std::string Directory() const;
  std::string SocketPath() const;
  std::string LockPath() const;

 private:
  std::string InDirectory(const std::string& event) const;
};

// The default directory for this user ("" when there is no usable one).
std::string DefaultPipeDirectory();

// Makes the directory when missing and checks that it is a directory of this user's that
// nobody else may enter (not a symbolic link, owner the effective user, no group or other
// rights). On failure `error` says why.
bool PreparePrivateDirectory(const std::string& directory, std::string* error);

}  // namespace tovix::pipe
