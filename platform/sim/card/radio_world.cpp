#include "platform/sim/card/radio_world.h"

#include <nlohmann/json.hpp>

namespace tovix::sim {

RadioWorld::RadioWorld(std::vector<BssDescription> cells, RadioTiming timing, std::uint64_t seed,
                       platform::Clock& clock)
    : cells_(std::move(cells)), timing_(timing), seed_(seed), clock_(clock) {
  for (const auto& c : cells_) levels_.push_back(c.signal);
}
std::unique_ptr<RadioWorld> RadioWorld::FromJson(const nlohmann::json&, platform::Clock& clock,
                                                 std::string*) {
  return std::make_unique<RadioWorld>(std::vector<BssDescription>{}, RadioTiming{}, 0, clock);
}
void RadioWorld::SetSignal(const std::string&, int) {}
void RadioWorld::Remove(const std::string&) {}
void RadioWorld::Restore(const std::string&) {}
bool RadioWorld::Has(const std::string&) const { return false; }
std::vector<RadioWorld::Cell> RadioWorld::Audible() const { return {}; }
std::optional<RadioWorld::Cell> RadioWorld::Find(const MacAddress&) const { return {}; }
int RadioWorld::ReportedLevel(const Cell& cell, platform::Millis, std::uint32_t) const {
  return cell.level;
}
int RadioWorld::IndexOf(const std::string&) const { return -1; }
std::string MacText(const MacAddress&) { return {}; }
bool ParseMac(const std::string&, MacAddress*) { return false; }
std::uint32_t ChannelNumber(std::uint32_t) { return 0; }

}  // namespace tovix::sim
