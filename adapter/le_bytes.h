// Little-endian values in the driver's byte layouts.
#pragma once

#include <cstdint>

namespace tovix::adapter {

// Builds and splits little-endian integers byte by byte, so pointers need no alignment and the
// host's byte order does not matter: bytes 50 4A 00 00 read as 0x4A50.
inline std::uint32_t LeUint32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t LeInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(LeUint32(p));
}
inline std::uint16_t LeUint16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void PutLeUint32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace tovix::adapter
