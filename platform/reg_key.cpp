/*
 * Holds one registry handle and passes each operation to the Registry that issued it. Open, Create
 * and their Sub forms all end in OpenWith, which stores a handle only after the registry reports
 * success. The other operations test IsOpen before touching registry_, which is null in a
 * default-made object; an open key implies a registry.
 */
#include "platform/reg_key.h"

#include <algorithm>

namespace tovix::platform {

namespace {
constexpr std::uint32_t kStringBuffer = 1024;
}

// The key held so far is closed first, or its handle would be lost. Clearing other.key_ keeps two
// objects from closing one handle. `other` keeps its registry and can be opened again.
RegKey& RegKey::operator=(RegKey&& other) noexcept {
  if (this != &other) {
    Close();
    registry_ = other.registry_;
    key_ = other.key_;
    other.key_ = kNoKey;
  }
  return *this;
}

// Refuses while a key is held, since storing the new handle would drop the old one unclosed. Only
// opening adapts the rights to the account; creating asks for full access whoever runs it.
bool RegKey::OpenWith(HKey parent, std::string_view path, bool create) {
  if (IsOpen() || registry_ == nullptr) return false;
  HKey key = kNoKey;
  const WinError e =
      create ? registry_->CreateKey(parent, path, kKeyAllAccess, &key)
             : registry_->OpenKey(parent, path,
                                  registry_->IsAdministrator() ? kKeyAllAccess : kKeyRead, &key);
  if (e != kErrorSuccess) return false;
  key_ = key;
  return true;
}

bool RegKey::Open(HKey root, std::string_view path) {
  return OpenWith(root, path, false);
}
bool RegKey::Create(HKey root, std::string_view path) {
  return OpenWith(root, path, true);
}

bool RegKey::OpenSub(std::string_view name, RegKey& target) const {
  if (!IsOpen() || target.IsOpen()) return false;
  // OpenWith needs a registry, and `target` may have been made without one. It keeps this one even
  // if the open then fails.
  target.registry_ = registry_;
  return target.OpenWith(key_, name, false);
}

bool RegKey::CreateSub(std::string_view name, RegKey& target) const {
  if (!IsOpen() || target.IsOpen()) return false;
  target.registry_ = registry_;
  return target.OpenWith(key_, name, true);
}

bool RegKey::Close() {
  if (!IsOpen()) return false;
  const bool ok = registry_->CloseKey(key_) == kErrorSuccess;
  // Forgotten even when CloseKey fails, so the destructor does not close the same handle again.
  key_ = kNoKey;
  return ok;
}

bool RegKey::ReadDword(std::string_view name, std::int32_t& out) const {
  std::uint32_t value = 0;
  if (!IsOpen() || registry_->GetDword(key_, name, &value) != kErrorSuccess) return false;
  // The bits are kept: 0xFFFFFFFF reads as -1, and WriteDword turns -1 back into 0xFFFFFFFF.
  out = static_cast<std::int32_t>(value);
  return true;
}

bool RegKey::ReadString(std::string_view name, std::string& out) const {
  if (!IsOpen()) return false;
  RegType type = kRegNone;
  std::uint8_t buffer[kStringBuffer];
  std::uint32_t size = sizeof buffer;
  if (registry_->QueryValue(key_, name, &type, buffer, &size) != kErrorSuccess) return false;
  if (type != kRegSz && type != kRegExpandSz) return false;
  // `size` is now the value's byte count. The search stops there, so text stored without a
  // terminator is taken whole: "ab" plus a zero byte and a bare "ab" both give two characters.
  const std::uint8_t* end = std::find(buffer, buffer + size, 0);
  out.assign(reinterpret_cast<const char*>(buffer), reinterpret_cast<const char*>(end));
  return true;
}

bool RegKey::WriteDword(std::string_view name, std::int32_t value) const {
  return IsOpen() &&
         registry_->SetDword(key_, name, static_cast<std::uint32_t>(value)) == kErrorSuccess;
}

bool RegKey::WriteString(std::string_view name, std::string_view text) const {
  return IsOpen() && registry_->SetString(key_, name, text) == kErrorSuccess;
}

bool RegKey::EnumSubkey(std::uint32_t index, std::string& out) const {
  std::string name;
  // A name of 1024 bytes passes; one of 1025 gives false, as a failed EnumKey does.
  if (!IsOpen() || registry_->EnumKey(key_, index, &name) != kErrorSuccess ||
      name.size() > kStringBuffer)
    return false;
  out = std::move(name);
  return true;
}

bool RegKey::DeleteTree(std::string_view name) const {
  return IsOpen() && registry_->DeleteTree(key_, name) == kErrorSuccess;
}

bool RegKey::DeleteValue(std::string_view name) const {
  return IsOpen() && registry_->DeleteValue(key_, name) == kErrorSuccess;
}

}  // namespace tovix::platform
