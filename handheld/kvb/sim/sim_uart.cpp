/*
 * Models the port as register state plus a receive FIFO. Write hands an outgoing byte back to the
 * owner, while Receive queues incoming ones for the driver to see in the line status and take from
 * the data register. Both directions depend on Programmed, so the line settings must be complete
 * before any byte gets through.
 */
#include "handheld/kvb/sim/sim_uart.h"

#include "handheld/kvb/registers.h"

namespace tovix::kvb::sim {

namespace {
constexpr std::uint32_t kIirNoInterrupt = 0x01;
constexpr std::uint32_t kIirFifosOn = 0xC0;
constexpr std::uint32_t kFcrResetReceive = 0x02;
}  // namespace

bool SimUart::Programmed() const {
  return (ier_ & reg::kIerUnitEnable) && lcr_ == reg::kLcr8N1 && fifo_enabled_ && dlh_ == 0 &&
         dll_ == reg::kDivisor57600;
}

bool SimUart::TransmitterEmpty() const {
  // A byte written at 10 ms is gone at 11 ms, or at the 200th status read if the clock stands
  // still; that read already counts itself.
  return looks_since_write_ >= kSpinLooks || clock_.Now() >= busy_until_;
}

std::uint32_t SimUart::Read(std::uint32_t offset) {
  // While the latch bit is set, the data and interrupt-enable offsets reach the divisor instead,
  // so a data read then takes nothing from the FIFO.
  const bool latch = lcr_ & reg::kLcrDivisorLatch;
  switch (offset) {
    case reg::kData: {
      if (latch) return dll_;
      if (rx_.empty()) return 0;
      const std::uint8_t byte = rx_.front().value;
      rx_.pop_front();
      // The next byte becomes the head, and its error bits have yet to be shown.
      head_reported_ = false;
      return byte;
    }
    case reg::kInterruptEnable:
      return latch ? dlh_ : ier_;
    case reg::kFifoControl:  // reads as the interrupt identification
      return kIirNoInterrupt | (fifo_enabled_ ? kIirFifosOn : 0);
    case reg::kLineControl:
      return lcr_;
    case reg::kModemControl:
      return mcr_;
    case reg::kLineStatus: {
      ++looks_since_write_;
      std::uint32_t status = reg::kLsrTransmitRequest;  // the FIFO is never filled
      if (TransmitterEmpty()) status |= reg::kLsrTransmitterEmpty;
      if (!rx_.empty()) {
        status |= reg::kLsrDataReady;
        if (!head_reported_) {
          if (rx_.front().parity_error) status |= reg::kLsrParityError;
          if (rx_.front().framing_error) status |= reg::kLsrFramingError;
          head_reported_ = true;
        }
      }
      if (overrun_) status |= reg::kLsrOverrun;
      overrun_ = false;
      return status;
    }
    case reg::kInfraredSelect:
      return isr_;
    default:
      return 0;
  }
}

std::optional<std::uint8_t> SimUart::Write(std::uint32_t offset, std::uint32_t value) {
  const bool latch = lcr_ & reg::kLcrDivisorLatch;
  switch (offset) {
    case reg::kData:
      if (latch) {
        dll_ = value & 0xFF;
        return std::nullopt;
      }
      // The early byte is counted but still goes out, and the busy time starts anew.
      if (!TransmitterEmpty()) ++stats_.transmit_overruns;
      busy_until_ = clock_.Now() + Millis(1);
      looks_since_write_ = 0;
      if (!Programmed()) {
        ++stats_.garbled;
        return std::nullopt;
      }
      return static_cast<std::uint8_t>(value);
    case reg::kInterruptEnable:
      (latch ? dlh_ : ier_) = value & 0xFF;
      break;
    case reg::kFifoControl:
      if (value & kFcrResetReceive) {
        rx_.clear();
        head_reported_ = false;
      }
      fifo_enabled_ = value & reg::kFcrEnable;
      break;
    case reg::kLineControl:
      lcr_ = value & 0xFF;
      break;
    case reg::kModemControl:
      mcr_ = value & 0x3F;
      break;
    case reg::kInfraredSelect:
      isr_ = value & 0x1F;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool SimUart::Receive(const std::vector<LineByte>& bytes) {
  if (!Programmed()) {
    stats_.garbled += static_cast<int>(bytes.size());
    return false;
  }
  bool any = false;
  for (const LineByte& b : bytes) {
    // The newest bytes are lost: 70 arriving at an empty FIFO leave 64 queued and 6 counted.
    if (rx_.size() >= kFifoSize) {
      overrun_ = true;
      ++stats_.receive_overruns;
      continue;
    }
    rx_.push_back(b);
    any = true;
  }
  return any;
}

void SimUart::PowerOff() {
  // With the unit-enable bit gone, Programmed is false and traffic is garbled until the driver
  // sets the port up again.
  ier_ = lcr_ = mcr_ = isr_ = dll_ = dlh_ = 0;
  fifo_enabled_ = false;
  rx_.clear();
  head_reported_ = false;
}

}  // namespace tovix::kvb::sim
