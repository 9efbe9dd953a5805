// One open registry key, closed when destroyed: the wrapper the profile store and its
// neighbours use. Every failure is returned as false; out-parameters change only on success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/user_exception.h"

namespace tovix::profiles {

// A registry write that a save needs failed; the caller reports it (error code 90).
class RegistryFailure : public platform::UserException {
 public:
  explicit RegistryFailure(const std::string& what) : platform::UserException(what) {}
};


class RegKey {
 public:
  explicit RegKey(platform::Registry& registry) : registry_(&registry) {}
  ~RegKey() { Close(); }
  RegKey(RegKey&& other) noexcept : registry_(other.registry_), key_(other.key_) {
    other.key_ = platform::kNoKey;
  }
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Full access for an administrator, read-only otherwise. Fails when a key is held.
  bool Open(platform::HKey root, std::string_view path);
  bool OpenSub(std::string_view name, RegKey& target) const;
  // Create or open with full access.
  bool Create(platform::HKey root, std::string_view path);
  bool CreateSub(std::string_view name, RegKey& target) const;
  bool Close();
  bool IsOpen() const { return key_ != platform::kNoKey; }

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

  platform::Registry& registry() const { return *registry_; }
  platform::HKey handle() const { return key_; }

 private:
  bool OpenWith(platform::HKey parent, std::string_view path, bool create);

  platform::Registry* registry_;
  platform::HKey key_ = platform::kNoKey;
};

}  // namespace tovix::profiles
