// One open registry key, closed when destroyed: the one way the program holds a key.
// Move-only; every failure is returned as false, and out-parameters change only on success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace tovix::platform {

class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(Registry& registry) : registry_(&registry) {}
  // Takes over a key opened by the registry's own calls.
  RegKey(Registry& registry, HKey key) : registry_(&registry), key_(key) {}
  ~RegKey() { Close(); }
  RegKey(RegKey&& other) noexcept : registry_(other.registry_), key_(other.key_) {
    other.key_ = kNoKey;
  }
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Full access for an administrator, read-only otherwise. Fails when a key is held.
  bool Open(HKey root, std::string_view path);
  bool OpenSub(std::string_view name, RegKey& target) const;
  // Create or open with full access.
  bool Create(HKey root, std::string_view path);
  bool CreateSub(std::string_view name, RegKey& target) const;
  bool Close();
  bool IsOpen() const { return key_ != kNoKey; }
  explicit operator bool() const { return IsOpen(); }

  // True only for a REG_DWORD value; the DWORD is taken as a signed 32-bit integer.
  bool ReadDword(std::string_view name, std::int32_t& out) const;
  // True only for REG_SZ or REG_EXPAND_SZ of at most 1024 bytes; the text ends at its
  // first zero byte.
  bool ReadString(std::string_view name, std::string& out) const;
  bool WriteDword(std::string_view name, std::int32_t value) const;
  bool WriteString(std::string_view name, std::string_view text) const;
  bool EnumSubkey(std::uint32_t index, std::string& out) const;
  bool DeleteTree(std::string_view name) const;
  bool DeleteValue(std::string_view name) const;

  HKey handle() const { return key_; }
  // The registry it was given (not for one made without).
  Registry& registry() const { return *registry_; }

 private:
  bool OpenWith(HKey parent, std::string_view path, bool create);

  Registry* registry_ = nullptr;
  HKey key_ = kNoKey;
};

}  // namespace tovix::platform
