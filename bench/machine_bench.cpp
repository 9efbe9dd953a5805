// What a program running on a machine folder pays while idle: the machine's look at the
// tool's requests, every kControlPeriod (300 ms). Divide by the period for the share of a
// core: 30 us per look is 0.01 %.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/sim/machine_folder.h"

namespace {

void BM_IdleControlLook(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovix-bench-XXXXXX").string();
  const std::string folder = mkdtemp(pattern.data());
  tovix::platform::ManualClock clock;
  std::string error;
  auto machine = tovix::sim::OpenMachineFolder(folder, clock, true, &error);
  if (!machine) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) machine->CheckControl();
  machine.reset();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleControlLook);

void BM_FindCardThroughDeviceManager(benchmark::State& state) {
  namespace p = tovix::platform;
  p::ManualClock clock;
  std::string error;
  tovix::sim::SimMachine::Options options;
  auto machine = tovix::sim::SimMachine::Create(
      nlohmann::json::parse(tovix::sim::DefaultDescriptionText()), clock, options, &error);
  p::DeviceManager& dm = machine->system().devices;
  // The program's FindDeviceByService: every present device, its status and service.
  for (auto _ : state) {
    p::DeviceSet set = p::kNoDeviceSet;
    dm.GetClassDevs(nullptr, p::kDigcfAllClasses | p::kDigcfPresent, &set);
    p::DeviceInfoData d;
    std::string service;
    for (std::uint32_t i = 0; dm.EnumDeviceInfo(set, i, &d) == p::kErrorSuccess; ++i) {
      std::uint32_t status = 0, problem = 0;
      if (dm.GetDevNodeStatus(d.dev_inst, &status, &problem) != p::kCrSuccess) continue;
      if (dm.GetDeviceStringProperty(set, d, p::kSpdrpService, &service) == p::kErrorSuccess &&
          service == "VOVUZ50")
        break;
    }
    dm.DestroyDeviceInfoList(set);
    benchmark::DoNotOptimize(service);
  }
}
BENCHMARK(BM_FindCardThroughDeviceManager);

}  // namespace
