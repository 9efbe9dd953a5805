// WMI of the simulated machine: the namespace "\\.\root\wmi" with the classes of the
// cards' driver and of NDIS, answered by the running cards.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/wmi.h"

namespace tovix::card {
class CardDriver;
}

namespace tovix::sim {

class SimWmi : public platform::WmiLocator {
 public:
  // `running_cards` lists the cards whose device is started, in device order; it is
  // asked on every enumeration, lookup and store.
  explicit SimWmi(std::function<std::vector<card::CardDriver*>()> running_cards);

  // A machine without WMI (NT4, 98 first edition): connecting fails with
  // kRegDbEClassNotReg, as creating the locator would.
  void SetAvailable(bool available);

  platform::HResult ConnectServer(std::string_view name_space,
                                  platform::WmiServicesPtr* services) override;

  struct Shared;  // what every connection shares with the locator

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tovix::sim
