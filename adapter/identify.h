// Identification of the adapter picked in the main sheet: its NDIS device, driver
// service, MAC address, hardware device ID, driver file, versions and dates, and whether
// it is present and enabled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "adapter/adapter_list.h"
#include "adapter/link_status.h"
#include "platform/device_manager.h"

namespace tovix::adapter {

// A device of the device manager and its enumeration index.
struct FoundDevice {
  platform::DeviceInfoData device;
  std::uint32_t index = 0;
};

struct Identification {
  // Present: the sheet starts polling. Absent: polling stays stopped.
  bool present = false;
  // NT5: the adapter's device, for the enable and disable commands.
  std::optional<FoundDevice> device;
};

// Resets the link history and fills `context.info` for `instance_name` through the
// sheet's connection (`list.connection()`). The caller holds `context.lock` exclusively
// and has stopped polling. Also sets `list.serviceName` on the WMI classes.
Identification IdentifyAdapter(AdapterList& list, LinkContext& context,
                               const std::string& instance_name);

// "DEV_" + four characters of an upper-cased hardware ID; none when it ends too early.
std::optional<std::string> DeviceIdOf(std::string_view hardware_id);
// FILETIME as local time "%d %b %Y %H:%M:%S" (two-digit day, English month).
std::string FormatFileDate(platform::FileTime time, int bias_minutes);
// "%d.%d.%d.%d" of a fixed file version.
std::string FormatFileVersion(const platform::FixedFileVersion& version);

}  // namespace tovix::adapter
