/*
 * Typed reads and writes built on the virtual QueryValue and SetValue, so each Registry
 * implementation shares them; the getters check the stored type and leave the result alone on
 * failure.
 */
#include "platform/registry.h"

namespace tovix::platform {

// The stored size includes the added zero: "ab" is written as three bytes.
WinError Registry::SetString(HKey key, std::string_view name, std::string_view text, RegType type) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  return SetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
}

WinError Registry::SetDword(HKey key, std::string_view name, std::uint32_t value) {
  // Lowest byte first, whatever the machine's own order.
  const std::uint8_t data[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return SetValue(key, name, kRegDword, data, 4);
}

WinError Registry::SetBinary(HKey key, std::string_view name, const Bytes& data) {
  return SetValue(key, name, kRegBinary, data.data(), static_cast<std::uint32_t>(data.size()));
}

// Removes all trailing zeros, so text stored without a terminator reads the same as text with one.
WinError Registry::GetString(HKey key, std::string_view name, std::string* text) {
  RegType type = kRegNone;
  Bytes data;
  const WinError e = QueryValue(key, name, &type, &data);
  if (e != kErrorSuccess) return e;
  if (type != kRegSz && type != kRegExpandSz) return kErrorInvalidData;
  while (!data.empty() && data.back() == 0) data.pop_back();
  text->assign(data.begin(), data.end());
  return kErrorSuccess;
}

WinError Registry::GetDword(HKey key, std::string_view name, std::uint32_t* value) {
  RegType type = kRegNone;
  Bytes data;
  const WinError e = QueryValue(key, name, &type, &data);
  if (e != kErrorSuccess) return e;
  // The size test also keeps the four indexes below in range.
  if (type != kRegDword || data.size() != 4) return kErrorInvalidData;
  *value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
  return kErrorSuccess;
}

}  // namespace tovix::platform
