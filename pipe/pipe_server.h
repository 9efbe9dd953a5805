// The server side of the control pipe: the pipe thread that reads requests, the relay
// thread that waits for the busy animation to end, and the serving of a request on the
// user-interface thread.
//
//   client: connect, create "ev_wl_cln", write, signal "ev_wl_srv", wait "ev_wl_cln", read
//   pipe thread: "ev_wl_srv" -> read one request -> pending -> PostPipePending
//   UI thread: StartRelay -> relay thread: until the busy animation is gone -> PostPipeCommand
//   UI thread: ServePipeCommand -> reply -> signal "ev_wl_cln" -> next pipe instance
//
// Locking: `mutex_` guards the pipe instance and the pending request; it is never held
// while the host or the commands are called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pipe/pipe_commands.h"
#include "pipe/pipe_names.h"
#include "pipe/pipe_socket.h"
#include "platform/clock.h"
#include "platform/named_event.h"

namespace tovix::pipe {

// UM_QUERY_BUSY bits.
inline constexpr unsigned kBusyModalDialog = 1;
inline constexpr unsigned kBusyMessageBox = 2;
inline constexpr unsigned kBusyVersionDialog = 4;

// The main sheet as the pipe sees it.
class PipeHost {
 public:
  virtual ~PipeHost() = default;
  // UM_STATUS with event 5, from the pipe thread: the sheet then calls StartRelay on its
  // own thread.
  virtual void PostPipePending() = 0;
  // UM_PIPE_COMMAND, from the relay thread: the sheet then calls ServePipeCommand(wparam)
  // on its own thread.
  virtual void PostPipeCommand(int wparam) = 0;
  // From the relay thread: whether the busy animation is shown now.
  virtual bool IsBusyAnimationShown() = 0;
  // UM_QUERY_BUSY, on the user-interface thread.
  virtual unsigned QueryBusy() = 0;
};

class PipeServer {
 public:
  static constexpr platform::Millis kRelayPeriod{1000};
  static constexpr int kRelayLooks = 100;
  // How often the pipe thread looks whether a client that holds the pipe has gone.
  static constexpr platform::Millis kHangUpCheck{1000};
  // A connection that writes nothing for this long is let go: one waiting for its turn
  // that has not written its request, or one kept after its reply that sends no next one.
  static constexpr platform::Millis kSilentLimit{1000};

  PipeServer(PipeHost& host, PipeCommands& commands, platform::Clock& clock,
             PipeNames names = PipeNames::FromEnvironment());
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // The server start of the sheet's opening: a previous instance is closed, the pipe made,
  // the pipe thread started, "ev_wl_run" signalled when it exists. False (fatal error 10)
  // when the pipe or the thread cannot be made.
  bool Start(std::string* error = nullptr);
  // The pipe quit of the close sequence: ends the pipe and relay threads, closes the pipe.
  void Stop();

  // UM_STATUS event 5 (user-interface thread).
  void StartRelay();
  // UM_PIPE_COMMAND (user-interface thread): wparam 1, or a message box of the sheet open,
  // is answered "busy"; otherwise the pending request is served.
  void ServePipeCommand(int wparam);

  bool PipeThreadRunning() const { return pipe_thread_running_; }
  // Whether the pipe thread's wait has a time limit: a client is held or waits.
  bool PipeThreadLooks() const { return pipe_thread_looks_; }
  std::optional<std::string> PendingRequest() const;
  const PipeNames& names() const { return names_; }

 private:
  void PipeThread();
  void Relay();
  // Writes the reply and, when the client made "ev_wl_cln", signals it and lets it go
  // (otherwise it keeps the pipe for its next request); empties the pending request.
  void Reply(const std::string& text);

  PipeHost& host_;
  PipeCommands& commands_;
  platform::Clock& clock_;
  const PipeNames names_;

  mutable std::mutex mutex_;
  PipeInstance pipe_;
  std::optional<std::string> pending_;

  std::unique_ptr<platform::NamedEvent> request_event_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> pipe_thread_running_{false};
  std::atomic<bool> pipe_thread_looks_{false};
  std::thread pipe_thread_;

  std::mutex relay_mutex_;
  std::condition_variable relay_wake_;
  bool relay_stop_ = false;
  std::thread relay_thread_;
};

}  // namespace tovix::pipe
