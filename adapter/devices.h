// The device manager as the adapter code walks it, and registry texts of any string type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_manager.h"
#include "platform/reg_key.h"

namespace tovix::adapter {

inline constexpr std::string_view kNetClassGuidText = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
inline constexpr std::string_view kNtClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr std::string_view kNetClassKey9x =
    "SYSTEM\\CurrentControlSet\\Services\\Class\\Net\\";

// Calls `visit` for each device of the set by index from 0 until it returns true or the
// set ends. Returns the number of devices enumerated.
std::uint32_t ForEachDevice(
    platform::DeviceManager& devices, platform::DeviceSet set,
    const std::function<bool(std::uint32_t, const platform::DeviceInfoData&)>& visit);

// Every present device of every class; null set when it cannot be opened.
platform::DeviceSet OpenAllPresentDevices(platform::DeviceManager& devices);

// The first device of the set whose service property equals `service` (letter case
// included); devices whose node status cannot be read are passed over.
bool FindDeviceByService(platform::DeviceManager& devices, platform::DeviceSet set,
                         std::string_view service, platform::DeviceInfoData* device,
                         std::uint32_t* index);

// The device of a service among every present device, with the set it was found in.
class ServiceDevice {
 public:
  ServiceDevice(platform::DeviceManager& devices, std::string_view service);
  bool found() const { return found_; }
  // The node status; false when the device was not found or its status cannot be read.
  bool Status(std::uint32_t* status, std::uint32_t* problem) const;
  platform::DeviceSet set() const { return set_.get(); }
  const platform::DeviceInfoData& device() const { return device_; }
  std::uint32_t index() const { return index_; }

 private:
  platform::DeviceManager& devices_;
  platform::ScopedDeviceSet set_;
  platform::DeviceInfoData device_;
  std::uint32_t index_ = 0;
  bool found_ = false;
};

// Whether the device of the service is disabled by the user; not found counts as not.
bool IsAdapterDisabled(platform::DeviceManager& devices, std::string_view service);
bool IsDisabled(std::uint32_t status, std::uint32_t problem);

// NT4: every service under SYSTEM\CurrentControlSet\Services whose Parameters key holds
// both string values; the card's driver names each adapter as a service of its own.
std::vector<std::string> ServicesWithParameters(platform::Registry& registry,
                                                std::string_view value1, std::string_view value2);

// NT5: the network class subkey ("0001") whose Linkage "Export" equals `device_name`
// ignoring case.
std::optional<std::string> FindClassKeyByExport(platform::Registry& registry,
                                                std::string_view device_name);

// A string value of any string type (a multi-string gives its first string), up to its
// first zero byte.
bool ReadText(const platform::RegKey& key, std::string_view name, std::string& out);

}  // namespace tovix::adapter
