// The simulated card's radio: it scans the radio world, joins the best cell that matches
// its settings, loses the link when its cell fades, and counts frames while linked.
//
// Worked lazily on the clock: every call first brings the radio up to Clock::Now()
// (scans finishing, links forming or lost, counters growing), so the same calls at the
// same times always give the same answers. Not locked: its front calls it one call at a
// time (card_radio.h).
#pragma once

#include <memory>

#include "platform/card/card_driver.h"
#include "platform/card/card_radio.h"
#include "platform/clock.h"
#include "platform/sim/card/radio_world.h"

namespace tovix::sim {

class SimRadio final : public card::CardRadio {
 public:
  SimRadio(const card::CardDescription& desc, platform::Clock& clock, RadioWorld& world);
  ~SimRadio() override;

  void Start(const card::CardConfig& config, bool radio_on) override;
  void Stop() override;
  void Configure(const card::CardConfig& config) override;
  void SetRadio(bool on) override;
  void SetHardwareSwitch(bool on) override;
  void Scan() override;
  card::DriverStatus Status() override;
  std::shared_ptr<const std::vector<card::ScanEntry>> Cells() override;
  card::RadioFacts Facts() override;
  card::Abilities Abilities() override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tovix::sim
