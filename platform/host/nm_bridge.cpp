#include "platform/host/nm_bridge.h"

#include <poll.h>
#include <pthread.h>
#include <sdbus-c++/sdbus-c++.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tovix::host {

namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kManagerPath[] = "/org/freedesktop/NetworkManager";
constexpr char kSettingsPath[] = "/org/freedesktop/NetworkManager/Settings";
constexpr char kManagerIface[] = "org.freedesktop.NetworkManager";
constexpr char kSettingsIface[] = "org.freedesktop.NetworkManager.Settings";
constexpr char kConnectionIface[] = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr char kDeviceIface[] = "org.freedesktop.NetworkManager.Device";
constexpr char kWirelessIface[] = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr char kApIface[] = "org.freedesktop.NetworkManager.AccessPoint";
constexpr char kActiveIface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kPropertiesIface[] = "org.freedesktop.DBus.Properties";

// Reads of state wait this long at most: NetworkManager answers them at once.
constexpr std::chrono::seconds kReadTimeout{3};
// Changes may wait for the desktop to ask the user for a password.
constexpr std::chrono::seconds kChangeTimeout{120};

using Properties = std::map<std::string, sdbus::Variant>;
using DbusSettings = std::map<std::string, Properties>;

// One property of the expected type into `out`; any other type, or none, leaves it.
template <typename T>
bool Take(const Properties& props, const char* name, T* out) {
  const auto it = props.find(name);
  if (it == props.end()) return false;
  try {
    if (!it->second.template containsValueOfType<T>()) return false;
    *out = it->second.template get<T>();
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

bool TakePath(const Properties& props, const char* name, std::string* out) {
  sdbus::ObjectPath path;
  if (!Take(props, name, &path)) return false;
  *out = path == "/" ? std::string() : std::string(path);
  return true;
}

bool TakePaths(const Properties& props, const char* name, std::vector<std::string>* out) {
  std::vector<sdbus::ObjectPath> paths;
  if (!Take(props, name, &paths)) return false;
  out->assign(paths.begin(), paths.end());
  return true;
}

sdbus::Variant ToVariant(const NmValue& value) {
  return std::visit(
      [](const auto& v) -> sdbus::Variant {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::vector<NmAddress>>) {
          std::vector<Properties> list;
          for (const NmAddress& a : v)
            list.push_back(
                {{"address", sdbus::Variant(a.address)}, {"prefix", sdbus::Variant(a.prefix)}});
          return sdbus::Variant(list);
        } else {
          return sdbus::Variant(v);
        }
      },
      value);
}

DbusSettings ToDbus(const NmSettings& settings) {
  DbusSettings out;
  for (const auto& [setting, props] : settings)
    for (const auto& [name, value] : props) out[setting][name] = ToVariant(value);
  return out;
}

std::string Uuid(const NmSettings& settings) {
  const auto connection = settings.find("connection");
  if (connection == settings.end()) return {};
  const auto uuid = connection->second.find("uuid");
  if (uuid == connection->second.end()) return {};
  const auto* text = std::get_if<std::string>(&uuid->second);
  return text ? *text : std::string();
}

}  // namespace

struct NmBridge::Impl {
  std::unique_ptr<sdbus::IConnection> bus;
  sdbus::Slot nm_signals;
  sdbus::Slot owner_signals;
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies;
  int wake_fd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};

  // --- the bridge thread's own (and the connecting thread's before it starts)
  NmState work;
  bool dirty = false;
  std::set<std::string> other_devices;  // devices that are not Wi-Fi
  bool read_all = false;
  bool read_permissions = false;
  std::set<std::string> devices_to_read, aps_to_read, actives_to_read;
  std::vector<std::pair<std::string, bool>> device_events;
  std::vector<NmFailure> failures;                    // to hand out
  std::map<std::string, std::string> connection_ids;  // by UUID, of the connections asked for
  std::atomic<int> calls_in_flight{0};                // sent and not yet answered

  // --- shared, under `mutex`
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::shared_ptr<const NmState> published = std::make_shared<const NmState>();
  std::deque<std::function<void()>> requests;
  std::uint64_t requests_queued = 0;
  std::uint64_t requests_done = 0;  // taken and run
  // Held while the listener is called, so that replacing it waits for a call in progress.
  std::mutex listener_mutex;
  std::function<void(const std::string&, bool)> listener;
  std::function<void(const NmFailure&)> failure_listener;

  ~Impl() {
    if (thread.joinable()) {
      stopping = true;
      Wake();
      thread.join();
    }
    proxies.clear();
    nm_signals.reset();
    owner_signals.reset();
    bus.reset();
    if (wake_fd >= 0) close(wake_fd);
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd, &one, sizeof one);
  }

  void Post(std::function<void()> request) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
      ++requests_queued;
    }
    Wake();
  }

  sdbus::IProxy& Proxy(const std::string& path) {
    auto& proxy = proxies[path];
    if (!proxy) proxy = sdbus::createProxy(*bus, kService, path);
    return *proxy;
  }

  Properties GetAll(const std::string& path, const char* iface) {
    Properties props;
    Proxy(path)
        .callMethod("GetAll")
        .onInterface(kPropertiesIface)
        .withTimeout(kReadTimeout)
        .withArguments(std::string(iface))
        .storeResultsTo(props);
    return props;
  }

  NmDevice* FindDevice(const std::string& path) {
    for (NmDevice& d : work.devices)
      if (d.path == path) return &d;
    return nullptr;
  }

  // --- reading (bus calls; never from inside a signal handler)

  // Drops all that NetworkManager said: it left, or is read afresh.
  void Forget() {
    work = NmState{};
    other_devices.clear();
    proxies.clear();
    devices_to_read.clear();
    aps_to_read.clear();
    actives_to_read.clear();
    read_all = false;
    dirty = true;
  }

  void ReadAll() {
    const std::set<std::string> before = Ifaces();
    Forget();
    std::vector<std::string> devices;
    try {
      const Properties manager = GetAll(kManagerPath, kManagerIface);
      work.running = true;
      Take(manager, "WirelessEnabled", &work.wireless_enabled);
      Take(manager, "WirelessHardwareEnabled", &work.wireless_hardware_enabled);
      if (!TakePaths(manager, "Devices", &devices)) {
        std::vector<sdbus::ObjectPath> paths;
        Proxy(kManagerPath)
            .callMethod("GetDevices")
            .onInterface(kManagerIface)
            .withTimeout(kReadTimeout)
            .storeResultsTo(paths);
        devices.assign(paths.begin(), paths.end());
      }
    } catch (const sdbus::Error&) {
      work.running = false;
    }
    if (work.running) {
      ReadPermissions();
      for (const std::string& path : devices) ReadDevice(path, false);
    }
    const std::set<std::string> after = Ifaces();
    for (const std::string& iface : before)
      if (!after.count(iface)) device_events.emplace_back(iface, false);
    for (const std::string& iface : after)
      if (!before.count(iface)) device_events.emplace_back(iface, true);
  }

  std::set<std::string> Ifaces() const {
    std::set<std::string> out;
    for (const NmDevice& d : work.devices) out.insert(d.iface);
    return out;
  }

  void ReadPermissions() {
    try {
      std::map<std::string, std::string> permissions;
      Proxy(kManagerPath)
          .callMethod("GetPermissions")
          .onInterface(kManagerIface)
          .withTimeout(kReadTimeout)
          .storeResultsTo(permissions);
      work.permissions = std::move(permissions);
      dirty = true;
    } catch (const sdbus::Error&) {
      // Kept as they were: a later CheckPermissions asks again.
    }
  }

  // A device NetworkManager announced; `tell`: the listener learns of a new Wi-Fi device.
  void ReadDevice(const std::string& path, bool tell) {
    if (FindDevice(path) || other_devices.count(path)) return;
    NmDevice device;
    device.path = path;
    try {
      const Properties props = GetAll(path, kDeviceIface);
      std::uint32_t type = 0;
      if (!Take(props, "DeviceType", &type) || type != kNmDeviceTypeWifi ||
          !Take(props, "Interface", &device.iface) || device.iface.empty()) {
        other_devices.insert(path);
        return;
      }
      Take(props, "State", &device.state);
      TakePath(props, "ActiveConnection", &device.active_connection);
      const Properties wireless = GetAll(path, kWirelessIface);
      Take(wireless, "HwAddress", &device.hw_address);
      Take(wireless, "Bitrate", &device.bitrate);
      TakePath(wireless, "ActiveAccessPoint", &device.active_ap);
      TakePaths(wireless, "AccessPoints", &device.access_points);
    } catch (const sdbus::Error&) {
      return;  // gone again, or not answering: a later signal brings it
    }
    // The same interface under another path: NetworkManager made the device anew.
    std::erase_if(work.devices, [&](const NmDevice& d) { return d.iface == device.iface; });
    for (const std::string& ap : device.access_points) ReadAccessPoint(ap);
    if (!device.active_connection.empty()) ReadActive(device.active_connection);
    if (tell) device_events.emplace_back(device.iface, true);
    work.devices.push_back(std::move(device));
    dirty = true;
  }

  void ReadAccessPoint(const std::string& path) {
    try {
      const Properties props = GetAll(path, kApIface);
      NmAccessPoint& ap = work.access_points[path];
      ApplyAccessPoint(props, &ap);
      dirty = true;
    } catch (const sdbus::Error&) {
    }
  }

  void ReadActive(const std::string& path) {
    try {
      ApplyActive(path, GetAll(path, kActiveIface));
    } catch (const sdbus::Error&) {
    }
  }

  // Reads what the signals since the last round asked for. True when it read anything
  // (the calls may have queued more signals).
  bool ReadPending() {
    bool any = false;
    if (read_all) {
      read_all = false;
      ReadAll();
      any = true;
    }
    if (read_permissions) {
      read_permissions = false;
      ReadPermissions();
      any = true;
    }
    const auto take = [&](std::set<std::string>* set) {
      std::vector<std::string> out(set->begin(), set->end());
      set->clear();
      any = any || !out.empty();
      return out;
    };
    for (const std::string& path : take(&devices_to_read)) ReadDevice(path, true);
    for (const std::string& path : take(&aps_to_read))
      if (!work.access_points.count(path)) ReadAccessPoint(path);
    for (const std::string& path : take(&actives_to_read)) ReadActive(path);
    return any;
  }

  // --- applying what NetworkManager reports

  void ApplyAccessPoint(const Properties& props, NmAccessPoint* ap) {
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

  void ApplyActive(const std::string& path, const Properties& props) {
    NmActive& active = work.actives[path];
    TakePath(props, "SpecificObject", &active.specific_object);
    Take(props, "Uuid", &active.uuid);
    for (NmDevice& d : work.devices)
      if (d.active_connection == path && !active.uuid.empty() && d.requested_uuid == active.uuid)
        d.requested_uuid.clear();  // what the program asked for is active now
    dirty = true;
  }

  void SetDevices(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
      if (!FindDevice(path) && !other_devices.count(path)) devices_to_read.insert(path);
    std::vector<std::string> gone;
    for (const NmDevice& d : work.devices)
      if (std::find(paths.begin(), paths.end(), d.path) == paths.end()) gone.push_back(d.path);
    for (const std::string& path : gone) RemoveDevice(path);
  }

  void RemoveDevice(const std::string& path) {
    other_devices.erase(path);
    devices_to_read.erase(path);
    const auto it = std::find_if(work.devices.begin(), work.devices.end(),
                                 [&](const NmDevice& d) { return d.path == path; });
    if (it == work.devices.end()) return;
    device_events.emplace_back(it->iface, false);
    work.devices.erase(it);
    DropUnseenAccessPoints();
    proxies.erase(path);
    dirty = true;
  }

  void DropUnseenAccessPoints() {
    std::erase_if(work.access_points, [&](const auto& entry) {
      for (const NmDevice& d : work.devices)
        if (std::find(d.access_points.begin(), d.access_points.end(), entry.first) !=
            d.access_points.end())
          return false;
      proxies.erase(entry.first);
      return true;
    });
  }

  void SetAccessPoints(NmDevice& device, std::vector<std::string> paths) {
    for (const std::string& path : paths)
      if (!work.access_points.count(path)) aps_to_read.insert(path);
    device.access_points = std::move(paths);
    DropUnseenAccessPoints();
    dirty = true;
  }

  void ApplyDevice(NmDevice& device, const std::string& iface, const Properties& props) {
    if (iface == kDeviceIface) {
      if (Take(props, "State", &device.state) && device.state == kNmDeviceStateFailed) {
        // The activation asked for did not come about.
        sdbus::Struct<std::uint32_t, std::uint32_t> reason{std::uint32_t{0}, std::uint32_t{0}};
        Take(props, "StateReason", &reason);
        ActivationFailed(device, std::get<1>(reason));
      }
      if (TakePath(props, "ActiveConnection", &device.active_connection) &&
          !device.active_connection.empty())
        actives_to_read.insert(device.active_connection);
    } else if (iface == kWirelessIface) {
      Take(props, "Bitrate", &device.bitrate);
      Take(props, "HwAddress", &device.hw_address);
      TakePath(props, "ActiveAccessPoint", &device.active_ap);
      std::vector<std::string> aps;
      if (TakePaths(props, "AccessPoints", &aps)) SetAccessPoints(device, std::move(aps));
    }
    dirty = true;
  }

  void OnPropertiesChanged(const std::string& path, const std::string& iface,
                           const Properties& props) {
    if (path == kManagerPath && iface == kManagerIface) {
      Take(props, "WirelessEnabled", &work.wireless_enabled);
      Take(props, "WirelessHardwareEnabled", &work.wireless_hardware_enabled);
      std::vector<std::string> devices;
      if (TakePaths(props, "Devices", &devices)) SetDevices(devices);
      dirty = true;
    } else if (NmDevice* device = FindDevice(path)) {
      ApplyDevice(*device, iface, props);
    } else if (iface == kApIface) {
      const auto ap = work.access_points.find(path);
      if (ap != work.access_points.end()) {
        ApplyAccessPoint(props, &ap->second);
        dirty = true;
      }
    } else if (iface == kActiveIface && work.actives.count(path)) {
      ApplyActive(path, props);
    }
  }

  void OnSignal(sdbus::Message& message) {
    const std::string iface = message.getInterfaceName();
    const std::string member = message.getMemberName();
    const std::string path = message.getPath();
    if (iface == kPropertiesIface && member == "PropertiesChanged") {
      std::string on;
      Properties props;
      message >> on >> props;
      OnPropertiesChanged(path, on, props);
    } else if (iface == kManagerIface && path == kManagerPath) {
      if (member == "CheckPermissions") {
        read_permissions = true;
      } else if (member == "DeviceAdded" || member == "DeviceRemoved") {
        sdbus::ObjectPath device;
        message >> device;
        if (member == "DeviceAdded")
          devices_to_read.insert(device);
        else
          RemoveDevice(device);
      }
    } else if (iface == kWirelessIface &&
               (member == "AccessPointAdded" || member == "AccessPointRemoved")) {
      NmDevice* device = FindDevice(path);
      if (device == nullptr) return;
      sdbus::ObjectPath ap;
      message >> ap;
      std::vector<std::string> aps = device->access_points;
      std::erase(aps, std::string(ap));
      if (member == "AccessPointAdded") aps.push_back(ap);
      SetAccessPoints(*device, std::move(aps));
    } else if (iface == kDeviceIface && member == "StateChanged") {
      if (NmDevice* device = FindDevice(path)) {
        std::uint32_t state = 0, old_state = 0, reason = 0;
        message >> state;
        Guarded([&] { message >> old_state >> reason; });
        device->state = state;
        if (state == kNmDeviceStateFailed) ActivationFailed(*device, reason);
        dirty = true;
      }
    }
  }

  void OnOwnerChanged(sdbus::Message& message) {
    std::string name, old_owner, new_owner;
    message >> name >> old_owner >> new_owner;
    if (name != kService) return;
    if (new_owner.empty()) {
      // NetworkManager left: its devices with it, until it is back.
      for (const NmDevice& d : work.devices) device_events.emplace_back(d.iface, false);
      Forget();
    } else {
      read_all = true;
    }
  }

  // A handler that meets types it does not expect ignores the message: what the bridge
  // knows stays as it was.
  template <typename Handler>
  static void Guarded(Handler handler) {
    try {
      handler();
    } catch (const sdbus::Error&) {
    } catch (const std::exception&) {
    }
  }

  void Subscribe() {
    nm_signals = bus->addMatch(std::string("type='signal',sender='") + kService + "'",
                               [this](sdbus::Message& m) { Guarded([&] { OnSignal(m); }); });
    owner_signals = bus->addMatch(
        std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                    "member='NameOwnerChanged',arg0='") +
            kService + "'",
        [this](sdbus::Message& m) { Guarded([&] { OnOwnerChanged(m); }); });
  }

  // --- the loop

  // Hands out what changed and wakes the waiters; the lock is taken even with nothing to
  // hand out, so that a waiter that looked at a count before it changed is waiting by now.
  void Publish() {
    std::shared_ptr<const NmState> copy;
    if (dirty) copy = std::make_shared<const NmState>(work);
    dirty = false;
    {
      std::lock_guard lock(mutex);
      if (copy) published = std::move(copy);
    }
    changed.notify_all();
    std::vector<std::pair<std::string, bool>> events;
    events.swap(device_events);
    std::vector<NmFailure> failed;
    failed.swap(failures);
    std::lock_guard lock(listener_mutex);
    if (listener)
      for (const auto& [iface, present] : events) listener(iface, present);
    if (failure_listener)
      for (const NmFailure& f : failed) failure_listener(f);
  }

  void RunRequests() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(requests);
    }
    for (auto& request : batch) {
      Guarded(request);
      std::lock_guard lock(mutex);
      ++requests_done;
    }
  }

  void Loop() {
    pthread_setname_np(pthread_self(), "tovix-nm");
    while (!stopping) {
      RunRequests();
      do {
        Guarded([&] {
          while (bus->processPendingRequest()) {
          }
        });
      } while (ReadPending());
      Publish();
      int timeout = -1;
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {-1, 0, 0}};
      Guarded([&] {
        const sdbus::IConnection::PollData data = bus->getEventLoopPollData();
        fds[1] = {data.fd, data.events, 0};
        timeout = data.getPollTimeout();
      });
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wake_fd, &count, sizeof count);
      }
    }
  }

  // --- requests (on the bridge thread)

  // Sends a call whose answer only counts for Flush.
  template <typename Invoker, typename OnReply>
  void Send(Invoker invoker, OnReply on_reply) {
    ++calls_in_flight;
    invoker.withTimeout(kChangeTimeout).uponReplyInvoke(std::move(on_reply));
  }

  void Done() { --calls_in_flight; }

  void ActivateOn(const std::string& connection, const std::string& device, const std::string& ap,
                  const std::string& uuid) {
    Send(Proxy(kManagerPath)
             .callMethodAsync("ActivateConnection")
             .onInterface(kManagerIface)
             .withArguments(sdbus::ObjectPath(connection), sdbus::ObjectPath(device),
                            sdbus::ObjectPath(ap.empty() ? "/" : ap)),
         [this, device, uuid](const sdbus::Error* error, sdbus::ObjectPath) {
           if (error)
             Failed(device, uuid,
                    error->getName() == "org.freedesktop.NetworkManager.PermissionDenied"
                        ? NmFailure::Kind::kActivationRefused
                        : NmFailure::Kind::kActivationFailed,
                    error);
           Done();
         });
  }

  // A call about the connection `uuid` failed: the device no longer waits for it, and the
  // listener learns why (a timeout as such, whatever the call).
  void Failed(const std::string& device_path, const std::string& uuid, NmFailure::Kind kind,
              const sdbus::Error* error) {
    const std::string name = error->getName();
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout" ||
        name == "org.freedesktop.DBus.Error.TimedOut")
      kind = NmFailure::Kind::kTimedOut;
    Failed(device_path, uuid, kind, error->getMessage().empty() ? name : error->getMessage());
  }

  void Failed(const std::string& device_path, const std::string& uuid, NmFailure::Kind kind,
              std::string reason) {
    NmDevice* device = FindDevice(device_path);
    if (device == nullptr || device->requested_uuid != uuid) return;
    device->requested_uuid.clear();
    dirty = true;
    const auto id = connection_ids.find(uuid);
    failures.push_back(
        {kind, device->iface, id != connection_ids.end() ? id->second : uuid, std::move(reason)});
  }

  // The device's activation the program asked for ended in the failed state.
  void ActivationFailed(NmDevice& device, std::uint32_t reason) {
    if (device.requested_uuid.empty()) return;
    const std::string uuid = device.requested_uuid;  // Failed clears the device's
    Failed(device.path, uuid, NmFailure::Kind::kActivationFailed, DeviceStateReasonText(reason));
  }

  // The strongest access point of the device with the connection's SSID and mode.
  std::string BestAccessPoint(const NmDevice& device, const NmSettings& settings) const {
    const auto wireless = settings.find("802-11-wireless");
    if (wireless == settings.end()) return {};
    const auto ssid = wireless->second.find("ssid");
    const auto mode = wireless->second.find("mode");
    if (ssid == wireless->second.end()) return {};
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&ssid->second);
    const auto* mode_text =
        mode == wireless->second.end() ? nullptr : std::get_if<std::string>(&mode->second);
    const std::uint32_t want = mode_text && *mode_text == "adhoc" ? kNmModeAdhoc : kNmModeInfra;
    std::string best;
    int best_strength = -1;
    for (const std::string& path : device.access_points) {
      const auto ap = work.access_points.find(path);
      if (ap == work.access_points.end() || !bytes || ap->second.ssid != *bytes ||
          ap->second.mode != want)
        continue;
      if (ap->second.strength > best_strength) {
        best = path;
        best_strength = ap->second.strength;
      }
    }
    return best;
  }

  void DoActivate(const std::string& iface, const NmSettings& settings) {
    const NmDevice* found = work.Device(iface);
    if (found == nullptr) return;
    NmDevice& device = *FindDevice(found->path);
    const std::string uuid = Uuid(settings);
    const std::string device_path = device.path;
    const std::string ap = BestAccessPoint(device, settings);
    device.requested_uuid = uuid;
    dirty = true;
    if (const auto c = settings.find("connection"); c != settings.end())
      if (const auto id = c->second.find("id"); id != c->second.end())
        if (const auto* text = std::get_if<std::string>(&id->second)) connection_ids[uuid] = *text;
    const DbusSettings dbus = ToDbus(settings);
    Send(
        Proxy(kSettingsPath)
            .callMethodAsync("GetConnectionByUuid")
            .onInterface(kSettingsIface)
            .withArguments(uuid),
        [this, dbus, device_path, ap, uuid](const sdbus::Error* error, sdbus::ObjectPath existing) {
          Guarded([&] {
            if (error == nullptr) {
              const std::string path = existing;
              Send(Proxy(path)
                       .callMethodAsync("Update")
                       .onInterface(kConnectionIface)
                       .withArguments(dbus),
                   [this, path, device_path, ap, uuid](const sdbus::Error* e) {
                     if (e)
                       Failed(device_path, uuid, NmFailure::Kind::kConnectionRefused, e);
                     else
                       Guarded([&] { ActivateOn(path, device_path, ap, uuid); });
                     Done();
                   });
            } else {
              Send(Proxy(kSettingsPath)
                       .callMethodAsync("AddConnection")
                       .onInterface(kSettingsIface)
                       .withArguments(dbus),
                   [this, device_path, ap, uuid](const sdbus::Error* e, sdbus::ObjectPath added) {
                     if (e)
                       Failed(device_path, uuid, NmFailure::Kind::kConnectionRefused, e);
                     else
                       Guarded([&] { ActivateOn(added, device_path, ap, uuid); });
                     Done();
                   });
            }
          });
          Done();
        });
  }
};

NmBridge::NmBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NmBridge::~NmBridge() = default;

std::unique_ptr<NmBridge> NmBridge::Connect(std::string* error) {
  auto impl = std::make_unique<Impl>();
  try {
    impl->bus = sdbus::createSystemBusConnection();
  } catch (const sdbus::Error& e) {
    *error = "cannot reach the system bus (" + e.getMessage() + ")";
    return nullptr;
  }
  try {
    bool has_owner = false;
    auto bus_proxy =
        sdbus::createProxy(*impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bus_proxy->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(kReadTimeout)
        .withArguments(std::string(kService))
        .storeResultsTo(has_owner);
    if (!has_owner) {
      *error =
          "NetworkManager is not running (nobody owns org.freedesktop.NetworkManager on "
          "the system bus)";
      return nullptr;
    }
    // Signals first, so that nothing that changes while the state is read goes unseen.
    impl->Subscribe();
  } catch (const sdbus::Error& e) {
    *error = "cannot reach NetworkManager on the system bus (" + e.getMessage() + ")";
    return nullptr;
  }
  impl->ReadAll();
  impl->device_events.clear();
  if (!impl->work.running) {
    *error = "NetworkManager does not answer on the system bus";
    return nullptr;
  }
  impl->Publish();
  impl->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) {
    *error = "cannot make the bridge's wake-up event";
    return nullptr;
  }
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Loop(); });
  return std::unique_ptr<NmBridge>(new NmBridge(std::move(impl)));
}

std::shared_ptr<const NmState> NmBridge::State() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->published;
}

bool NmBridge::WaitFor(const std::function<bool(const NmState&)>& ready,
                       std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return ready(*impl_->published); });
}

bool NmBridge::Flush(std::chrono::milliseconds limit) {
  Impl& m = *impl_;
  // A request of its own: once it has run, the loop has also finished the round before it
  // (its state published, the listener told).
  m.Post([] {});
  std::unique_lock lock(m.mutex);
  const std::uint64_t target = m.requests_queued;
  // A request adds its calls before it counts as done, and a reply that sends the next
  // call adds that one before it takes itself off: no gap reads as idle.
  return m.changed.wait_for(lock, limit,
                            [&] { return m.requests_done >= target && m.calls_in_flight == 0; });
}

void NmBridge::SetDeviceListener(std::function<void(const std::string&, bool)> listener) {
  std::lock_guard lock(impl_->listener_mutex);
  impl_->listener = std::move(listener);
}

void NmBridge::SetFailureListener(std::function<void(const NmFailure&)> listener) {
  std::lock_guard lock(impl_->listener_mutex);
  impl_->failure_listener = std::move(listener);
}

void NmBridge::RequestScan(const std::string& iface) {
  Impl& m = *impl_;
  m.Post([&m, iface] {
    const NmDevice* device = m.work.Device(iface);
    if (device == nullptr) return;
    m.Send(m.Proxy(device->path)
               .callMethodAsync("RequestScan")
               .onInterface(kWirelessIface)
               .withArguments(Properties{}),
           [&m](const sdbus::Error*) { m.Done(); });
  });
}

void NmBridge::SetWirelessEnabled(bool on) {
  Impl& m = *impl_;
  m.Post([&m, on] {
    m.Send(m.Proxy(kManagerPath)
               .callMethodAsync("Set")
               .onInterface(kPropertiesIface)
               .withArguments(std::string(kManagerIface), std::string("WirelessEnabled"),
                              sdbus::Variant(on)),
           [&m](const sdbus::Error*) { m.Done(); });
  });
}

void NmBridge::Activate(const std::string& iface, NmSettings settings) {
  Impl& m = *impl_;
  m.Post([&m, iface, settings = std::move(settings)] { m.DoActivate(iface, settings); });
}

void NmBridge::ReportFailure(NmFailure failure) {
  Impl& m = *impl_;
  m.Post([&m, failure = std::move(failure)] { m.failures.push_back(failure); });
}

}  // namespace tovix::host
