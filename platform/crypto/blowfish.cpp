/*
 * Runs the Blowfish cipher and its key schedule. The constructor loads the tables, mixes in the
 * key and then overwrites them with the cipher's own output; afterwards they are only read, by the
 * block methods and the buffer methods built on them.
 */
#include "platform/crypto/blowfish.h"

namespace tovix::platform::crypto {

namespace detail {
extern const std::uint32_t kPiWords[1042];
}  // namespace detail

namespace {

std::uint32_t LoadLe32(const std::uint8_t* p) {
  // The top byte is widened first because shifting it as an int could reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

Blowfish::Blowfish(std::span<const std::uint8_t> key) {
  static constexpr std::uint8_t kZeroKey[1] = {0};
  if (key.empty()) key = kZeroKey;
  const std::uint32_t* pi = detail::kPiWords;
  // One pass uses up the table: 18 words here, then 4 x 256 for the S-boxes, 1042 in all.
  for (std::size_t i = 0; i < p_.size(); ++i) p_[i] = *pi++;
  for (auto& box : s_) {
    for (auto& word : box) word = *pi++;
  }

  std::size_t k = 0;
  for (auto& entry : p_) {
    std::uint32_t data = 0;
    for (int b = 0; b < 4; ++b) {
      // Key bytes enter high byte first and wrap: a 3-byte key gives bytes 0 1 2 0, then 1 2 0 1.
      data = (data << 8) | key[k];
      k = (k + 1) % key.size();
    }
    entry ^= data;
  }

  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (std::size_t i = 0; i < p_.size(); i += 2) {
    // Each call enciphers the previous result with the entries replaced so far, so the order of
    // these loops is part of the cipher.
    EncryptBlock(&left, &right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (std::size_t i = 0; i < box.size(); i += 2) {
      EncryptBlock(&left, &right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void Blowfish::EncryptBlock(std::uint32_t* left, std::uint32_t* right) const {
  std::uint32_t l = *left;
  std::uint32_t r = *right;
  // Two rounds per pass take turns on the halves, which saves swapping them each round.
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i + 1];
    l ^= F(r);
  }
  *left = r ^ p_[17];
  *right = l ^ p_[16];
}

void Blowfish::DecryptBlock(std::uint32_t* left, std::uint32_t* right) const {
  std::uint32_t l = *left;
  std::uint32_t r = *right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i - 1];
    l ^= F(r);
  }
  *left = r ^ p_[0];
  *right = l ^ p_[1];
}

void Blowfish::EncryptLittleEndian(std::span<std::uint8_t> data) const {
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    std::uint32_t l = LoadLe32(&data[i]);
    std::uint32_t r = LoadLe32(&data[i + 4]);
    EncryptBlock(&l, &r);
    StoreLe32(&data[i], l);
    StoreLe32(&data[i + 4], r);
  }
}

void Blowfish::DecryptLittleEndian(std::span<std::uint8_t> data) const {
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    std::uint32_t l = LoadLe32(&data[i]);
    std::uint32_t r = LoadLe32(&data[i + 4]);
    DecryptBlock(&l, &r);
    StoreLe32(&data[i], l);
    StoreLe32(&data[i + 4], r);
  }
}

}  // namespace tovix::platform::crypto
