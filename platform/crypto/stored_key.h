// The stored form of a key or password, shared by the program that writes it and the
// card's driver that reverses it. The plain value (two hexadecimal digits per byte, or
// one byte per character) is cut to the length field, zero-filled to whole 8-byte blocks,
// enciphered with Blowfish under the install key text and written as upper-case hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/blowfish.h"

namespace tovix::platform::crypto {

// Longest plain value, in bytes; a stored text is at most twice as many digits.
inline constexpr std::size_t kMaxPlainBytes = 120;

// Bytes a key of `bits` stands for: bits / 8, never negative, at most kMaxPlainBytes.
std::size_t PlainLength(std::int32_t bits);

// The cipher of an install key text: its first 255 bytes, or a single zero byte for an
// empty text, as the driver takes it. Its key schedule is most of the cost of a stored
// key: a caller with several keys to do keeps it.
Blowfish InstallKeyCipher(std::string_view install_key);

// The enciphered bytes of `text` (nothing for an empty text or a length below 8 bits).
std::vector<std::uint8_t> EncipherKey(std::string_view text, std::int32_t bits, bool hex,
                                      const Blowfish& cipher);
// The same as upper-case hexadecimal text.
std::string EncipherKeyToText(std::string_view text, std::int32_t bits, bool hex,
                              const Blowfish& cipher);

// Reverses EncipherKeyToText. A stored text that it cannot have produced (odd number of
// digits, a character outside 0-9 and A-F, more than 2 * kMaxPlainBytes digits) gives the
// empty text: the key is lost, not misread.
std::string DecipherKeyText(std::string_view stored, std::int32_t bits, bool hex,
                            const Blowfish& cipher);
// Reverses EncipherKey on raw bytes (the driver's side); a length that is not a whole
// number of blocks gives the empty text.
std::string DecipherKey(const std::vector<std::uint8_t>& cipher_text, std::int32_t bits, bool hex,
                        const Blowfish& cipher);

// Upper-case hex text of bytes, and its reverse (false for text it cannot have produced).
std::string ToHexText(const std::vector<std::uint8_t>& bytes);
bool FromHexText(std::string_view text, std::vector<std::uint8_t>* bytes);

}  // namespace tovix::platform::crypto
