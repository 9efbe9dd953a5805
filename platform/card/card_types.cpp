/*
 * Converts between channel frequencies, channel numbers and the driver's channel codes, and
 * between station addresses and their text. Both code lookups read one table indexed by channel
 * number, built on first use and unchanged afterwards. IsKnown5GHzChannel decides which 5 GHz
 * slots that table fills and which numbers above 165 have a code.
 */
#include "platform/card/card_types.h"

#include <array>
#include <cstdio>

namespace tovix::card {

namespace {

constexpr std::array<int, 32> k5GhzChannels = {
    34,  36,  38,  40,  42,  44,  46,  48,  50,  52,  56,  58,  60,  64,  100, 104,
    108, 112, 116, 120, 124, 128, 132, 136, 140, 149, 152, 153, 157, 160, 161, 165};
constexpr int kTableSize = 165;
// The original table ends at 165; today's 5 GHz band goes on to 177.
constexpr int kLastTableChannel = 177;

// Built once: 177 short texts.
const std::array<std::string, kLastTableChannel + 1>& CodeTable() {
  static const auto table = [] {
    std::array<std::string, kLastTableChannel + 1> t;
    // The filler goes in first so that the real codes overwrite it; slot 0 and the unused slots
    // above 165 stay empty.
    for (int n = 1; n <= kTableSize; ++n) t[n] = "--";
    for (int n = 1; n <= 13; ++n) t[n] = "b" + std::to_string(2407 + 5 * n);
    t[14] = "b2484";
    for (int n = 32; n <= kLastTableChannel; ++n)
      if (IsKnown5GHzChannel(n)) t[n] = "a" + std::to_string(5000 + 5 * n);
    return t;
  }();
  return table;
}

}  // namespace

bool IsKnown5GHzChannel(int n) {
  // The list catches numbers the four-apart rule misses, such as 42 and 152.
  for (int c : k5GhzChannels)
    if (c == n) return true;
  // The 20 MHz channels of today: 32-144 and 149-177, four apart.
  return (n >= 32 && n <= 144 && n % 4 == 0) || (n >= 149 && n <= 177 && n % 4 == 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t ChannelNumber(std::uint32_t mhz) {
  if (mhz > 4900) return (mhz - 5000) / 5;
  // Must precede the 5 MHz formula, which would give (2484 - 2407) / 5 = 15; 2437 correctly gives
  // 6 there.
  if (mhz == 2484) return 14;
  if (mhz >= 2485) return (mhz - 2512) / 20 + 15;
  return mhz >= 2407 ? (mhz - 2407) / 5 : 0;
}

std::string MacText(const MacAddress& mac) {
  // 17 characters and the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

bool ParseMac(const std::string& text, MacAddress* mac) {
  if (text.size() != 17) return false;
  MacAddress out{};
  // The first separator fixes the one required throughout, so mixed forms fail; `*mac` is written
  // only on success.
  const char separator = text[2];
  if (separator != '-' && separator != ':') return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const int hi = HexDigit(text[i * 3]);
    const int lo = HexDigit(text[i * 3 + 1]);
    if (hi < 0 || lo < 0) return false;
    if (i < 5 && text[i * 3 + 2] != separator) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  *mac = out;
  return true;
}

std::string ChannelNumberToCode(int channel_number) {
  if (channel_number < 1 || channel_number > kLastTableChannel) return {};
  // 169 gives "a5845", 170 an empty string.
  if (channel_number > kTableSize && !IsKnown5GHzChannel(channel_number)) return {};
  return CodeTable()[channel_number];
}

std::string ChannelCodeToNumber(std::string_view code) {
  const auto& table = CodeTable();
  // Skipping empty slots keeps an empty code from matching 166; "--" gives "15", its first slot.
  for (int n = 1; n <= kLastTableChannel; ++n)
    if (!table[n].empty() && table[n] == code) return std::to_string(n);
  return "0";
}

}  // namespace tovix::card
