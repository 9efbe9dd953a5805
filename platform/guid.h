// GUIDs as the system writes them: class GUIDs of the device manager, device-interface
// classes, network configuration instance IDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovix::platform {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend bool operator==(const Guid&, const Guid&) = default;
};

// "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
std::string FormatGuid(const Guid& guid);
// The braced form above, either letter case. False, `guid` untouched, on anything else.
bool ParseGuid(std::string_view text, Guid* guid);

// Network adapters, {4D36E972-E325-11CE-BFC1-08002BE10318}.
inline constexpr Guid kGuidNetClass{
    0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// The NDIS LAN device-interface class, {AD498944-762F-11D0-8DCB-00C04FC3358C}.
inline constexpr Guid kGuidNdisLanClass{
    0xAD498944, 0x762F, 0x11D0, {0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C}};

}  // namespace tovix::platform
