/*
 * Creates a SimRadio from the same description, clock and world, and gives the card driver base
 * sole ownership.
 */
#include "platform/sim/card/virtual_card.h"

#include "platform/sim/card/sim_radio.h"

namespace tovix::sim {

VirtualCard::VirtualCard(card::CardDescription desc, card::WindowsClass cls, platform::Clock& clock,
                         platform::Registry& hive, RadioWorld& world)
    : card::CardDriver(desc, cls, clock, hive, std::make_unique<SimRadio>(desc, clock, world)) {}

}  // namespace tovix::sim
