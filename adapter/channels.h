// Channel words and the texts made from them, shared by every page, the tray, the pipe
// and the profile store.
//
// A channel word holds the centre frequency in MHz in bits 0-15, the turbo flag in bit 24
// (5 GHz) and the 802.11g flag in bit 26 (2.4 GHz).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/card/card_types.h"

namespace tovix::adapter {

inline constexpr std::uint32_t kChannelTurboFlag = 1u << 24;
inline constexpr std::uint32_t kChannel11gFlag = 1u << 26;

// The bands a frequency can lie in. The original card has 2.4 and 5 GHz only; a card of
// today reports 6 GHz too. A frequency in none of them is a driver's mistake.
enum class Band { kNone, k2GHz, k5GHz, k6GHz };
// 2412-2900 MHz (the card's numbers above 14 included), 4910-5925 MHz (Japan's 4.9 GHz channels
// included), 5930-7125 MHz.
Band BandOf(std::uint32_t mhz);

// 'T', 'A', 'G' or 'B'; 'E' for 6 GHz; '-' for a frequency outside every band.
char BandLetter(std::uint32_t channel_word);
// The channel number of a frequency (truncating), 0 outside the bands: 2.4 GHz 1-14,
// 5 GHz 32-177 (and 183-196 at 4.9 GHz), 6 GHz 1-233.
int ChannelNumber(std::uint32_t mhz);

// What a channel outside every band shows: the driver's frequency cannot be right.
inline constexpr std::string_view kUnknownChannel = "--";

// The current channel: "A/36/5.180GHz", "E/ 1/5.955GHz"; empty for an all-zero word,
// kUnknownChannel for a frequency outside every band.
std::string FormatChannel(std::uint32_t channel_word);
// A scanned cell's channel from the device file or WMI: "A/36/5.180GHz"; kUnknownChannel
// outside every band (a zero word included).
std::string FormatBssChannel(std::uint32_t channel_word);
// A scanned cell's channel from the 98 shared block, which carries the number: "36 / 5.180GHz".
std::string FormatSharedBssChannel(int channel_number);
// The two cell texts written at `at`, which has room for kChannelTextRoom characters;
// they return the end. The poll writes 32 of them a second over texts it keeps.
inline constexpr std::size_t kChannelTextRoom = 32;
char* PutBssChannel(char* at, std::uint32_t channel_word);
char* PutSharedBssChannel(char* at, int channel_number);

// The signal level 1-5 of an RSSI, as the icons show it: up to 20 → 1, 21-30 → 2, 31-40 → 3,
// 41-50 → 4, above 50 → 5.
constexpr int RssiLevel(std::int32_t rssi) {
  if (rssi <= 20) return 1;
  if (rssi <= 30) return 2;
  if (rssi <= 40) return 3;
  if (rssi <= 50) return 4;
  return 5;
}

// The driver's channel codes ("clist").
using card::ChannelCodeToNumber;
using card::ChannelNumberToCode;

}  // namespace tovix::adapter
