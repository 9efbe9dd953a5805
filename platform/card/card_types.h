// The words a card and its radios share: station addresses, key bytes and the channel
// word the driver reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

// The value of a hexadecimal digit, -1 for another character.
int HexDigit(char c);

// Formats 6 bytes as "XX-XX-XX-XX-XX-XX"; parses that form or the colon form.
std::string MacText(const MacAddress& mac);
bool ParseMac(const std::string& text, MacAddress* mac);

// The 5 GHz channels a card of today may use: 32-144 and 149-177 in steps of 4, with the
// original card's 34 ... 46 and 50, 58, 152, 160 beside them.
bool IsKnown5GHzChannel(int channel_number);
// The channel codes of the driver's "clist" parameter: "b2412" ... "b2484" for 1-14,
// "a5170" ... "a5825" for the original card's 5 GHz channels and "a5160" ... "a5885" for
// the other 20 MHz channels of today's 5 GHz band, "--" for other numbers up to 165; ""
// outside 1-165 but for the 5 GHz channels 169, 173 and 177.
std::string ChannelNumberToCode(int channel_number);
// Decimal text of the first number whose code equals `code` exactly; "0" when none.
std::string ChannelCodeToNumber(std::string_view code);

}  // namespace tovix::card
