// Machines for tests: the default description (or an example), edited, on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/temp_folder.h"

namespace tovix::sim::testing {
using namespace ::tovix::card;

// The device and power broadcasts a listener received, in order.
struct NotificationRecorder final : platform::NotificationListener {
  void OnDeviceChange(const platform::DeviceBroadcast& b) override { device.push_back(b); }
  void OnPowerBroadcast(std::uint32_t event) override { power.push_back(event); }
  std::vector<std::uint32_t> Events() const {
    std::vector<std::uint32_t> out;
    for (const platform::DeviceBroadcast& b : device) out.push_back(b.event);
    return out;
  }
  std::vector<platform::DeviceBroadcast> device;
  std::vector<std::uint32_t> power;
};

inline nlohmann::json DefaultJson() {
  return nlohmann::json::parse(DefaultDescriptionText());
}

inline nlohmann::json ExampleJson(const std::string& name) {
  std::ifstream in(std::string(TOVIX_MACHINES_DIR) + "/" + name + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// The default description for another Windows version (the service pack its own).
inline nlohmann::json ForVersion(const std::string& version) {
  nlohmann::json j = DefaultJson();
  j["windows"] = version;
  j.erase("service_pack");
  if (version != "xp") j.erase("wireless_service");
  return j;
}

inline std::unique_ptr<SimMachine> MakeMachine(const nlohmann::json& description,
                                               platform::Clock& clock,
                                               SimMachine::Options options = {}) {
  std::string error;
  auto machine = SimMachine::Create(description, clock, options, &error);
  EXPECT_TRUE(machine) << error;
  return machine;
}

using test_support::TempFolder;

}  // namespace tovix::sim::testing
