/*
 * Reads a string property of any length: one try with 200 bytes, then one more at the size the
 * first call reported.
 */
#include "platform/device_manager.h"

#include <vector>

namespace tovix::platform {

WinError DeviceManager::GetDeviceStringProperty(DeviceSet set, const DeviceInfoData& device,
                                                std::uint32_t property, std::string* text) {
  std::vector<std::uint8_t> buffer(200);
  RegType type = kRegNone;
  std::uint32_t required = 0;
  WinError result = GetDeviceRegistryProperty(set, device, property, &type, buffer.data(),
                                              static_cast<std::uint32_t>(buffer.size()), &required);
  if (result == kErrorInsufficientBuffer) {
    buffer.resize(required);
    result = GetDeviceRegistryProperty(set, device, property, &type, buffer.data(),
                                       static_cast<std::uint32_t>(buffer.size()), &required);
  }
  // `text` is assigned only past this point, so a failure leaves the caller's string as it was.
  if (result != kErrorSuccess) return result;
  buffer.resize(required);
  while (!buffer.empty() && buffer.back() == 0) buffer.pop_back();
  // Only trailing zeros are gone: "A\0B\0\0" arrives as "A\0B", its inner zero kept.
  text->assign(buffer.begin(), buffer.end());
  return kErrorSuccess;
}

}  // namespace tovix::platform
