// The data-collection thread: polls the selected adapter once a poll period on a thread
// of its own, so that slow driver calls never block the window, and only posts
// `UM_STATUS` to the main sheet. The user-interface thread starts and stops polling with
// a handshake (a request event and an acknowledgement) and never touches the snapshots
// without `StatusLock`.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "appcore/adapter_seam.h"
#include "appcore/settings.h"
#include "appcore/status_events.h"
#include "appcore/thread_events.h"
#include "platform/clock.h"

namespace tovix::app {

// Polling state of the sheet: only the user-interface thread changes it.
inline constexpr int kPollingRunning = 0;
inline constexpr int kPollingStopped = 3;

class DataCollectionThread {
 public:
  struct Host {
    AdapterLogic& logic;
    LinkContext& context;
    SettingsStore& settings;
    platform::Clock& clock;
    // Posts `frame::UM_STATUS` with this event to the sheet; called on the thread, never blocks.
    std::function<void(int event)> post_status;
    // Whether the thread keeps a WMI connection of its own (not on NT 4.0 and Windows 98).
    bool with_wmi = true;
  };

  explicit DataCollectionThread(Host host);
  // Ends the thread if it still runs (quit, waiting without limit).
  ~DataCollectionThread();
  DataCollectionThread(const DataCollectionThread&) = delete;
  DataCollectionThread& operator=(const DataCollectionThread&) = delete;

  // Creates the thread; false when it cannot be created (fatal error 10).
  bool Start();

  // --- user-interface thread
  // When stopped: `before_start` (the sheet clears its page countdowns), signal start,
  // wait for the acknowledgement, state := running.
  void StartPolling(const std::function<void()>& before_start = {});
  // When running: signal stop, wait for the acknowledgement, state := stopped.
  void StopPolling();
  int polling_state() const { return state_; }
  // The poll period may have changed: the thread takes a new settings copy.
  void SettingsChanged() { events_->Set(kSettingsChanged); }
  // Signals quit only.
  void SignalQuit() { events_->Set(kQuit); }
  // Waits up to `timeout` for the thread to end; true when it has (and is joined).
  bool WaitForEnd(platform::Millis timeout);

  // How long start and stop wait for the acknowledgement: without limit until the
  // thread fails, then 1000 ms.
  platform::Millis ack_timeout() const { return platform::Millis(ack_timeout_ms_.load()); }

 private:
  enum Event : std::size_t {
    kStartRequest,
    kStopRequest,
    kSettingsChanged,
    kQuit,
    kStoppedAck,
    kStartedAck
  };
  struct Shared;  // what the thread uses, kept alive by it if the sheet gives up waiting
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  EventGroup* events_;
  std::atomic<std::int64_t>& ack_timeout_ms_;
  std::thread thread_;
  int state_ = kPollingStopped;
};

}  // namespace tovix::app
