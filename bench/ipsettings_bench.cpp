// The ping sweep of one /24 network on the default machine (the pauses pass on a manual
// clock, so what is measured is the probe threads and the echo requests), and the table
// lookup after it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ipsettings/ap_address.h"
#include "platform/clock.h"
#include "platform/sim/sim_machine.h"

namespace {

using namespace tovix;

struct Machine {
  Machine() {
    std::string error;
    machine = sim::SimMachine::Create(nlohmann::json::parse(sim::DefaultDescriptionText()), clock,
                                      {}, &error);
    clock.Advance(platform::Millis(10000));  // the card joins its cell
  }
  platform::ManualClock clock;
  std::unique_ptr<sim::SimMachine> machine;
};

void BM_SweepLocalNetworks(benchmark::State& state) {
  Machine m;
  for (auto _ : state) {
    ipsettings::AccessPointLocator locator(m.machine->system(),
                                           static_cast<std::uint32_t>(getpid()));
    locator.SweepLocalNetworks();
  }
}
BENCHMARK(BM_SweepLocalNetworks)->Unit(benchmark::kMillisecond);

void BM_FindAccessPointAddress(benchmark::State& state) {
  Machine m;
  ipsettings::AccessPointLocator locator(m.machine->system(), static_cast<std::uint32_t>(getpid()));
  locator.SweepLocalNetworks();
  for (auto _ : state)
    benchmark::DoNotOptimize(locator.FindAccessPointAddress("00-0B-6B-00-00-01"));
}
BENCHMARK(BM_FindAccessPointAddress)->Unit(benchmark::kMicrosecond);

}  // namespace
