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
  if (path.empty() || path == "/") {
    const auto active = actives.find(device.active_connection);
    if (active == actives.end()) return nullptr;
    path = active->second.specific_object;
  }
  const auto& seen = device.access_points;
  if (std::find(seen.begin(), seen.end(), path) == seen.end()) return nullptr;
  const auto ap = access_points.find(path);
  return ap == access_points.end() ? nullptr : &ap->second;
}

bool MayModifySystem(const NmState& state) {
  const auto it = state.permissions.find(kNmPermissionModifySystem);
  return it != state.permissions.end() && (it->second == "yes" || it->second == "auth");
}

}  // namespace tovix::host
