// The reply parser: the controller's reports, one byte at a time, in nine states.
//
// The first byte of a report (its id) decides how many bytes follow. The parser has no
// time-out: a report cut short is finished by whatever bytes come next, as on the device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tovix::kvb {

inline constexpr std::size_t kInfoBlockSize = 13;

// One finished report.
struct Report {
  std::uint8_t id = 0;
  std::uint16_t value = 0;  // the data byte, the 16-bit value, or x of a touch
  std::uint16_t y = 0;      // y of a touch
  std::array<std::uint8_t, kInfoBlockSize> block{};  // the data of a 0x13 report
};

class ReportParser {
 public:
  // Takes the next byte; returns the report this byte finished, if any. Bytes that
  // start no report of the table are ignored.
  std::optional<Report> Feed(std::uint8_t byte);

  int state() const { return state_; }

 private:
  int state_ = 0;
  std::uint8_t id_ = 0;
  std::uint16_t a_ = 0;  // accumulator A
  std::uint16_t b_ = 0;  // accumulator B
  std::size_t count_ = 0;
  std::array<std::uint8_t, kInfoBlockSize> block_{};
};

}  // namespace tovix::kvb
