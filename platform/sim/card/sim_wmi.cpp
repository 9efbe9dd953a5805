#include "platform/sim/card/sim_wmi.h"

namespace tovix::sim {

struct SimWmi::Shared {
  std::function<std::vector<VirtualCard*>()> running_cards;
  bool available = true;
};

SimWmi::SimWmi(std::function<std::vector<VirtualCard*>()> running_cards)
    : shared_(std::make_shared<Shared>(Shared{std::move(running_cards)})) {}
void SimWmi::SetAvailable(bool available) { shared_->available = available; }
platform::HResult SimWmi::ConnectServer(std::string_view, platform::WmiServicesPtr*) {
  return platform::kRegDbEClassNotReg;
}

}  // namespace tovix::sim
