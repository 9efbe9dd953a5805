// A stand-in for the main sheet: a user-interface thread that runs posted messages in
// order, the host side of the pipe, and the command target with plain flags. Shared by
// the pipe tests, the test server of the tovixctl tests and the benchmark.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipe/pipe_commands.h"
#include "pipe/pipe_server.h"
#include "pipe/pipe_status.h"

namespace tovix::pipe::testing {

// A reply of two numbers, as the pipe formats them.
inline std::string Numbers(std::int32_t a, std::int32_t b) {
  return FormatNumber(a) + FormatNumber(b);
}

// The user-interface thread: runs posted tasks one after the other.
class UiThread {
 public:
  UiThread() : thread_([this] { Run(); }) {}
  ~UiThread() { Quit(); }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  // Runs `task` on the thread and waits for it.
  void Call(const std::function<void()>& task) {
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    Post([&] {
      task();
      std::lock_guard lock(done_mutex);
      done = true;
      done_cv.notify_all();
    });
    std::unique_lock lock(done_mutex);
    done_cv.wait(lock, [&] { return done; });
  }
  void Quit() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

// The sheet's answers; a test changes them on the UI thread (ui().Call) once the server runs.
struct SheetState {
  bool radio_on = true;
  bool usable = true;
  int windows_generation = 80;
  int coexistence = 1;
  std::optional<std::string> adapter_name = std::string("ABCDEF");
  unsigned busy_bits = 0;
  std::atomic<bool> animation_shown{false};
  std::atomic<int> looks{0};  // the relay's looks at the busy animation
};

class FakeSheet : public PipeHost, public PipeCommandTarget {
 public:
  using ExportFn = std::function<bool(const std::string&)>;
  using ImportFn = std::function<std::uint32_t(const std::string&)>;

  FakeSheet(platform::Clock& clock, PipeNames names)
      : commands_(*this), server_(*this, commands_, clock, std::move(names)) {}
  ~FakeSheet() override {
    ui_.Call([this] { server_.Stop(); });
    ui_.Quit();
  }

  bool Start(std::string* error = nullptr) {
    bool ok = false;
    ui_.Call([&] { ok = server_.Start(error); });
    return ok;
  }

  // PipeHost
  void PostPipePending() override {
    ui_.Post([this] { server_.StartRelay(); });
  }
  void PostPipeCommand(int wparam) override {
    ui_.Post([this, wparam] { server_.ServePipeCommand(wparam); });
  }
  bool IsBusyAnimationShown() override {
    ++state.looks;
    return state.animation_shown;
  }
  unsigned QueryBusy() override { return state.busy_bits; }

  // PipeCommandTarget
  bool IsRadioOn() override { return state.radio_on; }
  bool IsUsable() override { return state.usable; }
  void RadioOn() override {
    Note("RadioOn");
    state.radio_on = true;
  }
  void RadioOff() override {
    Note("RadioOff");
    state.radio_on = false;
  }
  int WindowsGeneration() override { return state.windows_generation; }
  int CoexistenceState() override { return state.coexistence; }
  void HandToWirelessService() override {
    Note("Hand");
    state.coexistence = 0;
  }
  void TakeFromWirelessService() override {
    Note("Take");
    state.coexistence = 1;
  }
  void Exit() override {
    Note("Exit");
    server_.Stop();
    if (on_exit) on_exit();
  }
  std::optional<std::string> CurrentAdapterName() override { return state.adapter_name; }
  bool ExportSettings(const std::string& file) override {
    Note("Export " + file);
    return export_settings ? export_settings(file) : true;
  }
  std::uint32_t ImportSettings(const std::string& file) override {
    Note("Import " + file);
    return import_settings ? import_settings(file) : kStatusDone;
  }
  std::string ImportRefusal() override { return import_refusal; }

  // What the commands did, in order (read on the UI thread, or after it settled).
  std::vector<std::string> Calls() {
    std::vector<std::string> copy;
    ui_.Call([&] { copy = calls_; });
    return copy;
  }

  SheetState state;
  ExportFn export_settings;
  ImportFn import_settings;
  std::string import_refusal;  // what ImportRefusal answers
  std::function<void()> on_exit;
  UiThread& ui() { return ui_; }
  PipeServer& server() { return server_; }

 private:
  void Note(std::string call) { calls_.push_back(std::move(call)); }

  UiThread ui_;
  PipeCommands commands_;
  PipeServer server_;
  std::vector<std::string> calls_;
};

}  // namespace tovix::pipe::testing
