// One poll's worth of driver queries on each way to the driver, with 32 cells in range:
// what every later poll of the program pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/card/card_driver.h"
#include "platform/card/wmi_classes.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/sim/card/radio_world.h"
#include "platform/sim/card/sim_radio.h"
#include "platform/sim/card/sim_wmi.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

nlohmann::json ThirtyTwoCells() {
  nlohmann::json radio;
  radio["seed"] = 3;
  for (int i = 0; i < 32; ++i) {
    char bssid[18];
    std::snprintf(bssid, sizeof bssid, "00-0B-6B-00-01-%02X", i);
    radio["bss"].push_back({{"ssid", "Cell " + std::to_string(i)},
                            {"bssid", bssid},
                            {"channel", i % 2 ? 36 : 6},
                            {"signal", 20 + i},
                            {"drift", 3}});
  }
  return radio;
}

// A card linked for a while on a machine of the given class.
struct Machine {
  explicit Machine(WindowsClass cls) {
    std::string error;
    hive = platform::Registry::Open(":memory:", {}, &error);
    world = RadioWorld::FromJson(ThirtyTwoCells(), clock, &error);
    card =
        std::make_unique<CardDriver>(CardDescription{}, cls, clock, *hive,
                                     std::make_unique<SimRadio>(CardDescription{}, clock, *world));
    card->Start();
    clock.Advance(platform::Millis(10'000));
    wmi = std::make_unique<SimWmi>([this] { return std::vector<CardDriver*>{card.get()}; });
    wmi->ConnectServer("\\\\.\\root\\wmi", &services);
  }

  platform::ManualClock clock;
  std::unique_ptr<platform::Registry> hive;
  std::unique_ptr<RadioWorld> world;
  std::unique_ptr<CardDriver> card;
  std::unique_ptr<SimWmi> wmi;
  platform::WmiServicesPtr services;
};

// Path A: the address check of the device search, the diagnostic block, the cell list.
void BM_DevicePoll(benchmark::State& state) {
  Machine m(WindowsClass::kNt5);
  std::vector<std::uint8_t> buffer(40 * kBssEntrySize);
  std::uint32_t returned = 0;
  for (auto _ : state) {
    m.clock.Advance(platform::Millis(1000));
    m.card->QueryGlobalStats(kOid8023CurrentAddress, buffer.data(), 6, &returned);
    m.card->QueryGlobalStats(kOidDiagBlock, buffer.data(), kDiagBlockSize, &returned);
    m.card->QueryGlobalStats(kOidBssList, buffer.data(), 20 * kBssEntrySize, &returned);
    m.card->QueryGlobalStats(kOidBssList, buffer.data(), 30 * kBssEntrySize, &returned);
    m.card->QueryGlobalStats(kOidBssList, buffer.data(), 40 * kBssEntrySize, &returned);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_DevicePoll);

// Path B: the program reads the block the driver keeps current (here refreshed per read).
void BM_SharedBlockPoll(benchmark::State& state) {
  Machine m(WindowsClass::k98);
  std::vector<std::uint8_t> copy(card::kSharedBlockSize);
  for (auto _ : state) {
    m.clock.Advance(platform::Millis(1000));
    const std::uint8_t* block = m.card->SharedBlock();
    std::memcpy(copy.data(), block, card::kSharedBlockSize);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_SharedBlockPoll);

// Path C: the one object with every value, read property by property, and the cell list
// read cell by cell.
void BM_WmiPoll(benchmark::State& state) {
  Machine m(WindowsClass::k9x);
  // The names as the program passes them: text of its own, not the class's.
  std::vector<std::string> diag_names;
  for (const auto& p : GetWmiClass(WmiClassId::kDiagEverything).properties()) {
    diag_names.emplace_back(p.name);
  }
  diag_names.erase(diag_names.begin(), diag_names.begin() + 2);  // InstanceName, Active
  static const char* const kCell[] = {"Channel", "Rssi", "Bssid", "Ssid", "NetworkType", "Privacy"};
  const std::string name = m.card->InstanceName();
  const std::string diag_path =
      "\\\\.\\root\\wmi:Vovuzod5000_DiagEverything.InstanceName=\"" + name + "\"";
  const std::string list_path =
      "\\\\.\\root\\wmi:Vovuzod5000_BssidList.InstanceName=\"" + name + "\"";
  platform::Variant v;
  platform::CimType type = 0;
  for (auto _ : state) {
    m.clock.Advance(platform::Millis(1000));
    platform::WmiObjectPtr diag;
    m.services->GetObject(diag_path, &diag);
    for (const std::string& p : diag_names) diag->Get(p, &v, &type);
    platform::WmiObjectPtr list;
    m.services->GetObject(list_path, &list);
    platform::Variant cells;
    list->Get("Value", &cells, &type);
    for (std::int32_t i = cells.LowerBound(); i <= cells.UpperBound(); ++i) {
      platform::WmiObjectPtr cell;
      cells.GetElement(i, &cell);
      for (const char* p : kCell) cell->Get(p, &v, &type);
    }
    benchmark::DoNotOptimize(v);
  }
  state.counters["cells"] = static_cast<double>(32);
}
BENCHMARK(BM_WmiPoll);

}  // namespace
}  // namespace tovix::sim
