// The radio behind the card's driver front (card_driver.h): where the driver's answers
// come from. The simulated machine's card has a radio in a simulated world
// (sim_radio.h); the host's has the computer's own Wi-Fi through NetworkManager
// (platform/host/). Both take the same settings and report the same status, so the
// front that encodes them for the program is one.
//
// Locking: the front calls its radio with the front's own lock held, one call at a time,
// so a radio needs no lock against the front; one that is fed from elsewhere as well
// (NetworkManager's signals) guards that part itself.
#pragma once

#include <memory>
#include <vector>

#include "platform/card/card_config.h"
#include "platform/card/driver_contract.h"
#include "platform/card/driver_status.h"

namespace tovix::card {

// What the machine tool shows besides the status.
struct RadioFacts {
  bool radio_on = false;  // the driver's radio setting (the hardware switch aside)
  bool hardware_switch_on = false;
  bool scanning = false;
};

class CardRadio {
 public:
  virtual ~CardRadio() = default;

  // The device started with the settings of its driver key and the radio on or off as
  // that key says. A started radio begins afresh: no link, no cells, counters from zero.
  virtual void Start(const CardConfig& config, bool radio_on) = 0;
  // Disabled, pulled out or unloaded: no link; nothing is reported until the next start.
  virtual void Stop() = 0;
  // New settings at once (the configuration class was written): the link is given up
  // and sought again with them.
  virtual void Configure(const CardConfig& config) = 0;
  // The driver's radio setting.
  virtual void SetRadio(bool on) = 0;
  // The switch on the card, flipped by the machine.
  virtual void SetHardwareSwitch(bool on) = 0;
  // A scan request; its cells show in Cells() once it is done.
  virtual void Scan() = 0;

  // What the driver reports now. The card's own identity and regulatory domain are the
  // front's to fill in.
  virtual DriverStatus Status() = 0;
  // The cells the last scan saw, in the driver's order; shared and never changed, so a
  // reader keeps it as long as it likes.
  virtual std::shared_ptr<const std::vector<ScanEntry>> Cells() = 0;
  virtual RadioFacts Facts() = 0;
  // What the card can do (the capabilities class).
  virtual card::Abilities Abilities() { return card::kOriginalAbilities; }
};

}  // namespace tovix::card
