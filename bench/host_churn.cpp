// The host bridge in a crowded place: N access points come into view, each changes its
// strength at about once a second, then all go. Prints the bridge thread's CPU for each
// phase (per update for the changes) and the process's resident memory after each.
//
//   host_churn N [SECONDS]
// Under `valgrind --tool=callgrind --instr-atstart=no` only the phase of changes is
// counted: instructions per update, whatever else the machine does.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "platform/host/nm_bridge.h"
#include "tests/platform/host/nm_mock.h"

namespace {

using namespace tovix;
using Clock = std::chrono::steady_clock;

// CPU seconds of the bridge's own thread, found by its name (schedstat counts nanoseconds).
double BridgeCpu() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string dir = task.path().string();
    char name[32] = {};
    if (FILE* comm = std::fopen((dir + "/comm").c_str(), "r")) {
      const bool read = std::fgets(name, sizeof name, comm) != nullptr;
      std::fclose(comm);
      if (!read || std::string(name) != "tovix-nm\n") continue;
    } else {
      continue;
    }
    unsigned long long ns = 0;
    if (FILE* stat = std::fopen((dir + "/schedstat").c_str(), "r")) {
      if (std::fscanf(stat, "%llu", &ns) != 1) ns = 0;
      std::fclose(stat);
    }
    return static_cast<double>(ns) / 1e9;
  }
  return 0;
}

long RssKib() {
  long kib = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::string(line).rfind("VmRSS:", 0) == 0) kib = std::atol(line + 6);
    std::fclose(status);
  }
  return kib;
}

std::size_t Seen(host::NmBridge& bridge) {
  const auto state = bridge.State();
  const host::NmDevice* device = state->Device("wlan0");
  return device ? device->access_points.size() : 0;
}

bool WaitForCount(host::NmBridge& bridge, std::size_t count) {
  return bridge.WaitFor(
      [&](const host::NmState& s) {
        const host::NmDevice* d = s.Device("wlan0");
        return d && d->access_points.size() == count;
      },
      std::chrono::seconds(120));
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3;
  host::testing::NmMock mock;
  if (!mock.ok() || !mock.Start()) {
    std::fprintf(stderr, "host_churn: NetworkManager's stand-in did not start\n");
    return 1;
  }
  const std::string device = mock.AddWifiDevice("wlan0");
  std::string error;
  auto bridge = host::NmBridge::Connect(&error);
  if (!bridge) {
    std::fprintf(stderr, "host_churn: %s\n", error.c_str());
    return 1;
  }
  const long rss_before = RssKib();

  double cpu = BridgeCpu();
  std::vector<std::string> aps;
  for (int i = 0; i < n; ++i) {
    char bssid[18];
    std::snprintf(bssid, sizeof bssid, "00:0B:6B:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF,
                  i & 0xFF);
    aps.push_back(mock.AddAccessPoint(device, "ap" + std::to_string(i), "Cell" + std::to_string(i),
                                      bssid, 2, 2412 + 5 * (i % 11), 54000,
                                      static_cast<std::uint8_t>(20 + i % 70), 0));
  }
  if (!WaitForCount(*bridge, aps.size())) {
    std::fprintf(stderr, "host_churn: the bridge saw %zu of %d\n", Seen(*bridge), n);
    return 1;
  }
  const double taken_in = BridgeCpu() - cpu;
  const long rss_in = RssKib();

  // Each access point once a second, spread evenly, for the given time.
  const auto gap = std::chrono::duration<double>(1.0 / n);
  const auto start = Clock::now();
  cpu = BridgeCpu();
  // Under callgrind (--instr-atstart=no) only the changes are counted.
  CALLGRIND_START_INSTRUMENTATION;
  long updates = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(gap * updates);
    std::this_thread::sleep_until(due);
    const std::size_t i = static_cast<std::size_t>(updates) % aps.size();
    mock.SetProperty(aps[i], host::testing::kApIface, "Strength",
                     sdbus::Variant(static_cast<std::uint8_t>(10 + (updates / n + i) % 80)));
    ++updates;
  }
  bridge->Flush(std::chrono::seconds(30));
  CALLGRIND_STOP_INSTRUMENTATION;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double churn = BridgeCpu() - cpu;

  cpu = BridgeCpu();
  for (const std::string& ap : aps) mock.RemoveAccessPoint(device, ap);
  WaitForCount(*bridge, 0);
  const double removal = BridgeCpu() - cpu;
  const long rss_out = RssKib();

  std::printf(
      "access points %d: taken in %.3f s CPU; %ld updates in %.1f s: %.1f us CPU each, "
      "%.2f %% of a core; removed in %.3f s CPU; RSS %ld -> %ld -> %ld KiB\n",
      n, taken_in, updates, elapsed, 1e6 * churn / static_cast<double>(updates),
      100.0 * churn / elapsed, removal, rss_before, rss_in, rss_out);
  return 0;
}
