/*
 * Assembles controller reports from single bytes with a state machine that keeps its place between
 * calls. State 0 reads the id and either finishes at once or picks a path: 1 for one data byte,
 * 2-3 for a 16-bit value, 4-7 for a touch, 8 for the block. Each path goes back to state 0 as it
 * yields its report.
 */
#include "handheld/kvb/report_parser.h"

namespace tovix::kvb {

namespace {

Report Finished(std::uint8_t id, std::uint16_t value = 0, std::uint16_t y = 0) {
  Report r;
  r.id = id;
  r.value = value;
  r.y = y;
  return r;
}

std::uint16_t Shifted(std::uint16_t acc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((acc << 8) | byte);
}

}  // namespace

std::optional<Report> ReportParser::Feed(std::uint8_t byte) {
  switch (state_) {
    case 0:
      id_ = byte;
      switch (byte) {
        case 0x70:
        case 0x90:
        case 0x94:
          state_ = 2;
          break;
        case 0x15:
        case 0x91:
        case 0x93:
        case 0x95:
        case 0x96:
        case 0xA0:
          state_ = 1;
          break;
        case 0x04:
          state_ = 4;
          break;
        case 0x13:
          state_ = 8;
          count_ = 0;
          break;
        case 0x05:
        case 0x12:
        case 0x18:
        case 0x19:
        case 0x1A:
          return Finished(byte);
        default:
          break;
      }
      return std::nullopt;
    case 1:
      state_ = 0;
      return Finished(id_, byte);
    case 2:
    case 4:
      // First data byte of both paths; the increment leads from 2 to 3 or from 4 to 5.
      a_ = byte;
      ++state_;
      return std::nullopt;
    case 3:
      state_ = 0;
      return Finished(id_, Shifted(a_, byte));
    case 5:
      a_ = Shifted(a_, byte);
      state_ = 6;
      return std::nullopt;
    case 6:
      b_ = byte;
      state_ = 7;
      return std::nullopt;
    case 7:
      state_ = 0;
      // High bytes come first: 04 01 23 02 45 gives value 0x0123 and y 0x0245.
      b_ = Shifted(b_, byte);
      return Finished(0x04, a_, b_);
    default: {  // 8: the information block
      // The 0x13 id zeroed count_, so the index runs from 0 to 12.
      block_[count_++] = byte;
      if (count_ < kInfoBlockSize) return std::nullopt;
      state_ = 0;
      Report r = Finished(0x13);
      r.block = block_;
      return r;
    }
  }
}

}  // namespace tovix::kvb
