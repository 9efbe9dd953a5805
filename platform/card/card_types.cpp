#include "platform/card/card_types.h"

#include <cstdio>

namespace tovix::card {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint32_t ChannelNumber(std::uint32_t mhz) {
  if (mhz > 4900) return (mhz - 5000) / 5;
  if (mhz == 2484) return 14;
  if (mhz >= 2485) return (mhz - 2512) / 20 + 15;
  return mhz >= 2407 ? (mhz - 2407) / 5 : 0;
}

std::string MacText(const MacAddress& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

bool ParseMac(const std::string& text, MacAddress* mac) {
  if (text.size() != 17) return false;
  MacAddress out{};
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

}  // namespace tovix::card
