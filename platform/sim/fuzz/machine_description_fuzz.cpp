// libFuzzer target: the machine description reader, and the machine built from what it
// accepts (the installer's registry, the radio world, the timeline), without running it.
// A description is read or refused with a message naming why; an accepted one builds a
// machine or is refused the same way, never half.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/sim/machine_description.h"
#include "platform/sim/sim_machine.h"

using namespace tovix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::MachineDescription description;
  nlohmann::json json;
  std::string error;
  if (!sim::ReadDescriptionText(text, &description, &json, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (!error.empty()) __builtin_trap();
  platform::ManualClock clock;
  sim::SimMachine::Options options;
  options.run = false;
  std::string build_error;
  auto machine = sim::SimMachine::Create(json, clock, options, &build_error);
  if ((machine == nullptr) == build_error.empty()) __builtin_trap();
  return 0;
}
