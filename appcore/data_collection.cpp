/*
 * Runs the adapter polling loop on a worker thread that the user-interface thread pauses and
 * resumes through events. StartPolling and StopPolling each set a request and block until Run sets
 * the matching acknowledgement. Run polls whenever its wait passes without an event and brackets
 * the poll with two status posts. WaitForEnd signals nothing itself, so SignalQuit comes first
 * when the thread is to end.
 */
#include "appcore/data_collection.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace tovix::app {

// host stays declared before events, because members initialise in declaration order and events
// takes its clock from host.
struct DataCollectionThread::Shared {
  explicit Shared(Host h) : host(std::move(h)), events(host.clock) {}
  Host host;
  EventGroup events;
  std::atomic<std::int64_t> ack_timeout_ms{kInfiniteWait.count()};
  std::mutex end_mutex;
  std::condition_variable end_cv;
  bool ended = false;
};

DataCollectionThread::DataCollectionThread(Host host)
    : shared_(std::make_shared<Shared>(std::move(host))),
      events_(&shared_->events),
      ack_timeout_ms_(shared_->ack_timeout_ms) {}

DataCollectionThread::~DataCollectionThread() {
  if (!thread_.joinable()) return;
  SignalQuit();
  thread_.join();
}

bool DataCollectionThread::Start() {
  try {
    thread_ = std::thread(&DataCollectionThread::Run, shared_);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void DataCollectionThread::StartPolling(const std::function<void()>& before_start) {
  if (state_ == kPollingRunning) return;
  // No poll overlaps this call: Run leaves its idle state only on the request set below.
  if (before_start) before_start();
  events_->Set(kStartRequest);
  events_->Wait(kStartedAck, ack_timeout());
  state_ = kPollingRunning;
}

void DataCollectionThread::StopPolling() {
  if (state_ == kPollingStopped) return;
  events_->Set(kStopRequest);
  events_->Wait(kStoppedAck, ack_timeout());
  state_ = kPollingStopped;
}

bool DataCollectionThread::WaitForEnd(platform::Millis timeout) {
  if (!thread_.joinable()) return true;
  bool ended;
  {
    std::unique_lock lock(shared_->end_mutex);
    ended =
        shared_->host.clock.WaitFor(lock, shared_->end_cv, timeout, [&] { return shared_->ended; });
  }
  if (ended) {
    thread_.join();
  } else {
    // A driver call that hangs keeps the thread; it holds its own share of what it uses
    // and ends with the process.
    thread_.detach();
  }
  return ended;
}

void DataCollectionThread::Run(std::shared_ptr<Shared> shared) {
  Shared& s = *shared;
  Host& host = s.host;
  EventGroup& events = s.events;
  std::unique_ptr<PollSession> session;
  try {
    SettingsSnapshot settings = host.settings.Get();
    platform::Millis wait(settings.pollPeriod);
    pthread_setname_np(pthread_self(), "tovix-poll");  // for the idle bench's figures
    session = host.logic.OpenPollSession(host.with_wmi);
    bool polling = false;
    for (;;) {
      if (!polling) {
        const auto e = events.WaitAny({kQuit, kStartRequest, kSettingsChanged}, kInfiniteWait);
        if (!e) continue;
        if (*e == kQuit) {
          // Releases a StartPolling that is blocked without a limit when quit is taken in place of
          // its request.
          events.Set(kStartedAck);
          break;
        }
        if (*e == kStartRequest) {
          events.Set(kStartedAck);
          polling = true;
          wait = platform::Millis(1);  // the first poll follows at once
          continue;
        }
        settings = host.settings.Get();
        wait = platform::Millis(settings.pollPeriod);
        continue;
      }
      // An empty result means the wait ran out and leads to the poll. The wait counts from the end
      // of the previous poll: with a pollPeriod of 3000 and a poll taking 400 ms, polls begin
      // about 3400 ms apart.
      const auto e = events.WaitAny({kQuit, kStopRequest, kSettingsChanged}, wait);
      if (e == kQuit) {
        events.Set(kStoppedAck);
        break;
      }
      if (e == kStopRequest) {
        events.Set(kStoppedAck);
        polling = false;
        continue;
      }
      if (e == kSettingsChanged) {
        settings = host.settings.Get();
        // The new period is waited in full, so a change pushes the next poll back.
        wait = platform::Millis(settings.pollPeriod);
        continue;
      }
      host.post_status(kStatusPollBegins);
      session->Acquire(host.context);
      // Settings first and released: SettingsLock is never held while StatusLock is taken.
      host.context.dataDisplay = host.settings.Get().DataDisplay ? 1 : 0;
      host.logic.UpdateDisplayedStatus(host.context);
      host.post_status(kStatusPollEnded);
      wait = platform::Millis(settings.pollPeriod);
    }
  } catch (...) {
    // Later start and stop requests must not wait for a thread that is gone.
    s.ack_timeout_ms = 1000;
    // A caller already waiting read its unlimited timeout earlier, so only the event frees it;
    // both are set because either request may be pending.
    events.Set(kStartedAck);
    events.Set(kStoppedAck);
    host.post_status(kStatusThreadFailed);
  }
  // Closed before ended is set, so a WaitForEnd that sees the flag finds the session gone.
  session.reset();
  {
    std::lock_guard lock(s.end_mutex);
    s.ended = true;
  }
  s.end_cv.notify_all();
}

}  // namespace tovix::app
