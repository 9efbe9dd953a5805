/*
 * Turns a key text into enciphered bytes or their hex form, and back. Enciphering fits the text to
 * the length given by the bit count, pads it with zeros to whole blocks and runs the cipher;
 * deciphering reverses this and cuts the padding off. The result does not record the bit count,
 * the hex flag or the cipher, so both directions must be given the same ones. Input that is
 * refused yields an empty result.
 */
#include "platform/crypto/stored_key.h"

#include <algorithm>
#include <cctype>

namespace tovix::platform::crypto {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Takes upper case only: PlainBytes folds case before calling, while FromHexText does not and so
// refuses lower-case digits.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The plain bytes of a key text: hex digits pairwise (a missing or foreign digit counts
// as 0), or each character's code.
std::vector<std::uint8_t> PlainBytes(std::string_view text, std::size_t length, bool hex) {
  std::vector<std::uint8_t> plain(length, 0);
  if (!hex) {
    std::copy_n(text.begin(), std::min(length, text.size()), plain.begin());
    return plain;
  }
  auto digit = [&](std::size_t i) {
    if (i >= text.size()) return 0;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    return std::max(DigitValue(c), 0);
  };
  // For two bytes, "A5F" gives A5 F0, the missing last digit counting as 0.
  for (std::size_t i = 0; i < length; ++i)
    plain[i] = static_cast<std::uint8_t>(digit(2 * i) << 4 | digit(2 * i + 1));
  return plain;
}

}  // namespace

std::size_t PlainLength(std::int32_t bits) {
  // Small and negative counts are caught before the cast, which would make a negative one huge.
  return bits < 8 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(bits) / 8, kMaxPlainBytes);
}

Blowfish InstallKeyCipher(std::string_view install_key) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(install_key.data());
  return Blowfish(std::span(bytes, std::min<std::size_t>(install_key.size(), 255)));
}

std::string ToHexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

// Writes to the output only when the whole text is valid; an empty text succeeds with no bytes.
bool FromHexText(std::string_view text, std::vector<std::uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = DigitValue(text[2 * i]);
    const int lo = DigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  *bytes = std::move(out);
  return true;
}

std::vector<std::uint8_t> EncipherKey(std::string_view text, std::int32_t bits, bool hex,
                                      const Blowfish& cipher) {
  const std::size_t length = PlainLength(bits);
  if (text.empty() || length == 0) return {};
  std::vector<std::uint8_t> block = PlainBytes(text, length, hex);
  // Rounds up to a multiple of 8, so 13 bytes become 16 and 8 stay 8.
  block.resize((block.size() + 7) / 8 * 8, 0);
  cipher.EncryptLittleEndian(block);
  return block;
}

std::string EncipherKeyToText(std::string_view text, std::int32_t bits, bool hex,
                              const Blowfish& cipher) {
  return ToHexText(EncipherKey(text, bits, hex, cipher));
}

std::string DecipherKey(const std::vector<std::uint8_t>& cipher_text, std::int32_t bits, bool hex,
                        const Blowfish& cipher) {
  // A partial block is refused because the cipher would leave its bytes undeciphered.
  if (cipher_text.empty() || cipher_text.size() % 8 != 0 || cipher_text.size() > kMaxPlainBytes)
    return {};
  std::vector<std::uint8_t> plain = cipher_text;
  cipher.DecryptLittleEndian(plain);
  // Drops the padding, 16 bytes becoming 13 for 104 bits; the minimum keeps a larger bit count
  // from adding zeros.
  plain.resize(std::min(plain.size(), PlainLength(bits)));
  // Zero bytes stay in a hex key, where they may be real key bytes.
  if (hex) return ToHexText(plain);
  // A character key ends at its first zero byte, as the text it was made from did.
  const auto end = std::find(plain.begin(), plain.end(), 0);
  return std::string(plain.begin(), end);
}

std::string DecipherKeyText(std::string_view stored, std::int32_t bits, bool hex,
                            const Blowfish& cipher) {
  std::vector<std::uint8_t> cipher_text;
  if (stored.size() > 2 * kMaxPlainBytes || !FromHexText(stored, &cipher_text)) return {};
  return DecipherKey(cipher_text, bits, hex, cipher);
}

}  // namespace tovix::platform::crypto
