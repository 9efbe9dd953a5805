/*
 * Models the controller's side of the line: command bytes go in, framed reports come out for the
 * caller to deliver. Receive gathers a command with its arguments, Answer picks the report, and
 * Frame applies the configured faults and stamps the current epoch. Reset and the suspend notice
 * advance that epoch, so a caller can use Current to drop reports from an earlier run.
 */
#include "handheld/kvb/sim/sim_controller.h"

#include <cstdio>
#include <utility>

namespace tovix::kvb::sim {

namespace {

// Has to equal the notice the driver's PowerDown writes, or the model would not fall asleep.
constexpr std::uint8_t kSuspendNotice = 0x92;

// Argument bytes after a command byte. 0xC0-0xFF start a raw packet whose low nibble
// counts its data bytes. (0x15 is taken with its argument, as code 30 sends it.)
int ArgumentCount(std::uint8_t command) {
  // 0xC2 takes two data bytes; 0xC0 takes none and is answered at once.
  if (command >= 0xC0) return command & 0x0F;
  if ((command & 0xF0) == 0x40) return 1;
  switch (command) {
    case 0x03:
    case 0x14:
    case 0x15:
    case 0x50:
    case 0x51:
    case 0x81:
    case 0x82:
      return 1;
    case 0x16:
    case 0x80:
      return 2;
    default:
      return 0;
  }
}

std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

}  // namespace

void SimController::Log(const std::string& item) {
  if (!wire_.empty()) wire_ += ' ';
  wire_ += item;
}

std::string SimController::TakeWire() { return std::exchange(wire_, {}); }

std::optional<SimController::Transmission> SimController::Receive(std::uint8_t byte) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", byte);
  Log(hex);
  // Logged first, so the wire record also shows bytes sent while the chip cannot react.
  if (in_reset_ || asleep_) return std::nullopt;
  // A byte counted as an argument is not read as a command, so 0x92 here does not put the model to
  // sleep.
  if (arguments_left_ > 0) {
    // Arguments carry settings the model does not keep; only the end of the command counts.
    return --arguments_left_ == 0 ? Answer(command_) : std::nullopt;
  }
  command_ = byte;
  arguments_left_ = ArgumentCount(byte);
  return arguments_left_ == 0 ? Answer(command_) : std::nullopt;
}

void SimController::SetReset(bool asserted) {
  if (asserted == in_reset_) return;
  in_reset_ = asserted;
  // Assertion and release each advance it: from epoch 4, a full pulse ends at 6. Repeating the
  // same level changes nothing.
  ++epoch_;
  if (asserted) return;
  Log("R");
  asleep_ = false;
  // A command cut off by the reset is forgotten; the next byte starts a new one.
  arguments_left_ = 0;
}

std::optional<SimController::Transmission> SimController::Answer(std::uint8_t command) {
  // Tested before the silent setting, so a silent controller still goes to sleep.
  if (command == kSuspendNotice) {
    asleep_ = true;
    ++epoch_;
    return std::nullopt;
  }
  if (config_.silent) return std::nullopt;
  const ControllerConfig& c = config_;
  std::vector<std::uint8_t> report;
  if (command >= 0xC0) {
    report = {c.raw_reply};
  } else if ((command & 0xF0) == 0x70) {
    // Any command from 0x70 to 0x7F is answered with id 0x70, the only one of that range the
    // parser knows.
    report = {0x70, High(c.value70), Low(c.value70)};
  } else if ((command & 0xF0) == 0xA0) {
    report = {0xA0, c.valueA0};
  } else if (command == 0x13) {
    report = {0x13};
    report.insert(report.end(), c.info.begin(), c.info.end());
  } else if (command == 0x15) {
    report = {0x15, c.value15};
  } else if (command == 0x90) {
    report = {0x90, High(c.value90), Low(c.value90)};
  } else if (command == 0x91) {
    report = {0x91, c.value91};
  } else if (command == 0x93) {
    report = {0x93, c.value93};
  } else if (command == 0x94 && c.answers_94) {
    report = {0x94, High(c.value94), Low(c.value94)};
  } else {
    return std::nullopt;
  }
  return Frame(std::move(report), c.reply_delay);
}

SimController::Transmission SimController::Touch(std::uint16_t x, std::uint16_t y) const {
  return Frame({0x04, High(x), Low(x), High(y), Low(y)}, Millis(0));
}

SimController::Transmission SimController::Frame(std::vector<std::uint8_t> report,
                                                 Millis delay) const {
  Transmission t{delay, epoch_, {}};
  if (config_.parity_errors) {
    // Bytes that would derail the parser if the driver took them.
    t.bytes.push_back({0x04, true, false});
    t.bytes.push_back({0x13, false, true});
  }
  // A cut 0x70 report sends 70 01; if a release (05) follows, the parser takes it as the low byte
  // and yields 0x0105. Single-byte reports stay whole.
  if (config_.cut_short && report.size() > 1) report.pop_back();
  for (const std::uint8_t b : report) t.bytes.push_back({b});
  return t;
}

}  // namespace tovix::kvb::sim
