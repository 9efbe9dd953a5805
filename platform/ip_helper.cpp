/*
 * Converts IPv4 addresses to and from dotted text and computes the checksum that ICMP messages
 * carry.
 */
#include "platform/ip_helper.h"

#include <charconv>
#include <cstdio>

namespace tovix::platform {

std::string FormatIpv4(const Ipv4& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

bool ParseIpv4(std::string_view text, Ipv4* address) {
  Ipv4 a{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    unsigned value = 0;
    const auto [next, ec] = std::from_chars(p, end, value);
    // Signs and spaces fail in from_chars; the length limit refuses "0001", while "010" reads as
    // decimal 10.
    if (ec != std::errc() || next == p || next - p > 3 || value > 255) return false;
    a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    p = next;
  }
  if (p != end) return false;
  *address = a;
  return true;
}

std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte is the high half of a zero-padded word. Carries are then folded back: FF FF
  // 00 02 sums to 0x10001, folds to 2 and gives 0xFFFD.
  if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace tovix::platform
