// One whole acquisition of the data-collection thread (AcquireLinkStatus and
// UpdateDisplayedStatus) on each of the three paths, with 32 cells in the scan list.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "adapter/adapter_list.h"
#include "adapter/identify.h"
#include "adapter/link_status.h"
#include "adapter/wmi_connection.h"
#include "platform/clock.h"
#include "platform/sim/sim_machine.h"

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

struct Poller {
  explicit Poller(const char* windows) {
    std::string error;
    machine = sim::SimMachine::Create(Machine(windows), clock, {}, &error);
    facts = adapter::ReadPlatformFacts(machine->system().os);
    if (facts.has_wmi()) {
      sheet = std::make_unique<adapter::WmiConnection>(machine->system().wmi);
      sheet->Connect(adapter::kWmiNamespace);
      thread = std::make_unique<adapter::WmiConnection>(machine->system().wmi);
      thread->Connect(adapter::kWmiNamespace);
    }
    list = std::make_unique<adapter::AdapterList>(machine->system(), facts, sheet.get());
    context = std::make_unique<adapter::LinkContext>(machine->system(), facts);
    list->LoadAdapters();
    const std::string name = list->ListAdapterNames()->front();
    if (facts.windows_class() == adapter::WindowsClass::k98)
      context->sharedBlock.LocateSharedBlock(machine->system().registry, name.substr(1, 4));
    adapter::IdentifyAdapter(*list, *context, name);
    clock.Advance(platform::Millis(10000));
  }
  void Poll() {
    adapter::AcquireLinkStatus(*context, thread.get());
    adapter::UpdateDisplayedStatus(*context);
  }

  platform::ManualClock clock;
  std::unique_ptr<sim::SimMachine> machine;
  adapter::PlatformFacts facts;
  std::unique_ptr<adapter::WmiConnection> sheet, thread;
  std::unique_ptr<adapter::AdapterList> list;
  std::unique_ptr<adapter::LinkContext> context;
};

void Run(benchmark::State& state, Poller& p) {
  for (auto _ : state) p.Poll();
  if (p.context->displayed.bssList.size() != 32) state.SkipWithError("not 32 cells in the list");
}

// Path A: the device file's status block and cell list (XP).
void BM_AcquireDeviceBlock(benchmark::State& state) {
  Poller p("xp");
  Run(state, p);
}
BENCHMARK(BM_AcquireDeviceBlock)->Unit(benchmark::kMicrosecond);

// Path B: the shared status block (98 first edition, no MAC text).
void BM_AcquireSharedBlock(benchmark::State& state) {
  Poller p("98");
  p.context->info.macAddress.clear();
  Run(state, p);
}
BENCHMARK(BM_AcquireSharedBlock)->Unit(benchmark::kMicrosecond);

// Path C: one WMI object and the cell list object (98 SE).
void BM_AcquireWmiObject(benchmark::State& state) {
  Poller p("98se");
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
      Poller p(windows.c_str());
      if (windows == "98") p.context->info.macAddress.clear();
      Run(state, p);
    })->Iterations(kCostPolls);
  return true;
}();

}  // namespace
