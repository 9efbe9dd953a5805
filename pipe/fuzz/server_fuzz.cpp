// libFuzzer target: the pipe server driven through its socket and events, as clients in
// other processes drive it. The input is a series of clients, each a byte that says what
// it does and a request of any bytes:
//   0  a whole exchange (connect, write, signal, wait for the reply, read);
//   1  write and signal, then vanish before the reply;
//   2  write part of the request and vanish without signalling;
//   3  connect and vanish at once.
// After every client the server must still serve: a plain "001" gets its whole reply once
// the server has answered what a vanished client left and noticed that client gone (its
// hang-up check, on the server's clock, or the next request's signal when idle), and every
// reply a client gets starts with a status number. A whole exchange answered other than
// "busy" has shown the server serves already, so the "001" after it is left out but for
// the input's last client. The check waits for those steps of the server's threads, never
// for an amount of real time, so that a slow or starved machine gives the same verdict.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "pipe/pipe_client.h"
#include "pipe/pipe_commands.h"
#include "pipe/pipe_server.h"
#include "pipe/pipe_socket.h"
#include "pipe/pipe_status.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "tests/pipe/fake_sheet.h"

using namespace tovix;
using namespace tovix::pipe;

namespace {

constexpr platform::Millis kClientTimeout{5000};

// The server's clock: a manual one that counts how often its time is read. Only the pipe
// thread's wait reads it through here, once per slice of its wait and once when a wait
// begins, so a few reads after a move mean the pipe thread has made its hang-up check and
// waits again. Each read is announced, so the harness waits for them without polling.
class ServerClock final : public platform::Clock {
 public:
  platform::Millis Now() const override {
    const platform::Millis now = clock_.Now();
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    read_.notify_all();
    return now;
  }
  void Sleep(platform::Millis d) override { clock_.Sleep(d); }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
               platform::Millis timeout, const std::function<bool()>& ready) override {
    return clock_.WaitFor(lock, cv, timeout, ready);
  }
  TimerId StartTimer(platform::Millis period, bool repeating, Callback callback) override {
    return clock_.StartTimer(period, repeating, std::move(callback));
  }
  void CancelTimer(TimerId id) override { clock_.CancelTimer(id); }
  void Advance(platform::Millis d) { clock_.Advance(d); }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Waits until the time was read `count` times in all, or `gone` holds; `gone` is looked
  // at again every few milliseconds, as nothing announces it.
  void WaitForReads(int count, const std::function<bool()>& gone) const {
    std::unique_lock lock(mutex_);
    while (reads_ < count && !gone()) read_.wait_for(lock, std::chrono::milliseconds(5));
  }

 private:
  platform::ManualClock clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  mutable int reads_ = 0;
};

// A sheet that keeps flags only: export and import touch no file.
class FlagSheet final : public PipeHost, public PipeCommandTarget {
 public:
  FlagSheet(platform::Clock& clock, PipeNames names)
      : commands_(*this), server_(*this, commands_, clock, std::move(names)) {}
  ~FlagSheet() override {
    ui_.Call([this] { server_.Stop(); });
    ui_.Quit();
  }
  // Starts the server when it does not run (a "005" may have ended it).
  void EnsureRunning() {
    ui_.Call([this] {
      if (server_.PipeThreadRunning()) return;
      std::string error;
      if (!server_.Start(&error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        std::abort();
      }
    });
  }

  // A request read and not answered yet (the sheet's thread answers it).
  bool Pending() const { return server_.PendingRequest().has_value(); }
  // Waits until no request is pending. The sheet's thread answers it (or the server is
  // stopped there), and announces each of its tasks; the relay's own "busy" answer is not
  // announced, so the state is looked at again every few milliseconds as well.
  void WaitUntilAnswered() {
    std::unique_lock lock(served_mutex_);
    while (Pending()) served_.wait_for(lock, std::chrono::milliseconds(5));
  }
  bool Running() const { return server_.PipeThreadRunning(); }
  bool Looks() const { return server_.PipeThreadLooks(); }

  void PostPipePending() override {
    ui_.Post([this] { server_.StartRelay(); });
  }
  void PostPipeCommand(int wparam) override {
    ui_.Post([this, wparam] {
      server_.ServePipeCommand(wparam);
      { std::lock_guard lock(served_mutex_); }
      served_.notify_all();
    });
  }
  bool IsBusyAnimationShown() override { return false; }
  unsigned QueryBusy() override { return 0; }

  bool IsRadioOn() override { return radio_; }
  bool IsUsable() override { return true; }
  void RadioOn() override { radio_ = true; }
  void RadioOff() override { radio_ = false; }
  int WindowsGeneration() override { return 80; }
  int CoexistenceState() override { return coexistence_; }
  void HandToWirelessService() override { coexistence_ = 0; }
  void TakeFromWirelessService() override { coexistence_ = 1; }
  void Exit() override { server_.Stop(); }
  std::optional<std::string> CurrentAdapterName() override { return std::string("ABCDEF"); }
  bool ExportSettings(const std::string&) override { return false; }
  std::uint32_t ImportSettings(const std::string&) override { return kStatusFormatError; }

 private:
  bool radio_ = true;
  int coexistence_ = 1;
  std::mutex served_mutex_;
  std::condition_variable served_;
  testing::UiThread ui_;
  PipeCommands commands_;
  PipeServer server_;
};

struct World {
  World() {
    char pattern[] = "/tmp/tovix-pipe-fuzz-XXXXXX";
    root = ::mkdtemp(pattern);
    names.directory = root + "/tovix";
    PipeNames::WithInstance("f" + std::to_string(::getpid()), names);
    sheet = std::make_unique<FlagSheet>(clock, names);
  }
  ~World() {
    sheet.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  PipeNames names;
  ServerClock clock;
  platform::SystemClock client_clock;
  std::unique_ptr<FlagSheet> sheet;
};

World& TheWorld() {
  static World world;
  return world;
}

// Every reply a client gets starts with a status number; true for a reply other than "busy".
bool CheckReply(const ClientResult& r) {
  if (r.error != ClientError::kNone) return false;
  std::int64_t status = 0;
  if (!ReplyStatus(r.reply, status)) __builtin_trap();
  return status != kStatusBusy;
}

// A client that leaves: the server lets it go at its next hang-up check, or passes it over.
void Vanish(World& w, std::string_view request, bool signal, bool whole) {
  int fd = -1;
  if (ConnectToPipe(w.names, fd) != ConnectResult::kConnected) return;
  const std::size_t n = whole ? request.size() : request.size() / 2;
  if (n > 0) (void)::send(fd, request.data(), n, MSG_NOSIGNAL);
  if (signal) {
    if (auto event = platform::NamedEvent::OpenAt(w.names.RequestEvent())) event->Set();
  }
  ::close(fd);
}

// Lets the server answer a request a vanished client left, then, when the pipe thread
// waits with a limit (a client held or queued), moves its clock on to its next hang-up
// check and waits until the pipe thread has made it; true when it made one. An idle pipe
// thread waits without a limit: the next request's signal is its look.
bool LetTheServerCatchUp(World& w) {
  w.sheet->WaitUntilAnswered();
  if (!w.sheet->Running()) return false;  // a request ended it: the next attempt starts it
  if (!w.sheet->Looks()) return false;
  // Reads from here on: one may have begun before the move; the next sees the time out,
  // the one after it begins the next wait.
  const int seen = w.clock.reads();
  w.clock.Advance(PipeServer::kHangUpCheck);
  // The pipe thread would see the move at its next look at the clock, a few real
  // milliseconds on: it looks now.
  if (auto event = platform::NamedEvent::OpenAt(w.names.RequestEvent())) event->WakeToLookAtClock();
  w.clock.WaitForReads(seen + 3, [&] { return !w.sheet->Running() || !w.sheet->Looks(); });
  return true;
}

// The server serves a plain request again within a few of its hang-up checks. (A hang in
// here is the pipe held by a client that has gone; libFuzzer's -timeout reports it.) The
// server catches up before each try, so that a try is not let go for a client the pipe
// still holds. Only tries after a hang-up check count: one made before the pipe thread
// has taken the vanished client (a starved thread may be that slow) proves nothing.
void CheckServes(World& w) {
  for (int checks = 0; checks < 8;) {
    if (LetTheServerCatchUp(w)) ++checks;
    w.sheet->EnsureRunning();
    const ClientResult r = SendRequest(w.names, "001", kClientTimeout, w.client_clock);
    if (r.error == ClientError::kNone) {
      std::int64_t status = -1;
      if (!ReplyStatus(r.reply, status)) __builtin_trap();
      if (status == 0) return;
      // A request left pending by a vanished client may be answered "busy" once.
      if (status != kStatusBusy) __builtin_trap();
    } else if (r.error == ClientError::kNotRunning && !w.sheet->Running()) {
      // A vanished client's "005" without bit 1 ended the server meanwhile.
    } else if (r.error != ClientError::kBusy) {
      __builtin_trap();
    } else {
      // Let go, or refused, while the pipe is held: its threads go on meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  __builtin_trap();  // the pipe stays held by a client that has gone
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = TheWorld();
  w.sheet->EnsureRunning();
  std::size_t at = 0;
  for (int clients = 0; at + 2 <= size && clients < 8; ++clients) {
    const int kind = data[at] % 4;
    const std::size_t length = std::min<std::size_t>(data[at + 1] * 5u, kPipeBuffer);
    at += 2;
    const std::size_t take = std::min(length, size - at);
    const std::string_view request(reinterpret_cast<const char*>(data + at), take);
    at += take;
    switch (kind) {
      case 0:
        // Nothing written is nothing to answer: the client would only wait out its time-out.
        if (request.empty()) {
          Vanish(w, request, true, true);
          break;
        }
        // A whole exchange answered shows the server serves as well as a plain "001" would;
        // after the input's last client the check is made all the same, so that a server
        // that answered and then stopped serving fails this input, not the next.
        if (CheckReply(SendRequest(w.names, request, kClientTimeout, w.client_clock)) &&
            at + 2 <= size && clients + 1 < 8)
          continue;
        break;
      case 1:
        Vanish(w, request, true, true);
        break;
      case 2:
        Vanish(w, request, false, false);
        break;
      default:
        Vanish(w, {}, false, false);
        break;
    }
    CheckServes(w);
  }
  return 0;
}
