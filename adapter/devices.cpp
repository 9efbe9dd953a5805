/*
 * Walks the device manager's devices and the registry to tie a service name or an exported device
 * name to its device, status or class key. ForEachDevice drives the enumeration,
 * FindDeviceByService uses it to match a service, and ServiceDevice keeps the result together with
 * the device set it came from. The registry searches open subkeys one by one and test the values
 * under them, with ReadText for values whose string type can vary.
 */
#include "adapter/devices.h"

#include <algorithm>

#include "adapter/text.h"

namespace tovix::adapter {

std::uint32_t ForEachDevice(
    platform::DeviceManager& devices, platform::DeviceSet set,
    const std::function<bool(std::uint32_t, const platform::DeviceInfoData&)>& visit) {
  std::uint32_t index = 0;
  for (platform::DeviceInfoData device;
       devices.EnumDeviceInfo(set, index, &device) == platform::kErrorSuccess;) {
    const bool stop = visit(index, device);
    // Counted before the stop test, so the device that ended the walk is included: stopping at
    // index 2 returns 3.
    ++index;
    if (stop) break;
  }
  return index;
}

platform::DeviceSet OpenAllPresentDevices(platform::DeviceManager& devices) {
  platform::DeviceSet set = platform::kNoDeviceSet;
  // No class is named here; the all-classes flag makes the null pointer acceptable.
  if (devices.GetClassDevs(nullptr, platform::kDigcfAllClasses | platform::kDigcfPresent, &set) !=
      platform::kErrorSuccess)
    return platform::kNoDeviceSet;
  return set;
}

bool FindDeviceByService(platform::DeviceManager& devices, platform::DeviceSet set,
                         std::string_view service, platform::DeviceInfoData* found,
                         std::uint32_t* found_index) {
  bool result = false;
  // Returning false moves on to the next device. The outputs are written only on a match, so after
  // a false result they hold what the caller put there.
  ForEachDevice(devices, set, [&](std::uint32_t index, const platform::DeviceInfoData& device) {
    std::uint32_t status = 0, problem = 0;
    if (devices.GetDevNodeStatus(device.dev_inst, &status, &problem) != platform::kCrSuccess)
      return false;
    std::string name;
    if (devices.GetDeviceStringProperty(set, device, platform::kSpdrpService, &name) !=
            platform::kErrorSuccess ||
        name != service)
      return false;
    *found = device;
    *found_index = index;
    result = true;
    return true;
  });
  return result;
}

bool IsDisabled(std::uint32_t status, std::uint32_t problem) {
  // The problem code has a meaning only while the has-problem flag is set, so both are tested.
  return (status & platform::kDnHasProblem) != 0 && problem == platform::kCmProbDisabled;
}

ServiceDevice::ServiceDevice(platform::DeviceManager& devices, std::string_view service)
    : devices_(devices), set_(devices, OpenAllPresentDevices(devices)) {
  found_ = set_.get() != platform::kNoDeviceSet &&
           FindDeviceByService(devices, set_.get(), service, &device_, &index_);
}

bool ServiceDevice::Status(std::uint32_t* status, std::uint32_t* problem) const {
  // found_ comes first, so the manager is not asked about a device_ that was never filled.
  return found_ &&
         devices_.GetDevNodeStatus(device_.dev_inst, status, problem) == platform::kCrSuccess;
}

bool IsAdapterDisabled(platform::DeviceManager& devices, std::string_view service) {
  std::uint32_t status = 0, problem = 0;
  // The left side of && runs first and fills status and problem before IsDisabled reads them.
  return ServiceDevice(devices, service).Status(&status, &problem) && IsDisabled(status, problem);
}

std::vector<std::string> ServicesWithParameters(platform::Registry& registry,
                                                std::string_view value1, std::string_view value2) {
  std::vector<std::string> names;
  platform::RegKey services(registry);
  if (!services.Open(platform::kHkeyLocalMachine, kServicesKey)) return names;
  std::string service;
  for (std::uint32_t i = 0; services.EnumSubkey(i, service); ++i) {
    platform::RegKey parameters(registry);
    std::string text;
    // The two values only have to be readable as strings; their text is overwritten and dropped.
    if (services.OpenSub(service + "\\Parameters", parameters) &&
        parameters.ReadString(value1, text) && parameters.ReadString(value2, text))
      names.push_back(service);
  }
  return names;
}

std::optional<std::string> FindClassKeyByExport(platform::Registry& registry,
                                                std::string_view device_name) {
  platform::RegKey classes(registry);
  if (!classes.Open(platform::kHkeyLocalMachine, kNtClassKey)) return std::nullopt;
  std::string sub;
  for (std::uint32_t i = 0; classes.EnumSubkey(i, sub); ++i) {
    platform::RegKey linkage(registry);
    std::string exported;
    // Export goes through ReadText because it may be a multi-string, of which the first string is
    // compared.
    if (classes.OpenSub(sub + "\\Linkage", linkage) && ReadText(linkage, "Export", exported) &&
        EqualsIgnoreAsciiCase(exported, device_name))
      return sub;
  }
  return std::nullopt;
}

// On failure `out` is left untouched, which callers use to keep a default or an earlier text.
bool ReadText(const platform::RegKey& key, std::string_view name, std::string& out) {
  if (!key.IsOpen()) return false;
  platform::RegType type = platform::kRegNone;
  platform::Bytes data;
  if (key.registry().QueryValue(key.handle(), name, &type, &data) != platform::kErrorSuccess)
    return false;
  if (type != platform::kRegSz && type != platform::kRegExpandSz && type != platform::kRegMultiSz)
    return false;
  // Data with no zero byte is taken whole; a multi-string holding "ab" and "cd" gives "ab".
  out.assign(data.begin(), std::find(data.begin(), data.end(), 0));
  return true;
}

}  // namespace tovix::adapter
