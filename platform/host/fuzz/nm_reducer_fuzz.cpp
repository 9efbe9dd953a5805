// libFuzzer target: NetworkManager's signals and replies, with properties of any type and
// shape, fed to the bridge's reducer as the bus worker would feed it. Each step takes a
// byte for what happens, then the paths, names and values it needs. After every step the
// published picture holds together: devices have distinct paths and interface names, every
// access point is one a device lists, and reading a link never fails.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "platform/host/nm_reducer.h"

using namespace tovix::host;

namespace {

// The pool is small so that separate draws often name the same object, and later signals touch
// what earlier ones made. Each role draws from the whole list, so an access point's path, the
// manager's or "/" can turn up where a device's path belongs.
const char* const kPaths[] = {kNmManagerPath,
                              "/org/freedesktop/NetworkManager/Devices/1",
                              "/org/freedesktop/NetworkManager/Devices/2",
                              "/org/freedesktop/NetworkManager/AccessPoint/1",
                              "/org/freedesktop/NetworkManager/AccessPoint/2",
                              "/org/freedesktop/NetworkManager/AccessPoint/3",
                              "/org/freedesktop/NetworkManager/ActiveConnection/1",
                              "/"};
// Paired with a path drawn on its own, so an object may report changes of an interface that
// belongs to another kind of object, or of one not NetworkManager's.
const char* const kIfaces[] = {kNmManagerIface, kNmDeviceIface, kNmWirelessIface,
                               kNmApIface,      kNmActiveIface, "org.example.Other"};
const char* const kNames[] = {"WirelessEnabled",
                              "WirelessHardwareEnabled",
                              "Devices",
                              "DeviceType",
                              "Interface",
                              "State",
                              "ActiveConnection",
                              "HwAddress",
                              "Bitrate",
                              "ActiveAccessPoint",
                              "AccessPoints",
                              "Ssid",
                              "Frequency",
                              "MaxBitrate",
                              "Strength",
                              "Mode",
                              "Flags",
                              "WpaFlags",
                              "RsnFlags",
                              "SpecificObject",
                              "Uuid",
                              "Other"};

// With the input used up the provider gives the low end of a range, so this falls back to the
// first entry, kNmManagerPath.
std::string Path(FuzzedDataProvider& in) {
  return kPaths[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPaths) - 1)];
}

// The type is drawn without regard to the property it will be stored under, so a name such as
// "Strength" may carry a string, a path or nothing. With the input used up, the draw is 0 and the
// value is std::monostate.
NmProp Value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return std::monostate{};
    case 1:
      return in.ConsumeBool();
    case 2:
      return in.ConsumeIntegral<std::uint8_t>();
    case 3:
      return in.ConsumeIntegral<std::int32_t>();
    case 4:
      // Small values hit the device types and states the reducer looks for.
      return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 130)
                              : in.ConsumeIntegral<std::uint32_t>();
    case 5:
      return in.ConsumeRandomLengthString(16);
    case 6:
      return NmPath{Path(in)};
    case 7:
      return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 40));
    case 8: {
      // Up to four paths, each drawn alone: the list may be empty, repeat a path or hold paths of
      // the wrong kind.
      std::vector<NmPath> paths(in.ConsumeIntegralInRange(0, 4));
      for (NmPath& p : paths) p.path = Path(in);
      return paths;
    }
    default:
      return std::map<std::string, std::string>{{in.ConsumeRandomLengthString(8), "yes"}};
  }
}

// The number of draws, not of properties: a name drawn twice keeps its later value. The right side
// of the assignment is evaluated first, so each value's bytes are taken before its name's.
NmProps Props(FuzzedDataProvider& in) {
  NmProps props;
  const int n = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < n; ++i)
    props[kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)]] = Value(in);
  return props;
}

// Traps on a broken rule, so that libFuzzer keeps the input. The link and permission calls have
// their results dropped: they are made only to show that they return for this state.
void Check(const NmState& s) {
  std::set<std::string> paths, ifaces;
  for (const NmDevice& d : s.devices) {
    if (!paths.insert(d.path).second || !ifaces.insert(d.iface).second) __builtin_trap();
    s.LinkAccessPoint(d);
  }
  // Checked in one direction: an entry here that no device lists traps, while a device may list a
  // path that has no entry here.
  for (const auto& [path, ap] : s.access_points) {
    bool listed = false;
    for (const NmDevice& d : s.devices)
      for (const std::string& p : d.access_points) listed = listed || p == path;
    if (!listed) __builtin_trap();
  }
  MayModifySystem(s);
}

// What the worker does after a round: the reads asked for, answered with the fuzzer's
// properties, as the worker would answer them.
void Reads(NmReducer& r, FuzzedDataProvider& in) {
  if (r.TakeReadAll()) {
    // Taken before Reset, as TellChanges is given the interfaces from before the round to set
    // against the new ones.
    const std::set<std::string> before = r.Ifaces();
    r.Reset();
    r.SetManager(in.ConsumeBool(), Props(in));
    r.TellChanges(before);
  }
  if (r.TakeReadPermissions()) r.SetPermissions({{kNmPermissionModifySystem, "auth"}});
  for (const std::string& path : r.TakeDevicesToRead()) {
    if (r.Knows(path)) continue;
    NmProps device = Props(in);
    // Most devices read are Wi-Fi devices, as on a real bus.
    if (in.ConsumeBool()) {
      // Set after the random draw, replacing whatever it gave these two names. With only two
      // interface names, devices at different paths often claim the same one, which tests the
      // distinct names Check demands.
      device["DeviceType"] = kNmDeviceTypeWifi;
      device["Interface"] = std::string(in.ConsumeBool() ? "wlan0" : "wlan1");
    }
    if (!r.AcceptDevice(path, device)) continue;
    // The access points and active connection this returns are answered at once; those the reducer
    // queued itself are taken after the loop. An empty active path means there is none to read.
    const NmReducer::Reads reads = r.AddDevice(path, device, Props(in), true);
    for (const std::string& ap : reads.access_points) r.SetAccessPoint(ap, Props(in));
    if (!reads.active.empty()) r.SetActive(reads.active, Props(in));
  }
  for (const std::string& path : r.TakeAccessPointsToRead()) r.SetAccessPoint(path, Props(in));
  for (const std::string& path : r.TakeActivesToRead()) r.SetActive(path, Props(in));
  // What these two calls give is dropped, including `all`; nothing here checks it.
  bool all = false;
  r.TakeGonePaths(&all);
  r.TakeDeviceEvents();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  NmReducer r;
  r.SetManager(true, Props(in));
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0: {
        // Path and interface are drawn in statements of their own, since the order of a call's
        // arguments is not fixed; Props is then the only draw inside the call.
        const std::string path = Path(in);
        const char* iface =
            kIfaces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kIfaces) - 1)];
        r.OnPropertiesChanged(path, iface, Props(in));
        break;
      }
      case 1:
        r.OnDeviceAdded(Path(in));
        break;
      case 2:
        r.OnDeviceRemoved(Path(in));
        break;
      case 3: {
        const std::string device = Path(in);
        r.OnAccessPointAdded(device, Path(in), in.ConsumeBool());
        break;
      }
      case 4: {
        const std::string device = Path(in);
        r.OnStateChanged(device, in.ConsumeIntegralInRange<std::uint32_t>(0, 130));
        break;
      }
      case 5:
        r.OnCheckPermissions();
        break;
      case 6:
        r.OnOwnerChanged(in.ConsumeBool());
        break;
      case 7: {
        std::string device;
        const std::string uuid = in.ConsumeRandomLengthString(8);
        // The second draw happens only for a request the reducer accepted, so a failure is
        // reported only for the device that request filled in, with the same uuid.
        if (r.Request(in.ConsumeRandomLengthString(8), uuid, &device) && in.ConsumeBool()) {
          // The range ends at kNoSsid: a kind numbered above it would not be drawn until this
          // bound is moved.
          const auto kind = static_cast<NmFailure::Kind>(
              in.ConsumeIntegralInRange<int>(0, static_cast<int>(NmFailure::Kind::kNoSsid)));
          r.Failed(device, uuid, kind, in.ConsumeRandomLengthString(16));
        }
        r.TakeFailures();
        break;
      }
      // Both 8 and 9 land here, so a round of reads comes up twice as often as any single signal.
      default:
        Reads(r, in);
        break;
    }
    // The state is checked only when the reducer says it changed; the SetManager before the loop
    // is first looked at here, after one step.
    if (r.TakeChanged()) Check(r.state());
  }
  return 0;
}
