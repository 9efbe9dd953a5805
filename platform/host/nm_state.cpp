/*
 * Answers questions about an NmState snapshot from its own fields, without any call on the bus.
 * The pointers handed out lead into the snapshot's containers, so they hold only until that entry
 * is changed or removed. Null or false covers whatever the snapshot does not know.
 */
#include "platform/host/nm_state.h"

#include <algorithm>

namespace tovix::host {

const NmDevice* NmState::Device(const std::string& iface) const {
  for (const NmDevice& d : devices)
    if (d.iface == iface) return &d;
  return nullptr;
}

const NmAccessPoint* NmState::LinkAccessPoint(const NmDevice& device) const {
  if (device.state != kNmDeviceStateActivated || !device.requested_uuid.empty()) return nullptr;
  std::string path = device.active_ap;
  // "/" is how D-Bus writes "no object", so it counts as empty here, and the access point the
  // active connection was started with stands in.
  if (path.empty() || path == "/") {
    const auto active = actives.find(device.active_connection);
    if (active == actives.end()) return nullptr;
    path = active->second.specific_object;
  }
  const auto& seen = device.access_points;
  // The path may come from the connection rather than the device, so it must be in the device's
  // own list as well as in the state's map.
  if (std::find(seen.begin(), seen.end(), path) == seen.end()) return nullptr;
  const auto ap = access_points.find(path);
  return ap == access_points.end() ? nullptr : &ap->second;
}

bool MayModifySystem(const NmState& state) {
  // A permission that was not reported counts as refused.
  const auto it = state.permissions.find(kNmPermissionModifySystem);
  return it != state.permissions.end() && (it->second == "yes" || it->second == "auth");
}

std::string DeviceStateReasonText(std::uint32_t reason) {
  static const std::map<std::uint32_t, const char*> kTexts = {
      {1, "unknown error"},
      {4, "configuration failed"},
      {5, "IP configuration could not be reserved"},
      {6, "IP configuration expired"},
      {7, "secrets were required, but not provided"},
      {8, "802.1X supplicant disconnected"},
      {9, "802.1X supplicant configuration failed"},
      {10, "802.1X supplicant failed"},
      {11, "802.1X supplicant took too long to authenticate"},
      {15, "DHCP client failed to start"},
      {16, "DHCP client error"},
      {17, "DHCP client failed"},
      {36, "the device was removed"},
      {38, "the supplicant is now available"},
      {39, "the modem could not be found"},
      {53, "the Wi-Fi network could not be found"},
      {54, "a secondary connection of the base connection failed"},
      {55, "DCB or FCoE setup failed"},
      {64, "the device's parent changed"},
      {65, "the device parent's management changed"},
  };
  const auto it = kTexts.find(reason);
  // A code missing from the table keeps its number: 53 gives its text, 12 gives "reason 12".
  return it != kTexts.end() ? it->second : "reason " + std::to_string(reason);
}

}  // namespace tovix::host
