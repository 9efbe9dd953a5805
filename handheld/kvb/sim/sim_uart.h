// A serial port like the processor's (16550-style, 64-byte receive FIFO) as far as the
// driver uses it. Not locked: its owner serialises every access.
//
// Transmitter empty (line status bit 6) clears when a byte is written and sets again
// once the byte has gone: a byte takes about 174 us at 57,600 bit/s, so on a clock of
// whole milliseconds it has gone by the next millisecond, or after kSpinLooks status
// reads, which take as long on the processor's peripheral bus. Data ready (bit 0) is set
// while the receive FIFO holds a byte; the parity and framing error bits describe the
// byte at the head of the FIFO and, as on the hardware, are cleared by the status read
// that shows them. A byte written while the transmitter is busy counts as an overrun;
// bytes through a port not programmed for the controller (57,600 bit/s 8N1, FIFOs on,
// unit enabled) are garbled and counted.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "handheld/kvb/sim/sim_controller.h"
#include "platform/clock.h"

namespace tovix::kvb::sim {

class SimUart {
 public:
  static constexpr int kSpinLooks = 200;
  static constexpr std::size_t kFifoSize = 64;

  struct Stats {
    int transmit_overruns = 0;  // written while the transmitter was busy
    int garbled = 0;            // sent or received through an unprogrammed port
    int receive_overruns = 0;   // lost to a full FIFO
  };

  explicit SimUart(platform::Clock& clock) : clock_(clock) {}

  std::uint32_t Read(std::uint32_t offset);
  // The byte that goes out on the line, if this write sent one.
  std::optional<std::uint8_t> Write(std::uint32_t offset, std::uint32_t value);
  // Bytes arriving from the line; true when any got into the FIFO.
  bool Receive(const std::vector<LineByte>& bytes);
  // The port loses its programming when the processor sleeps.
  void PowerOff();

  bool DataWaiting() const { return !rx_.empty(); }
  bool Programmed() const;
  std::uint32_t modem_control() const { return mcr_; }
  const Stats& stats() const { return stats_; }

 private:
  bool TransmitterEmpty() const;

  platform::Clock& clock_;
  std::uint32_t ier_ = 0, lcr_ = 0, mcr_ = 0, isr_ = 0, dll_ = 0, dlh_ = 0;
  bool fifo_enabled_ = false;
  Millis busy_until_{0};
  int looks_since_write_ = kSpinLooks;
  std::deque<LineByte> rx_;
  bool head_reported_ = false;  // the head's error bits have been read
  bool overrun_ = false;
  Stats stats_;
};

}  // namespace tovix::kvb::sim
