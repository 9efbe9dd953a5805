// The simulated card: the driver front (card_driver.h) over a radio in the simulated
// radio world (sim_radio.h).
#pragma once

#include "platform/card/card_driver.h"
#include "platform/sim/card/radio_world.h"

namespace tovix::sim {

class VirtualCard final : public card::CardDriver {
 public:
  VirtualCard(card::CardDescription desc, card::WindowsClass cls, platform::Clock& clock,
              platform::Registry& hive, RadioWorld& world);
};

}  // namespace tovix::sim
