// One whole acquisition of the data-collection thread (AcquireLinkStatus and
// UpdateDisplayedStatus) on each of the three paths, with 32 cells in the scan list, and on
// the host's (NetworkManager's stand-in on a private bus).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "adapter/adapter_list.h"
#include "adapter/identify.h"
#include "adapter/link_status.h"
#include "adapter/wmi_connection.h"
#include "platform/clock.h"
#include "platform/host/host_machine.h"
#include "platform/sim/sim_machine.h"
#include "tests/platform/host/nm_mock.h"

namespace {

using namespace tovix;

nlohmann::json Machine(const char* windows) {
  nlohmann::json j = nlohmann::json::parse(sim::DefaultDescriptionText());
  j["windows"] = windows;
  j.erase("service_pack");
  if (std::string(windows) != "xp") j.erase("wireless_service");
  const int a_channels[] = {36, 40, 44, 48, 52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128};
  nlohmann::json cells = nlohmann::json::array();
  for (int i = 0; i < 32; ++i) {
    char bssid[18];
    std::snprintf(bssid, sizeof bssid, "00-0B-6B-00-01-%02X", i);
    const bool b = i < 16;
    cells.push_back({{"ssid", i == 0 ? "OpenAir" : "Cell" + std::to_string(i)},
                     {"bssid", bssid},
                     {"channel", b ? i % 11 + 1 : a_channels[i - 16]},
                     {"band", b ? "b" : "a"},
                     {"signal", 70 - i},
                     {"drift", 2}});
  }
  j["radio"]["bss"] = cells;
  return j;
}

// The program's side of the polls: the adapter found, identified and polled on a system.
struct Poller {
  void Open(platform::System& system) {
    facts = adapter::ReadPlatformFacts(system.os);
    if (facts.has_wmi()) {
      sheet = std::make_unique<adapter::WmiConnection>(system.wmi);
      sheet->Connect(adapter::kWmiNamespace);
      thread = std::make_unique<adapter::WmiConnection>(system.wmi);
      thread->Connect(adapter::kWmiNamespace);
    }
    list = std::make_unique<adapter::AdapterList>(system, facts, sheet.get());
    context = std::make_unique<adapter::LinkContext>(system, facts);
    list->LoadAdapters();
    const std::string name = list->ListAdapterNames()->front();
    if (facts.windows_class() == adapter::WindowsClass::k98)
      context->sharedBlock.LocateSharedBlock(system.registry, name.substr(1, 4));
    adapter::IdentifyAdapter(*list, *context, name);
  }
  void Poll() {
    adapter::AcquireLinkStatus(*context, thread.get());
    adapter::UpdateDisplayedStatus(*context);
  }
  // Before the system it stands on goes.
  void Close() {
    context.reset();
    list.reset();
    thread.reset();
    sheet.reset();
  }

  adapter::PlatformFacts facts;
  std::unique_ptr<adapter::WmiConnection> sheet, thread;
  std::unique_ptr<adapter::AdapterList> list;
  std::unique_ptr<adapter::LinkContext> context;
};

// On the simulated machine of a Windows version.
struct SimPoller : Poller {
  explicit SimPoller(const char* windows) {
    std::string error;
    machine = sim::SimMachine::Create(Machine(windows), clock, {}, &error);
    Open(machine->system());
    clock.Advance(platform::Millis(10000));
  }
  ~SimPoller() { Close(); }

  platform::ManualClock clock;
  std::unique_ptr<sim::SimMachine> machine;
};

// On the host, over NetworkManager's stand-in on a private bus: a Wi-Fi device that hears
// 32 cells and is linked to the first.
struct HostPoller : Poller {
  HostPoller()
      : folder(std::filesystem::temp_directory_path() /
               ("tovix-bench-host-" + std::to_string(getpid()))) {
    if (!mock.ok() || !mock.Start()) return;
    mock.SetPermissions({{host::kNmPermissionModifySystem, "yes"}});
    const std::string device = mock.AddWifiDevice("wlan0");
    for (int i = 0; i < 32; ++i) {
      char bssid[18];
      std::snprintf(bssid, sizeof bssid, "00:0B:6B:00:01:%02X", i);
      mock.AddAccessPoint(device, "ap" + std::to_string(i),
                          i == 0 ? "OpenAir" : "Cell" + std::to_string(i), bssid, 2,
                          i < 16 ? 2412 + 5 * (i % 11) : 5180 + 20 * (i - 16), 54000,
                          static_cast<std::uint8_t>(90 - i), 0);
    }
    host::HostMachine::Options options;
    options.folder = folder.string();
    std::string error;
    machine = host::HostMachine::Open(options, clock, &error);
    if (!machine) return;
    Open(machine->system());
    host::ProfileApply apply;
    apply.profile_name = "Default";
    apply.iface = "wlan0";
    apply.config.ssid = "OpenAir";
    machine->bridge().Activate("wlan0", host::BuildConnection(apply));
    machine->bridge().Flush(std::chrono::seconds(10));
    machine->bridge().WaitFor(
        [](const host::NmState& s) { return s.LinkAccessPoint(*s.Device("wlan0")) != nullptr; },
        std::chrono::seconds(10));
  }
  ~HostPoller() {
    Close();
    machine.reset();
    std::filesystem::remove_all(folder);
  }

  host::testing::NmMock mock;
  std::filesystem::path folder;
  platform::ManualClock clock;
  std::unique_ptr<host::HostMachine> machine;
};

void Run(benchmark::State& state, Poller& p) {
  for (auto _ : state) p.Poll();
  if (p.context->displayed.bssList.size() != 32) state.SkipWithError("not 32 cells in the list");
}

// Path A: the device file's status block and cell list (XP).
void BM_AcquireDeviceBlock(benchmark::State& state) {
  SimPoller p("xp");
  Run(state, p);
}
BENCHMARK(BM_AcquireDeviceBlock)->Unit(benchmark::kMicrosecond);

// Path B: the shared status block (98 first edition, no MAC text).
void BM_AcquireSharedBlock(benchmark::State& state) {
  SimPoller p("98");
  p.context->info.macAddress.clear();
  Run(state, p);
}
BENCHMARK(BM_AcquireSharedBlock)->Unit(benchmark::kMicrosecond);

// Path C: one WMI object and the cell list object (98 SE).
void BM_AcquireWmiObject(benchmark::State& state) {
  SimPoller p("98se");
  Run(state, p);
}
BENCHMARK(BM_AcquireWmiObject)->Unit(benchmark::kMicrosecond);

// Fixed runs for bench/poll_cost.sh, which counts their instructions with callgrind.
constexpr int kCostPolls = 100;
[[maybe_unused]] const bool kCostRunsRegistered = [] {
  const std::pair<const char*, const char*> paths[] = {
      {"PollCost/device", "xp"}, {"PollCost/shared", "98"}, {"PollCost/wmi", "98se"}};
  for (const auto& [name, windows] : paths)
    benchmark::RegisterBenchmark(name, [windows = std::string(windows)](benchmark::State& state) {
      SimPoller p(windows.c_str());
      if (windows == "98") p.context->info.macAddress.clear();
      Run(state, p);
    })->Iterations(kCostPolls);
  // The host's path: the device block the bridge's cache answers (no D-Bus call a poll).
  benchmark::RegisterBenchmark("PollCost/host", [](benchmark::State& state) {
    HostPoller p;
    if (!p.machine) {
      state.SkipWithError("no NetworkManager stand-in (python3-dbusmock, dbus-daemon)");
      return;
    }
    Run(state, p);
  })->Iterations(kCostPolls);
  return true;
}();

}  // namespace
