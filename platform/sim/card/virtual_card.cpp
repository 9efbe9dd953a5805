#include "platform/sim/card/virtual_card.h"

#include "platform/sim/card/sim_radio.h"

namespace tovix::sim {

VirtualCard::VirtualCard(CardDescription desc, WindowsClass cls, platform::Clock& clock,
                         platform::Registry& hive, RadioWorld& world)
    : CardDriver(desc, cls, clock, hive, std::make_unique<SimRadio>(desc, clock, world)) {}

}  // namespace tovix::sim
