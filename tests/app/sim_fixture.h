// A simulated machine for a test: the embedded default description, or one of the
// examples in platform/sim/machines/, in memory, on the test's clock.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/sim/sim_machine.h"

namespace tovix::app::testing {

// The default machine's "OpenAir" access point.
inline constexpr char kOpenAir[] = "00-0B-6B-00-00-01";

inline nlohmann::json MachineDescription(const std::string& name = "default") {
  std::ifstream in(std::string(TOVIX_SOURCE_DIR) + "/platform/sim/machines/" + name + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

class SimFixture {
 public:
  // `hive_path`: the registry hive's file; empty for a private one in memory.
  explicit SimFixture(platform::Clock& clock,
                      const nlohmann::json& description = MachineDescription(), bool run = true,
                      const std::string& hive_path = {}) {
    std::string error;
    sim::SimMachine::Options options;
    options.run = run;
    if (!hive_path.empty()) options.hive_path = hive_path;
    machine_ = sim::SimMachine::Create(description, clock, options, &error);
    if (machine_ == nullptr) {
      std::fprintf(stderr, "test machine: %s\n", error.c_str());
      std::abort();
    }
  }
  sim::SimMachine& machine() { return *machine_; }
  platform::System& system() { return machine_->system(); }

 private:
  std::unique_ptr<sim::SimMachine> machine_;
};

}  // namespace tovix::app::testing
