// Keys and passwords never reach the registry in clear: they are enciphered under the
// adapter's per-install key, the "CardCfgId" text in its driver key, which the driver
// reads too so that it can reverse the operation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/blowfish.h"
#include "platform/registry.h"

namespace tovix::profiles {

// Where the per-install key is stored, and where the text used when no UUID can be
// made is configured (a setting, not a key built into the program).
inline constexpr std::string_view kInstallKeyValue = "CardCfgId";
inline constexpr std::string_view kFallbackKeyPath = "SOFTWARE\\ZENDOR\\PRAMET";
inline constexpr std::string_view kFallbackKeyValue = "InstallKeyFallback";

// A fresh UUID as 36 lower-case characters (8-4-4-4-12), or nothing when none can be made.
using UuidSource = std::function<std::optional<std::string>()>;
std::optional<std::string> RandomUuid();

// Keeps the key schedule of the last install key it read: one object serves one thread.
class KeyScrambler {
 public:
  // `adapter_key` is the current adapter key path under HKEY_LOCAL_MACHINE; empty: none.
  KeyScrambler(platform::Registry& registry, std::string adapter_key, UuidSource uuid = RandomUuid);

  std::string Scramble(std::string_view text, std::int32_t bits, bool hex) const;
  std::string Descramble(std::string_view stored, std::int32_t bits, bool hex) const;
  std::vector<std::uint8_t> ScrambleToBytes(std::string_view text, std::int32_t bits,
                                            bool hex) const;
  // 0 for an empty text, else bits / 8.
  static std::int32_t KeyByteLength(std::string_view text, std::int32_t bits);

  // The install key text (at most 255 characters), created on first need; "" when there is
  // none and none can be written. Read anew on every call: an installer may replace it.
  std::string GetInstallKey() const;
  void EnsureInstallKey() const;

  const std::string& adapter_key() const { return adapter_key_; }

 private:
  std::optional<std::string> ReadInstallKey() const;
  // The cipher of the install key as it reads now; the schedule is made again only when
  // the text has changed.
  const platform::crypto::Blowfish& Cipher() const;

  platform::Registry& registry_;
  std::string adapter_key_;
  UuidSource uuid_;
  mutable std::string cipher_key_;
  mutable std::optional<platform::crypto::Blowfish> cipher_;
};

}  // namespace tovix::profiles
