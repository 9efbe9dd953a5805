// The controller chip at the far end of the serial line, as a model: it takes the
// driver's command bytes and answers with the reports of the report table.
//
// What each command means is the firmware's business; the model only knows how many
// argument bytes a command has and which commands are answered. Its faults are settings:
// slow, silent, answering only the older version query 0x91, corrupt bytes before every
// report, reports cut short.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace tovix::kvb::sim {

using platform::Millis;

// A byte on the line to the processor, as the port receives it.
struct LineByte {
  std::uint8_t value = 0;
  bool parity_error = false;
  bool framing_error = false;
};

struct ControllerConfig {
  Millis reply_delay{0};       // each report this long after the command that asks for it
  bool silent = false;         // answers no command (touches and keys still come)
  bool answers_94 = true;      // false: knows only the version query 0x91
  bool parity_errors = false;  // every report comes after a byte with a parity error and
                               // one with a framing error
  bool cut_short = false;      // reports of several bytes lose their last byte
  std::uint8_t raw_reply = 0x18;  // the report to a raw packet: 0x18, 0x19 or 0x1A
  // What the reports carry.
  std::uint16_t value70 = 0x0170;
  std::uint16_t value90 = 0x0290;
  std::uint16_t value94 = 0x0394;
  std::uint8_t value91 = 0x23;
  std::uint8_t value93 = 0x93;
  std::uint8_t value15 = 0x51;
  std::uint8_t valueA0 = 0xA5;
  std::array<std::uint8_t, 13> info{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
};

class SimController {
 public:
  // Bytes for the line, `delay` after now. `epoch` names the controller's run that made
  // them: a reset or a suspend notice ends the run, and what it had not sent is lost.
  struct Transmission {
    Millis delay{0};
    std::uint32_t epoch = 0;
    std::vector<LineByte> bytes;
  };

  explicit SimController(ControllerConfig config = {}) : config_(config) {}

  // A byte from the processor; the report it asks for, if any.
  std::optional<Transmission> Receive(std::uint8_t byte);
  // The reset line: held in reset while asserted, starting afresh when released.
  void SetReset(bool asserted);
  // The platform's power-on: the controller wakes from the suspend notice (0x92).
  void PowerOn() { asleep_ = false; }
  bool Current(std::uint32_t epoch) const { return epoch == epoch_; }

  // Reports of its own: a touch, its release, a key.
  Transmission Touch(std::uint16_t x, std::uint16_t y) const;
  Transmission Release() const { return Frame({0x05}, Millis(0)); }
  Transmission Key() const { return Frame({0x12}, Millis(0)); }

  // What it has received since the last call: hex bytes, "R" where it was reset.
  std::string TakeWire();
  const ControllerConfig& config() const { return config_; }
  void set_config(const ControllerConfig& config) { config_ = config; }

 private:
  std::optional<Transmission> Answer(std::uint8_t command);
  Transmission Frame(std::vector<std::uint8_t> report, Millis delay) const;
  void Log(const std::string& item);

  ControllerConfig config_;
  bool in_reset_ = false;
  bool asleep_ = false;
  std::uint32_t epoch_ = 0;
  std::uint8_t command_ = 0;
  int arguments_left_ = 0;
  std::string wire_;
};

}  // namespace tovix::kvb::sim
