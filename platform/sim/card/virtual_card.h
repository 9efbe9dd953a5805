// The simulated card: the driver front (card_driver.h) over a radio in the simulated
// radio world (sim_radio.h).
#pragma once

#include "platform/sim/card/card_driver.h"
#include "platform/sim/card/radio_world.h"

namespace tovix::sim {

class VirtualCard final : public CardDriver {
 public:
  VirtualCard(CardDescription desc, WindowsClass cls, platform::Clock& clock,
              platform::Registry& hive, RadioWorld& world);
};

}  // namespace tovix::sim
