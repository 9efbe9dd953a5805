// The words a card and its radios share: station addresses, key bytes and the channel
// word the driver reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tovix::card {

using MacAddress = std::array<std::uint8_t, 6>;
using KeyBytes = std::vector<std::uint8_t>;

// Channel word: centre frequency in MHz in bits 0-15, turbo in bit 24 (5 GHz), 802.11g
// in bit 26 (2.4 GHz).
inline constexpr std::uint32_t kChannelTurbo = 1u << 24;
inline constexpr std::uint32_t kChannel11g = 1u << 26;
inline constexpr std::uint32_t ChannelMhz(std::uint32_t word) {
  return word & 0xFFFF;
}
inline constexpr bool Is5GHz(std::uint32_t word) {
  return ChannelMhz(word) > 4900;
}
// Channel number of a frequency (the card's own, as on the air).
std::uint32_t ChannelNumber(std::uint32_t mhz);

// Formats 6 bytes as "XX-XX-XX-XX-XX-XX"; parses that form or the colon form.
std::string MacText(const MacAddress& mac);
bool ParseMac(const std::string& text, MacAddress* mac);

}  // namespace tovix::card
