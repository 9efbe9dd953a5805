// The processor's registers the driver uses: byte offsets within their windows and the
// bits that matter, with the names of the processor's manual.
#pragma once

#include <cstdint>

namespace tovix::kvb::reg {

// Serial port (BTUART). The divisor latch replaces data and interrupt enable while open.
inline constexpr std::uint32_t kData = 0x00;             // receive / transmit; divisor low
inline constexpr std::uint32_t kInterruptEnable = 0x04;  // divisor high
inline constexpr std::uint32_t kFifoControl = 0x08;
inline constexpr std::uint32_t kLineControl = 0x0C;
inline constexpr std::uint32_t kModemControl = 0x10;
inline constexpr std::uint32_t kLineStatus = 0x14;
inline constexpr std::uint32_t kInfraredSelect = 0x20;

inline constexpr std::uint32_t kLsrDataReady = 1u << 0;
inline constexpr std::uint32_t kLsrOverrun = 1u << 1;
inline constexpr std::uint32_t kLsrParityError = 1u << 2;
inline constexpr std::uint32_t kLsrFramingError = 1u << 3;
inline constexpr std::uint32_t kLsrTransmitRequest = 1u << 5;
inline constexpr std::uint32_t kLsrTransmitterEmpty = 1u << 6;

inline constexpr std::uint32_t kLcr8N1 = 0x03;
inline constexpr std::uint32_t kLcrDivisorLatch = 1u << 7;
inline constexpr std::uint32_t kFcrEnable = 0x01;
inline constexpr std::uint32_t kFcrResetBoth = 0x06;
inline constexpr std::uint32_t kMcrOut2 = 1u << 3;
inline constexpr std::uint32_t kIerUnitEnable = 1u << 6;
inline constexpr std::uint32_t kDivisor57600 = 0x10;  // 14.7456 MHz / (16 x 16)

// GPIO.
inline constexpr std::uint32_t kGpdr1 = 0x10;   // direction, lines 32-63
inline constexpr std::uint32_t kGpdr2 = 0x14;   // direction, lines 64-80
inline constexpr std::uint32_t kGpsr2 = 0x20;   // set, lines 64-80
inline constexpr std::uint32_t kGpcr2 = 0x2C;   // clear, lines 64-80
inline constexpr std::uint32_t kGafr1L = 0x5C;  // alternate functions, lines 32-47
inline constexpr std::uint32_t kGafr2L = 0x64;  // alternate functions, lines 64-79

inline constexpr std::uint32_t kResetLineBit = 1u << 5;  // line 69 in the 64-80 registers

// Power manager.
inline constexpr std::uint32_t kPgsr2 = 0x28;  // sleep state, lines 64-80

}  // namespace tovix::kvb::reg
