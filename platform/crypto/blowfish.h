// Blowfish as published by Schneier (1993): 16 rounds over 64-bit blocks, the P-array
// and S-boxes initialised from the hexadecimal digits of pi, the standard key schedule.
// Used by the stored-key scrambling and by the simulated driver that reverses it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tovix::platform::crypto {

class Blowfish {
 public:
  // Runs the key schedule (521 block encipherments). Key bytes are taken cyclically, so
  // only the first 72 matter; an empty key is taken as a single zero byte.
  explicit Blowfish(std::span<const std::uint8_t> key);

  void EncryptBlock(std::uint32_t* left, std::uint32_t* right) const;
  void DecryptBlock(std::uint32_t* left, std::uint32_t* right) const;

  // ECB over whole 8-byte blocks, each read as two little-endian words, bytes 0-3 the
  // left half and bytes 4-7 the right (the order the card's driver uses, not the
  // big-endian order of the published test vectors). A trailing partial block is left
  // as it is.
  void EncryptLittleEndian(std::span<std::uint8_t> data) const;
  void DecryptLittleEndian(std::span<std::uint8_t> data) const;

 private:
  std::uint32_t F(std::uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
  }

  std::array<std::uint32_t, 18> p_;
  std::array<std::array<std::uint32_t, 256>, 4> s_;
};

}  // namespace tovix::platform::crypto
