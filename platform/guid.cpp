/*
 * Converts a Guid to its braced 38-character text and back. ParseGuid checks length and
 * punctuation before HexDigits reads fixed positions, and fills a local Guid so that a failure
 * leaves the caller's untouched.
 */
#include "platform/guid.h"

#include <cstdio>

namespace tovix::platform {

std::string FormatGuid(const Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

namespace {

// The caller keeps `pos + count` within `text`; `count` is at most 8, as a ninth digit would push
// the first out of 32 bits.
bool HexDigits(std::string_view text, std::size_t pos, std::size_t count, std::uint32_t* value) {
  std::uint32_t v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // "1F" gives 1, then 1 << 4 | 15 = 31.
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

bool ParseGuid(std::string_view text, Guid* guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  Guid g;
  std::uint32_t v;
  if (!HexDigits(text, 1, 8, &g.data1)) return false;
  if (!HexDigits(text, 10, 4, &v)) return false;
  g.data2 = static_cast<std::uint16_t>(v);
  if (!HexDigits(text, 15, 4, &v)) return false;
  g.data3 = static_cast<std::uint16_t>(v);
  // Where each byte's two digits start; 22 to 25 skips the dash at 24.
  static constexpr std::size_t kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!HexDigits(text, kPos[i], 2, &v)) return false;
    g.data4[i] = static_cast<std::uint8_t>(v);
  }
  *guid = g;
  return true;
}

}  // namespace tovix::platform
