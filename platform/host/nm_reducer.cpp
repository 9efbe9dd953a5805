/*
 * Keeps work_, the picture of NetworkManager's Wi-Fi devices, access points and active
 * connections, current without touching the bus. Signals either change the picture at once or
 * queue paths in the sets of things to read; the caller drains these through the Take calls, reads
 * the objects and hands the properties back through AcceptDevice, AddDevice, SetAccessPoint and
 * SetActive. Effects for the outside gather apart from the picture: dirty_, device events, gone
 * paths and failures, each handed over once and then emptied. There is no lock, so the caller has
 * to serialise the calls.
 */
#include "platform/host/nm_reducer.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace tovix::host {

namespace {

// One property of the expected type into `out`; any other type, or none, leaves it.
template <typename T>
bool Take(const NmProps& props, const char* name, T* out) {
  const auto it = props.find(name);
  if (it == props.end()) return false;
  // The type must match exactly: a signed 32-bit value isn't taken for an unsigned one.
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) return false;
  *out = *value;
  return true;
}

// NetworkManager says "/" for none.
bool TakePath(const NmProps& props, const char* name, std::string* out) {
  // "/" returns true with `out` emptied, so callers can tell "there is none now" from "nothing was
  // said", which returns false and leaves `out` alone.
  NmPath path;
  if (!Take(props, name, &path)) return false;
  *out = path.path == "/" ? std::string() : path.path;
  return true;
}

// An empty list that was sent clears `out` and returns true; a missing property keeps the old
// list.
bool TakePaths(const NmProps& props, const char* name, std::vector<std::string>* out) {
  std::vector<NmPath> paths;
  if (!Take(props, name, &paths)) return false;
  out->clear();
  for (NmPath& p : paths) out->push_back(std::move(p.path));
  return true;
}

// The queues are sets, so a path queued several times before the caller gets round to it is read
// once.
template <typename T>
std::vector<T> Drain(std::set<T>* set) {
  std::vector<T> out(set->begin(), set->end());
  set->clear();
  return out;
}

}  // namespace

bool NmReducer::TakeChanged() {
  return std::exchange(dirty_, false);
}

std::vector<std::pair<std::string, bool>> NmReducer::TakeDeviceEvents() {
  return std::exchange(device_events_, {});
}

// When `all` comes back true, everything known before the Reset is gone and the returned list
// holds only paths that went after it.
std::vector<std::string> NmReducer::TakeGonePaths(bool* all) {
  *all = std::exchange(all_gone_, false);
  return std::exchange(gone_, {});
}

bool NmReducer::TakeReadAll() {
  return std::exchange(read_all_, false);
}
bool NmReducer::TakeReadPermissions() {
  return std::exchange(read_permissions_, false);
}
std::vector<std::string> NmReducer::TakeDevicesToRead() {
  return Drain(&devices_to_read_);
}
std::vector<std::string> NmReducer::TakeAccessPointsToRead() {
  std::vector<std::string> out = Drain(&aps_to_read_);
  // An access point may have been queued by a signal and then filled in by SetAccessPoint before
  // this call, so the known ones are sorted out again here.
  std::erase_if(out, [&](const std::string& path) { return work_.access_points.count(path); });
  return out;
}
std::vector<std::string> NmReducer::TakeActivesToRead() {
  return Drain(&actives_to_read_);
}

// Queues no device events itself: OnOwnerChanged does so beforehand, and for a fresh look Ifaces()
// taken before and TellChanges() called after give the difference. Events, failures, connection
// names and a pending permissions read survive.
void NmReducer::Reset() {
  work_ = NmState{};
  other_devices_.clear();
  devices_to_read_.clear();
  aps_to_read_.clear();
  actives_to_read_.clear();
  read_all_ = false;
  gone_.clear();
  all_gone_ = true;
  dirty_ = true;
}

void NmReducer::SetManager(bool running, const NmProps& manager) {
  work_.running = running;
  Take(manager, "WirelessEnabled", &work_.wireless_enabled);
  Take(manager, "WirelessHardwareEnabled", &work_.wireless_hardware_enabled);
  dirty_ = true;
}

void NmReducer::SetPermissions(std::map<std::string, std::string> permissions) {
  work_.permissions = std::move(permissions);
  dirty_ = true;
}

// A device that is only queued for reading doesn't count as known yet.
bool NmReducer::Knows(const std::string& device_path) const {
  return other_devices_.count(device_path) ||
         std::any_of(work_.devices.begin(), work_.devices.end(),
                     [&](const NmDevice& d) { return d.path == device_path; });
}

bool NmReducer::AcceptDevice(const std::string& path, const NmProps& device) {
  std::uint32_t type = 0;
  std::string iface;
  if (Take(device, "DeviceType", &type) && type == kNmDeviceTypeWifi &&
      Take(device, "Interface", &iface) && !iface.empty())
    return true;
  // Remembering the refusal keeps SetDevices from queueing the same path each time the manager's
  // device list arrives. OnDeviceRemoved forgets it again.
  other_devices_.insert(path);
  return false;
}

// Builds the device from both property maps and puts it in place of any with the same interface
// name. The vector of devices changes here, so pointers from FindDevice don't survive the call.
NmReducer::Reads NmReducer::AddDevice(const std::string& path, const NmProps& props,
                                      const NmProps& wireless, bool tell) {
  NmDevice device;
  device.path = path;
  Take(props, "Interface", &device.iface);
  Take(props, "State", &device.state);
  TakePath(props, "ActiveConnection", &device.active_connection);
  Take(wireless, "HwAddress", &device.hw_address);
  Take(wireless, "Bitrate", &device.bitrate);
  Take(wireless, "WirelessCapabilities", &device.wireless_capabilities);
  TakePath(wireless, "ActiveAccessPoint", &device.active_ap);
  TakePaths(wireless, "AccessPoints", &device.access_points);
  // The same interface under another path: NetworkManager made the device anew.
  std::erase_if(work_.devices, [&](const NmDevice& d) { return d.iface == device.iface; });
  // Copied before the device is moved into the list below, which would leave these fields empty;
  // the same goes for the interface name in the event.
  Reads reads{device.access_points, device.active_connection};
  if (tell) device_events_.emplace_back(device.iface, true);
  work_.devices.push_back(std::move(device));
  // Has to follow the push_back: an access point that the new device lists too then counts as seen
  // and keeps its properties.
  DropUnseenAccessPoints();  // those of the device it replaces
  dirty_ = true;
  return reads;
}

void NmReducer::SetAccessPoint(const std::string& path, const NmProps& props) {
  // One that its device no longer lists by the time it is read is not kept.
  const bool listed =
      std::any_of(work_.devices.begin(), work_.devices.end(), [&](const NmDevice& d) {
        return std::find(d.access_points.begin(), d.access_points.end(), path) !=
               d.access_points.end();
      });
  if (!listed) return;
  // Creates the entry on the first reply and updates it on later ones; properties that were not
  // sent keep their values.
  ApplyAccessPoint(props, &work_.access_points[path]);
  dirty_ = true;
}

// Serves both the first read and later changes of an active connection. When its UUID is the one a
// device was asked to activate, the request counts as fulfilled, and a later failure of that
// device is no longer told as a failure of the request.
void NmReducer::SetActive(const std::string& path, const NmProps& props) {
  NmActive& active = work_.actives[path];
  TakePath(props, "SpecificObject", &active.specific_object);
  Take(props, "Uuid", &active.uuid);
  for (NmDevice& d : work_.devices)
    if (d.active_connection == path && !active.uuid.empty() && d.requested_uuid == active.uuid)
      d.requested_uuid.clear();  // what the program asked for is active now
  dirty_ = true;
}

std::set<std::string> NmReducer::Ifaces() const {
  std::set<std::string> out;
  for (const NmDevice& d : work_.devices) out.insert(d.iface);
  return out;
}

// Goes by interface name, not by path, so a device remade under a new path causes no event. With
// wlan0 and wlan1 before and wlan1 and wlan2 after, wlan0 is told as gone, then wlan2 as come.
void NmReducer::TellChanges(const std::set<std::string>& before) {
  const std::set<std::string> after = Ifaces();
  for (const std::string& iface : before)
    if (!after.count(iface)) device_events_.emplace_back(iface, false);
  for (const std::string& iface : after)
    if (!before.count(iface)) device_events_.emplace_back(iface, true);
}

// The pointer leads into the vector of devices and holds only until one is added or removed.
NmDevice* NmReducer::FindDevice(const std::string& path) {
  for (NmDevice& d : work_.devices)
    if (d.path == path) return &d;
  return nullptr;
}

// Used for full replies and for change signals, which carry only what changed; fields not named in
// `props` stay as they are.
void NmReducer::ApplyAccessPoint(const NmProps& props, NmAccessPoint* ap) {
  Take(props, "Ssid", &ap->ssid);
  Take(props, "HwAddress", &ap->hw_address);
  Take(props, "Frequency", &ap->frequency);
  Take(props, "MaxBitrate", &ap->max_bitrate);
  Take(props, "Strength", &ap->strength);
  Take(props, "Mode", &ap->mode);
  Take(props, "Flags", &ap->flags);
  Take(props, "WpaFlags", &ap->wpa_flags);
  Take(props, "RsnFlags", &ap->rsn_flags);
}

// Compares the manager's full device list with the known one: new paths are only queued, since
// their type isn't known yet, while missing ones are removed at once.
void NmReducer::SetDevices(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (!Knows(path)) devices_to_read_.insert(path);
  // The paths are copied out first because OnDeviceRemoved erases from the vector being walked,
  // and it still uses its `path` argument after the erase.
  std::vector<std::string> gone;
  for (const NmDevice& d : work_.devices)
    if (std::find(paths.begin(), paths.end(), d.path) == paths.end()) gone.push_back(d.path);
  for (const std::string& path : gone) OnDeviceRemoved(path);
}

void NmReducer::OnDeviceRemoved(const std::string& path) {
  // Done for any kind of device, so a path that comes back later is looked at afresh. Only a known
  // Wi-Fi device goes on to cause an event.
  other_devices_.erase(path);
  devices_to_read_.erase(path);
  const auto it = std::find_if(work_.devices.begin(), work_.devices.end(),
                               [&](const NmDevice& d) { return d.path == path; });
  if (it == work_.devices.end()) return;
  // Must come before the erase, which destroys the device `it` points to.
  device_events_.emplace_back(it->iface, false);
  work_.devices.erase(it);
  DropUnseenAccessPoints();
  gone_.push_back(path);
  dirty_ = true;
}

void NmReducer::DropUnseenAccessPoints() {
  // The views point into the devices' own lists, which don't change during this function.
  std::unordered_set<std::string_view> listed;
  for (const NmDevice& d : work_.devices)
    listed.insert(d.access_points.begin(), d.access_points.end());
  std::erase_if(work_.access_points, [&](const auto& entry) {
    if (listed.count(entry.first)) return false;
    // The path is noted before the entry, and with it the key, is erased.
    gone_.push_back(entry.first);
    return true;
  });
}

// Only what this device no longer lists can be gone: the others keep theirs. A crowd of
// access points coming one by one thus costs each its own, not the whole list.
void NmReducer::SetAccessPoints(NmDevice& device, std::vector<std::string> paths) {
  // An alias of the device's list, so the quick branches below edit the device in place.
  std::vector<std::string>& before = device.access_points;
  // The common changes, one access point come or gone, without hashing the whole list.
  if (paths.size() == before.size() + 1 &&
      std::equal(before.begin(), before.end(), paths.begin())) {
    // Checked before the path is moved away. An access point that another device has already
    // brought in needs no second read.
    if (!work_.access_points.count(paths.back())) aps_to_read_.insert(paths.back());
    before.push_back(std::move(paths.back()));
    dirty_ = true;
    return;
  }
  if (paths.size() + 1 == before.size()) {
    // With A B C D before and A C D now, the mismatch is at C against B, and the rest, C D, equals
    // what follows B, so B alone has gone. If the last one went, `paths` runs out and `at` is D.
    // The old list is longer by one, so `at` can always be dereferenced.
    const auto [left, at] = std::mismatch(paths.begin(), paths.end(), before.begin());
    if (std::equal(left, paths.end(), at + 1)) {
      // The path is moved out before the erase, which would otherwise drop it.
      std::vector<std::string> unlisted{std::move(*at)};
      before.erase(at);
      DropUnlisted(device, std::move(unlisted));
      return;
    }
  }
  // The general case: several changes at once, an insertion in the middle or a new order. The
  // views refer to the strings in `paths`, so they are used before that list is moved into the
  // device.
  const std::unordered_set<std::string_view> now(paths.begin(), paths.end());
  for (const std::string& path : paths)
    if (!work_.access_points.count(path)) aps_to_read_.insert(path);
  std::vector<std::string> unlisted;
  for (std::string& path : device.access_points)
    if (!now.count(path)) unlisted.push_back(std::move(path));
  device.access_points = std::move(paths);
  // Called even when nothing was dropped, because it also marks the picture as changed.
  DropUnlisted(device, std::move(unlisted));
}

void NmReducer::DropUnlisted(const NmDevice& device, std::vector<std::string> unlisted) {
  for (std::string& path : unlisted) {
    const bool elsewhere =
        std::any_of(work_.devices.begin(), work_.devices.end(), [&](const NmDevice& d) {
          // The device is told apart by its address, so the caller must pass the element of
          // work_.devices itself, not a copy.
          return &d != &device && std::find(d.access_points.begin(), d.access_points.end(), path) !=
                                      d.access_points.end();
        });
    // A path that was never read has no entry and isn't told as gone. If its read is still under
    // way, SetAccessPoint turns the reply away once no device lists it.
    if (elsewhere || !work_.access_points.erase(path)) continue;
    aps_to_read_.erase(path);
    gone_.push_back(std::move(path));
  }
  dirty_ = true;
}

// A device's general and wireless properties arrive under one path, and `iface` says which set
// this is. Each handles only its own names.
void NmReducer::ApplyDevice(NmDevice& device, const std::string& iface, const NmProps& props) {
  if (iface == kNmDeviceIface) {
    if (Take(props, "State", &device.state) && device.state == kNmDeviceStateFailed) {
      // The activation asked for did not come about.
      std::pair<std::uint32_t, std::uint32_t> reason{kNmDeviceStateFailed, 0};
      // The pair holds the state and then the reason. If the signal carries none, the reason stays
      // 0.
      Take(props, "StateReason", &reason);
      ActivationFailed(device, reason.second);
    }
    // Queued even if this connection is known already, as the reply is what lets SetActive settle
    // a pending request.
    if (TakePath(props, "ActiveConnection", &device.active_connection) &&
        !device.active_connection.empty())
      actives_to_read_.insert(device.active_connection);
  } else if (iface == kNmWirelessIface) {
    Take(props, "Bitrate", &device.bitrate);
    Take(props, "WirelessCapabilities", &device.wireless_capabilities);
    Take(props, "HwAddress", &device.hw_address);
    TakePath(props, "ActiveAccessPoint", &device.active_ap);
    std::vector<std::string> aps;
    if (TakePaths(props, "AccessPoints", &aps)) SetAccessPoints(device, std::move(aps));
  }
  dirty_ = true;
}

// Sorts a change by path first and interface second. Changes to access points and active
// connections that were not read yet are ignored, because the read brings all their properties
// anyway.
void NmReducer::OnPropertiesChanged(const std::string& path, const std::string& iface,
                                    const NmProps& props) {
  if (path == kNmManagerPath && iface == kNmManagerIface) {
    Take(props, "WirelessEnabled", &work_.wireless_enabled);
    Take(props, "WirelessHardwareEnabled", &work_.wireless_hardware_enabled);
    std::vector<std::string> devices;
    if (TakePaths(props, "Devices", &devices)) SetDevices(devices);
    dirty_ = true;
  } else if (NmDevice* device = FindDevice(path)) {
    ApplyDevice(*device, iface, props);
  } else if (iface == kNmApIface) {
    const auto ap = work_.access_points.find(path);
    if (ap != work_.access_points.end()) {
      ApplyAccessPoint(props, &ap->second);
      dirty_ = true;
    }
  } else if (iface == kNmActiveIface && work_.actives.count(path)) {
    SetActive(path, props);
  }
}

// Nothing but the path is known here; whether it is Wi-Fi shows only once its properties are read
// and go to AcceptDevice.
void NmReducer::OnDeviceAdded(const std::string& path) {
  devices_to_read_.insert(path);
}

void NmReducer::OnAccessPointAdded(const std::string& device_path, const std::string& ap,
                                   bool added) {
  NmDevice* device = FindDevice(device_path);
  if (device == nullptr) return;
  const bool listed = std::find(device->access_points.begin(), device->access_points.end(), ap) !=
                      device->access_points.end();
  if (listed == added) return;  // told already, by the device's list
  // Works on a copy because SetAccessPoints needs the old list to compare with. A new path goes to
  // the end, which is the case that function handles without hashing.
  std::vector<std::string> aps = device->access_points;
  std::erase(aps, ap);
  if (added) aps.push_back(ap);
  SetAccessPoints(*device, std::move(aps));
}

// A failure can arrive here and as a changed State property too. The first to come is told; it
// clears the request, so the second finds nothing to report.
void NmReducer::OnStateChanged(const std::string& device_path, std::uint32_t state,
                               std::uint32_t reason) {
  NmDevice* device = FindDevice(device_path);
  if (device == nullptr) return;
  device->state = state;
  if (state == kNmDeviceStateFailed) ActivationFailed(*device, reason);
  dirty_ = true;
}

void NmReducer::ActivationFailed(NmDevice& device, std::uint32_t reason) {
  // A failure of a connection the program didn't ask for is not reported.
  if (device.requested_uuid.empty()) return;
  const std::string uuid = device.requested_uuid;  // Failed clears the device's
  Failed(device.path, uuid, NmFailure::Kind::kActivationFailed, DeviceStateReasonText(reason));
}

void NmReducer::OnCheckPermissions() {
  read_permissions_ = true;
}

void NmReducer::OnOwnerChanged(bool running) {
  if (running) {
    // Only asks for a full read; the picture changes when the replies come in.
    read_all_ = true;
    return;
  }
  // NetworkManager left: its devices with it, until it is back.
  for (const NmDevice& d : work_.devices) device_events_.emplace_back(d.iface, false);
  // Comes after the events, since it clears the devices they are made from. It also withdraws a
  // full read that was still pending.
  Reset();
}

// Notes what the device is to activate, so that SetActive or Failed can settle it later. A second
// request replaces the first. `device_path` is written only when the interface is found.
bool NmReducer::Request(const std::string& iface, const std::string& uuid, std::string* device_path,
                        const std::string& connection_id) {
  for (NmDevice& d : work_.devices) {
    if (d.iface != iface) continue;
    d.requested_uuid = uuid;
    // Kept by UUID so that Failed can name the connection; without a name it falls back to the
    // UUID.
    if (!connection_id.empty()) connection_ids_[uuid] = connection_id;
    *device_path = d.path;
    dirty_ = true;
    return true;
  }
  return false;
}

void NmReducer::Failed(const std::string& device_path, const std::string& uuid,
                       NmFailure::Kind kind, std::string reason) {
  NmDevice* device = FindDevice(device_path);
  // Drops late news: if A was asked for and then B, a failure of A no longer matches and leaves
  // B's request waiting.
  if (device == nullptr || device->requested_uuid != uuid) return;
  device->requested_uuid.clear();
  dirty_ = true;
  const auto id = connection_ids_.find(uuid);
  failures_.push_back(
      {kind, device->iface, id != connection_ids_.end() ? id->second : uuid, std::move(reason)});
}

// Leaves dirty_ alone, so a caller must ask TakeFailures even when TakeChanged says nothing
// changed.
void NmReducer::Report(NmFailure failure) {
  failures_.push_back(std::move(failure));
}

std::vector<NmFailure> NmReducer::TakeFailures() {
  std::vector<NmFailure> out;
  out.swap(failures_);
  return out;
}

}  // namespace tovix::host
