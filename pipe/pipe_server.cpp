#include "pipe/pipe_server.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "pipe/pipe_status.h"

namespace tovix::pipe {

using platform::NamedEvent;

PipeServer::PipeServer(PipeHost& host, PipeCommands& commands, platform::Clock& clock,
                       PipeNames names)
    : host_(host), commands_(commands), clock_(clock), names_(std::move(names)) {}

PipeServer::~PipeServer() {
  Stop();
}

bool PipeServer::Start(std::string* error) {
  Stop();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  // The events live in the pipe's folder.
  if (std::string why; names_.PrepareDirectory(&why).empty()) return fail(why);
  request_event_ = NamedEvent::CreateAt(names_.RequestEvent(), false, false);
  // One that some other program made manual-reset would keep the pipe thread awake.
  if (!request_event_ || request_event_->manual_reset())
    return fail(names_.RequestEvent() + ": cannot create the event");
  bool created = false;
  std::string why;
  {
    std::lock_guard lock(mutex_);
    created = pipe_.Create(names_, &why);
    pending_.reset();
  }
  if (!created) return fail(why);
  request_event_->Reset();  // a left-over signal is no request
  quit_ = false;
  {
    std::lock_guard lock(relay_mutex_);
    relay_stop_ = false;
  }
  try {
    pipe_thread_running_ = true;
    pipe_thread_ = std::thread(&PipeServer::PipeThread, this);
  } catch (const std::system_error&) {
    pipe_thread_running_ = false;
    return fail("cannot start the pipe thread");
  }
  if (auto run = NamedEvent::OpenAt(names_.RunEvent())) run->Set();
  return true;
}

void PipeServer::Stop() {
  quit_ = true;
  if (pipe_thread_.joinable()) {
    // The request event is a named one: a client, or a server of another set-up with the
    // same names, may take a wake-up meant for this thread. Wake it until it has left.
    while (pipe_thread_running_) {
      request_event_->Set();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pipe_thread_.join();
  }
  {
    std::lock_guard lock(relay_mutex_);
    relay_stop_ = true;
  }
  relay_wake_.notify_all();
  if (relay_thread_.joinable()) relay_thread_.join();
  std::lock_guard lock(mutex_);
  pipe_.Close();
  pending_.reset();
  request_event_.reset();
}

std::optional<std::string> PipeServer::PendingRequest() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void PipeServer::PipeThread() {
  for (;;) {
    bool posted = false;
    std::optional<platform::Millis> next;
    {
      std::lock_guard lock(mutex_);
      const platform::Millis now = clock_.Now();
      pipe_.Tidy(now, kSilentLimit);
      // One request at a time: the next is read once the last one's reply is written.
      if (!pending_) {
        if (!pipe_.Connected()) pipe_.TakeClient();
        std::string text;
        switch (pipe_.Read(text)) {
          case PipeInstance::ReadResult::kData:
            pending_ = std::move(text);
            posted = true;
            break;
          case PipeInstance::ReadResult::kGone:
            pipe_.Disconnect();  // it left before it was served
            break;
          case PipeInstance::ReadResult::kNothing:
            break;
        }
      }
      next = pipe_.NextLimit(kSilentLimit);
      if (pipe_.Connected() && !next) next = now + kHangUpCheck;
      if (next) next = std::min(*next, now + kHangUpCheck);
      pipe_thread_looks_ = next.has_value();
    }
    if (posted) {
      host_.PostPipePending();
      continue;  // the queue is looked at again at once, for the connections' limits
    }
    // An idle pipe sleeps until a request (or a client refused as busy) signals.
    const NamedEvent::WaitResult woken = next ? request_event_->WaitUntil(*next, clock_)
                                              : request_event_->Wait(NamedEvent::kInfinite, clock_);
    if (quit_ || woken == NamedEvent::WaitResult::kFailed) break;
  }
  pipe_thread_running_ = false;
}

void PipeServer::StartRelay() {
  // The previous relay has posted its command and ended, or answered "busy" and ended.
  if (relay_thread_.joinable()) relay_thread_.join();
  try {
    relay_thread_ = std::thread(&PipeServer::Relay, this);
  } catch (const std::system_error&) {
    Reply(PipeCommands::StatusReply(kStatusFailed));
  }
}

void PipeServer::Relay() {
  for (int look = 0; look < kRelayLooks; ++look) {
    if (look > 0) {
      std::unique_lock lock(relay_mutex_);
      if (clock_.WaitFor(lock, relay_wake_, kRelayPeriod, [this] { return relay_stop_; })) return;
    }
    if (!host_.IsBusyAnimationShown()) {
      host_.PostPipeCommand(5);
      return;
    }
  }
  Reply(PipeCommands::StatusReply(kStatusBusy));
}

void PipeServer::ServePipeCommand(int wparam) {
  const std::optional<std::string> request = PendingRequest();
  if (!request) return;  // answered meanwhile (the relay gave up, or the pipe was closed)
  PipeReply reply;
  if (wparam == 1 || (host_.QueryBusy() & kBusyMessageBox) != 0) {
    reply.text = PipeCommands::StatusReply(kStatusBusy);
  } else {
    reply = commands_.Serve(*request);
  }
  Reply(reply.text);
  commands_.AfterReply(reply);
}

void PipeServer::Reply(const std::string& text) {
  std::lock_guard lock(mutex_);
  pipe_.Write(text);  // a reply that cannot be written is not retried
  if (auto acknowledged = NamedEvent::OpenAt(names_.ReplyEvent())) {
    // Unlike a pipe's flush there is nothing to wait for: what was written stays readable
    // after this end is closed.
    pipe_.Disconnect();
    acknowledged->Set();
  } else {
    pipe_.Keep(clock_.Now());
  }
  pending_.reset();
  // The pipe thread takes the next request, of this client or of one waiting.
  if (request_event_) request_event_->Set();
}

}  // namespace tovix::pipe
