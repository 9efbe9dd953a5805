// The round trip of "001" through the control pipe while the manager is idle: connect,
// the events, the pipe thread, the relay, the serving on the user-interface thread, the
// reply and the next instance. Target: a median under 2 ms. Measured against the pipe
// server with a scripted sheet, and against the real tovix on the default simulated machine
// (offscreen, its window open, the card polled once a second).
//
// Under load: many clients at once, each sending "001" one after the other, with and
// without connections that never send a word; the share of requests answered and the
// latency of the answered ones (p50/p99, milliseconds) are the counters.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipe/pipe_client.h"
#include "platform/clock.h"
#include "tests/pipe/fake_sheet.h"
#include "tests/pipe/pipe_fixture.h"

namespace {

using namespace tovix;

// The pipe server with a scripted sheet, on a pipe of its own.
struct Served {
  pipe::testing::TempPipeNames temp;
  platform::SystemClock clock;
  pipe::testing::FakeSheet sheet{clock, temp.names};
  bool Start(benchmark::State& state) {
    if (sheet.Start()) return true;
    state.SkipWithError("the pipe server did not start");
    return false;
  }
};

void BM_StateRoundTrip(benchmark::State& state) {
  Served served;
  if (!served.Start(state)) return;
  const pipe::PipeNames& names = served.temp.names;
  platform::SystemClock& clock = served.clock;
  for (auto _ : state) {
    const pipe::ClientResult r = pipe::SendRequest(names, "001", platform::Millis(5000), clock);
    if (r.error != pipe::ClientError::kNone || r.reply.size() != 20) {
      state.SkipWithError("no reply");
      break;
    }
  }
}
BENCHMARK(BM_StateRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// `clients` threads each send `requests` requests; `silent` threads keep a connection open
// that never sends (connecting again whenever the server lets it go).
void BM_StateUnderLoad(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int silent = static_cast<int>(state.range(1));
  constexpr int kRequests = 20;
  Served served;
  if (!served.Start(state)) return;
  const pipe::PipeNames& names = served.temp.names;
  platform::SystemClock& clock = served.clock;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> mutes;
    for (int i = 0; i < silent; ++i) {
      mutes.emplace_back([&] {
        while (!stop) {
          int fd = -1;
          if (pipe::ConnectToPipe(names, fd) != pipe::ConnectResult::kConnected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
          }
          // Held until the server hangs up, or the run ends.
          while (!stop && !pipe::PeerHungUp(fd))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          close(fd);
        }
      });
    }
    std::mutex mutex;
    std::vector<double> latencies;
    int answered = 0;
    std::vector<std::thread> senders;
    for (int i = 0; i < clients; ++i) {
      senders.emplace_back([&] {
        for (int r = 0; r < kRequests; ++r) {
          const auto start = std::chrono::steady_clock::now();
          const pipe::ClientResult result =
              pipe::SendRequest(names, "001", platform::Millis(30000), clock);
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
          std::lock_guard lock(mutex);
          if (result.error == pipe::ClientError::kNone && result.reply.size() == 20) {
            ++answered;
            latencies.push_back(ms);
          }
        }
      });
    }
    for (auto& t : senders) t.join();
    stop = true;
    for (auto& t : mutes) t.join();
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
      return latencies.empty()
                 ? 0.0
                 : latencies[std::min(latencies.size() - 1,
                                      static_cast<std::size_t>(q * latencies.size()))];
    };
    state.counters["answered_%"] = 100.0 * answered / (clients * kRequests);
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
  }
}
BENCHMARK(BM_StateUnderLoad)
    ->ArgNames({"clients", "silent"})
    ->Args({50, 0})
    ->Args({1, 5})
    ->Args({50, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef TOVIX_BINARY
extern "C" char** environ;

void BM_StateRoundTripTovix(benchmark::State& state) {
  pipe::testing::TempPipeNames temp;
  const std::string instance = "bench" + std::to_string(getpid());
  pipe::PipeNames names;
  names.directory = temp.root() + "/run/tovix";
  pipe::PipeNames::WithInstance(instance, names);
  std::filesystem::create_directories(temp.root() + "/run");
  std::filesystem::permissions(temp.root() + "/run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                  "XDG_RUNTIME_DIR=" + temp.root() + "/run",
                                  "TOVIX_PIPE_INSTANCE=" + instance};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("PATH=", 0) == 0) env.emplace_back(*e);
  std::vector<std::string> args = {TOVIX_BINARY, "--machine", temp.root() + "/machine"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, TOVIX_BINARY, nullptr, nullptr, argv.data(), envp.data()) != 0) {
    state.SkipWithError("tovix did not start");
    return;
  }
  platform::SystemClock clock;
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = pipe::SendRequest(names, "001", platform::Millis(5000), clock).reply.size() == 20;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) state.SkipWithError("tovix did not answer");
  for (auto _ : state) {
    if (!up) break;
    const pipe::ClientResult r = pipe::SendRequest(names, "001", platform::Millis(5000), clock);
    if (r.error != pipe::ClientError::kNone || r.reply.size() != 20) {
      state.SkipWithError("no reply");
      break;
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_StateRoundTripTovix)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
#endif

}  // namespace
