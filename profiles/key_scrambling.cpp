/*
 * Converts key texts to their stored form and back with a Blowfish cipher derived from an install
 * key, a registry value in the adapter's HKLM key. Every conversion of non-empty text goes through
 * one cached cipher, which reads the install key again each time and so follows a change in the
 * registry. If the value cannot be read, one is written first. Text enciphered under one install
 * key needs that same key to be read back.
 */
#include "profiles/key_scrambling.h"

#include <cstdio>
#include <random>

#include "platform/crypto/stored_key.h"
#include "platform/reg_key.h"

namespace tovix::profiles {

using platform::RegKey;

namespace crypto = platform::crypto;

std::optional<std::string> RandomUuid() {
  try {
    std::random_device device;
    std::uint8_t b[16];
    for (auto& byte : b) byte = static_cast<std::uint8_t>(device());
    // The masks keep the random low bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF below.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return std::string(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

KeyScrambler::KeyScrambler(platform::Registry& registry, std::string adapter_key, UuidSource uuid)
    : registry_(registry), adapter_key_(std::move(adapter_key)), uuid_(std::move(uuid)) {}

std::optional<std::string> KeyScrambler::ReadInstallKey() const {
  if (adapter_key_.empty()) return std::nullopt;
  RegKey key(registry_);
  std::string text;
  if (!key.Open(platform::kHkeyLocalMachine, adapter_key_) ||
      !key.ReadString(kInstallKeyValue, text))
    return std::nullopt;
  // Only the first 255 bytes count.
  if (text.size() > 255) text.resize(255);
  return text;
}

// Leaves a readable install key alone, since replacing it would make texts already stored
// undecipherable.
void KeyScrambler::EnsureInstallKey() const {
  if (ReadInstallKey()) return;
  std::optional<std::string> text = uuid_ ? uuid_() : std::nullopt;
  if (!text) {
    RegKey settings(registry_);
    std::string fallback;
    if (settings.Open(platform::kHkeyLocalMachine, kFallbackKeyPath) &&
        settings.ReadString(kFallbackKeyValue, fallback) && !fallback.empty())
      text = fallback;
  }
  if (!text || adapter_key_.empty()) return;
  RegKey key(registry_);
  if (key.Open(platform::kHkeyLocalMachine, adapter_key_)) key.WriteString(kInstallKeyValue, *text);
}

std::string KeyScrambler::GetInstallKey() const {
  if (auto text = ReadInstallKey()) return *text;
  EnsureInstallKey();
  // Reads back instead of trusting the write: if nothing was stored, the key is the empty string.
  return ReadInstallKey().value_or(std::string());
}

const crypto::Blowfish& KeyScrambler::Cipher() const {
  std::string key = GetInstallKey();
  if (!cipher_ || key != cipher_key_) {
    cipher_.emplace(crypto::InstallKeyCipher(key));
    cipher_key_ = std::move(key);
  }
  return *cipher_;
}

std::string KeyScrambler::Scramble(std::string_view text, std::int32_t bits, bool hex) const {
  // Returns before Cipher(), so empty text never creates an install key.
  if (text.empty()) return {};
  return crypto::EncipherKeyToText(text, bits, hex, Cipher());
}

std::string KeyScrambler::Descramble(std::string_view stored, std::int32_t bits, bool hex) const {
  if (stored.empty()) return {};
  return crypto::DecipherKeyText(stored, bits, hex, Cipher());
}

std::vector<std::uint8_t> KeyScrambler::ScrambleToBytes(std::string_view text, std::int32_t bits,
                                                        bool hex) const {
  if (text.empty()) return {};
  return crypto::EncipherKey(text, bits, hex, Cipher());
}

std::int32_t KeyScrambler::KeyByteLength(std::string_view text, std::int32_t bits) {
  // The length follows from `bits`, not from the text: 104 gives 13.
  return text.empty() ? 0 : bits / 8;
}

}  // namespace tovix::profiles
