// A private bus with python3-dbusmock's NetworkManager on it, for one test: the bus is
// started and ended with the fixture and DBUS_SYSTEM_BUS_ADDRESS points at it while it
// lives, so nothing here ever reaches the computer's own system bus.
#pragma once

#include <fcntl.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tovix::host::testing {

// Both the bus name and the interface of the manager object, so it appears below as a service and
// as an interface.
inline constexpr char kNm[] = "org.freedesktop.NetworkManager";
inline constexpr char kMockPath[] = "/org/freedesktop";
inline constexpr char kManager[] = "/org/freedesktop/NetworkManager";
inline constexpr char kMockIface[] = "org.freedesktop.DBus.Mock";
inline constexpr char kDeviceIface[] = "org.freedesktop.NetworkManager.Device";
inline constexpr char kApIface[] = "org.freedesktop.NetworkManager.AccessPoint";
inline constexpr char kWirelessIface[] = "org.freedesktop.NetworkManager.Device.Wireless";

using Properties = std::map<std::string, sdbus::Variant>;
using DbusSettings = std::map<std::string, Properties>;

// argv[0] must be a full path, as posix_spawn does not search PATH. A non-negative out_fd becomes
// the child's standard output, otherwise it shares ours; its error output is dropped. Returns -1
// when the child could not be started, which End accepts.
inline pid_t Spawn(const std::vector<std::string>& argv, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the call; the list must end with a
  // null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Blocks until the child has exited, which also keeps it from staying behind as a zombie. Setting
// the pid to -1 lets the destructor call this again after Stop. The check at the top matters: kill
// with -1 would signal every process we may signal.
inline void End(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  int status = 0;
  waitpid(*pid, &status, 0);
  *pid = -1;
}

class NmMock {
 public:
  // Any early return leaves control_ null, and ok() then says false. Build this before the code
  // under test connects, since that code finds the private bus through the environment variable
  // set here.
  NmMock() {
    int fds[2];
    if (pipe(fds) != 0) return;
    daemon_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"}, fds[1]);
    // Our copy of the write end has to go before the read: if the daemon never starts or dies
    // without printing, the read then sees the end of the pipe instead of waiting forever.
    close(fds[1]);
    // Read a byte at a time up to the newline, because the daemon keeps running with the pipe open
    // and no end of file would come.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    if (daemon_ <= 0 || line.empty()) return;
    address_ = line;
    // Copied at once, as the setenv below may invalidate the pointer. had_address_ is kept apart
    // from the text because an unset variable and an empty one must be put back differently.
    const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (before) saved_address_ = before;
    had_address_ = before != nullptr;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    control_ = sdbus::createSessionBusConnectionWithAddress(address_);
  }

  ~NmMock() {
    control_.reset();
    End(&mock_);
    End(&daemon_);
    if (had_address_)
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_address_.c_str(), 1);
    else
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  // Starts NetworkManager's stand-in and waits until it is on the bus.
  bool Start() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    mock_ = Spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", "networkmanager"}, null);
    close(null);
    if (mock_ <= 0) return false;
    // The process exists long before it owns its name, so this polls: 1000 rounds of 10 ms, about
    // ten seconds. On failure the child is left for Stop or the destructor to end.
    for (int i = 0; i < 1000; ++i) {
      if (HasOwner()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // NetworkManager stops (the name leaves the bus).
  void Stop() {
    // The process is gone once End returns, but the bus may still list the name for a moment; the
    // loop waits for that, for about ten seconds at most.
    End(&mock_);
    for (int i = 0; i < 1000 && HasOwner(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  bool HasOwner() {
    bool owned = false;
    try {
      Proxy("org.freedesktop.DBus", "/org/freedesktop/DBus")
          ->callMethod("NameHasOwner")
          .onInterface("org.freedesktop.DBus")
          .withArguments(std::string(kNm))
          .storeResultsTo(owned);
    } catch (const sdbus::Error&) {
    }
    return owned;
  }

  // Check this before calling anything that needs the bus: Proxy dereferences control_.
  bool ok() const { return control_ != nullptr; }

  // The name serves as both device name and interface name. The default state, 30, is
  // NetworkManager's "disconnected". The returned object path is what the methods taking a
  // `device` expect.
  std::string AddWifiDevice(const std::string& name, std::uint32_t state = 30) {
    std::string path;
    Mock()
        ->callMethod("AddWiFiDevice")
        .onInterface(kMockIface)
        .withArguments(name, name, static_cast<std::int32_t>(state))
        .storeResultsTo(path);
    return path;
  }

  // Unlike the Wi-Fi device, this one starts in state 100, "activated".
  void AddEthernetDevice(const std::string& name) {
    std::string path;
    Mock()
        ->callMethod("AddEthernetDevice")
        .onInterface(kMockIface)
        .withArguments(name, name, std::int32_t{100})
        .storeResultsTo(path);
  }

  // mode 2 infrastructure, 1 ad-hoc; security 0 none, else WEP-like privacy.
  std::string AddAccessPoint(const std::string& device, const std::string& name,
                             const std::string& ssid, const std::string& bssid, std::uint32_t mode,
                             std::uint32_t frequency, std::uint32_t rate, std::uint8_t strength,
                             std::uint32_t security) {
    std::string path;
    Mock()
        ->callMethod("AddAccessPoint")
        .onInterface(kMockIface)
        .withArguments(device, name, ssid, bssid, mode, frequency, rate, strength, security)
        .storeResultsTo(path);
    return path;
  }

  void RemoveAccessPoint(const std::string& device, const std::string& ap) {
    Mock()->callMethod("RemoveAccessPoint").onInterface(kMockIface).withArguments(device, ap);
  }

  // The type inside `value` has to be the property's own: RemoveDevice passes a list of ObjectPath
  // for "Devices", not of strings.
  void SetProperty(const std::string& path, const std::string& iface, const std::string& name,
                   const sdbus::Variant& value) {
    Mock()
        ->callMethod("SetProperty")
        .onInterface(kMockIface)
        .withArguments(path, iface, name, value);
  }

  // What NetworkManager does when a device leaves: the list, the signal, the object.
  void RemoveDevice(const std::string& device) {
    // The list is changed before the signal goes out, so a client that reads "Devices" on hearing
    // DeviceRemoved no longer finds the device there. The object itself goes last.
    std::vector<sdbus::ObjectPath> devices;
    Proxy(kNm, kManager)->callMethod("GetDevices").onInterface(kNm).storeResultsTo(devices);
    std::erase(devices, sdbus::ObjectPath(device));
    SetProperty(kManager, kNm, "Devices", sdbus::Variant(devices));
    Proxy(kNm, kManager)
        ->callMethod("EmitSignal")
        .onInterface(kMockIface)
        .withArguments(std::string(kNm), std::string("DeviceRemoved"), std::string("o"),
                       std::vector<sdbus::Variant>{sdbus::Variant(sdbus::ObjectPath(device))});
    Mock()
        ->callMethod("RemoveObject")
        .onInterface(kMockIface)
        .withArguments(sdbus::ObjectPath(device));
  }

  // Writes the Python body of the replacement method: {"a": "yes"} becomes ret = {'a': 'yes', },
  // and an empty map ret = {}. Names and values are not escaped, so they must hold no quote or
  // backslash. Clients are not told of the change; EmitCheckPermissions does that.
  void SetPermissions(const std::map<std::string, std::string>& permissions) {
    std::string code = "ret = {";
    for (const auto& [name, value] : permissions) code += "'" + name + "': '" + value + "', ";
    code += "}";
    Proxy(kNm, kManager)
        ->callMethod("AddMethod")
        .onInterface(kMockIface)
        .withArguments(std::string(kNm), std::string("GetPermissions"), std::string(""),
                       std::string("a{ss}"), code);
  }

  // Activation fails from now on, as NetworkManager's does for a device that cannot.
  void FailActivation(const std::string& error = "org.freedesktop.NetworkManager.UnknownDevice",
                      const std::string& message = "cannot") {
    Fail(kManager, kNm, "ActivateConnection", "ooo", "o", error, message);
  }
  // Activation is taken from now on but never comes about, until the device says more.
  void HoldActivation() {
    // The reply names an active connection for which no object is made, and the device's state is
    // not touched. A test can give the outcome later, for instance with FailDevice.
    Proxy(kNm, kManager)
        ->callMethod("AddMethod")
        .onInterface(kMockIface)
        .withArguments(std::string(kNm), std::string("ActivateConnection"), std::string("ooo"),
                       std::string("o"),
                       std::string("ret = dbus.ObjectPath('/org/freedesktop/NetworkManager/"
                                   "ActiveConnection/held')"));
  }
  // Adding a connection fails from now on, as for settings NetworkManager refuses.
  void RefuseConnections(const std::string& message) {
    Fail("/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
         "AddConnection", "a{sa{sv}}", "o",
         "org.freedesktop.NetworkManager.Settings.InvalidProperty", message);
  }
  // Replaces the method at `path` with one that raises `error` as its D-Bus error name. `in` and
  // `out` are D-Bus signatures and should be those of the real method, such as "ooo" and "o" for
  // ActivateConnection. Both texts land inside Python quotes, so they must contain none.
  void Fail(const std::string& path, const std::string& iface, const std::string& method,
            const std::string& in, const std::string& out, const std::string& error,
            const std::string& message) {
    Proxy(kNm, path)
        ->callMethod("AddMethod")
        .onInterface(kMockIface)
        .withArguments(
            iface, method, in, out,
            "raise dbus.exceptions.DBusException('" + message + "', name='" + error + "')");
  }
  // The device's activation failed for NetworkManager's `reason` (NMDeviceStateReason).
  void FailDevice(const std::string& device, std::uint32_t reason) {
    // The arguments are the new state, the old state and the reason: 120 is "failed", 50 "config".
    // Only the signal is sent; the device's State property keeps its value.
    Proxy(kNm, device)
        ->callMethod("EmitSignal")
        .onInterface(kMockIface)
        .withArguments(
            std::string(kDeviceIface), std::string("StateChanged"), std::string("uuu"),
            std::vector<sdbus::Variant>{sdbus::Variant(std::uint32_t{120}),
                                        sdbus::Variant(std::uint32_t{50}), sdbus::Variant(reason)});
  }

  void EmitCheckPermissions() {
    Proxy(kNm, kManager)
        ->callMethod("EmitSignal")
        .onInterface(kMockIface)
        .withArguments(std::string(kNm), std::string("CheckPermissions"), std::string(""),
                       std::vector<sdbus::Variant>{});
  }

  // The arguments of each call of `method` on the object at `path`, oldest first.
  std::vector<std::vector<sdbus::Variant>> Calls(const std::string& path,
                                                 const std::string& method) {
    // Each entry is a timestamp followed by the arguments, and the type has to mirror that for the
    // reply to be read; the timestamp is then dropped.
    std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>> calls;
    Proxy(kNm, path)
        ->callMethod("GetMethodCalls")
        .onInterface(kMockIface)
        .withArguments(method)
        .storeResultsTo(calls);
    std::vector<std::vector<sdbus::Variant>> out;
    for (const auto& call : calls) out.push_back(std::get<1>(call));
    return out;
  }
  // Every call logged on the object at `path` since the last ClearCalls.
  std::size_t CallCount(const std::string& path) {
    // These entries carry the method name as well, so the type differs from the one in Calls.
    std::vector<sdbus::Struct<std::uint64_t, std::string, std::vector<sdbus::Variant>>> calls;
    Proxy(kNm, path)->callMethod("GetCalls").onInterface(kMockIface).storeResultsTo(calls);
    return calls.size();
  }
  void ClearCalls(const std::string& path) {
    Proxy(kNm, path)->callMethod("ClearCalls").onInterface(kMockIface);
  }

  // The settings of the connection with `uuid` as NetworkManager keeps them.
  DbusSettings ConnectionSettings(const std::string& uuid) {
    // Two steps, from uuid to object path and from path to settings. An unknown uuid surfaces as
    // an sdbus::Error, which is not caught here as it is in HasOwner.
    sdbus::ObjectPath path;
    Proxy(kNm, "/org/freedesktop/NetworkManager/Settings")
        ->callMethod("GetConnectionByUuid")
        .onInterface("org.freedesktop.NetworkManager.Settings")
        .withArguments(uuid)
        .storeResultsTo(path);
    DbusSettings settings;
    Proxy(kNm, path)
        ->callMethod("GetSettings")
        .onInterface("org.freedesktop.NetworkManager.Settings.Connection")
        .storeResultsTo(settings);
    return settings;
  }

  std::vector<sdbus::ObjectPath> Connections() {
    std::vector<sdbus::ObjectPath> paths;
    Proxy(kNm, "/org/freedesktop/NetworkManager/Settings")
        ->callMethod("ListConnections")
        .onInterface("org.freedesktop.NetworkManager.Settings")
        .storeResultsTo(paths);
    return paths;
  }

  Properties Get(const std::string& path, const std::string& iface) {
    Properties props;
    Proxy(kNm, path)
        ->callMethod("GetAll")
        .onInterface("org.freedesktop.DBus.Properties")
        .withArguments(iface)
        .storeResultsTo(props);
    return props;
  }

  const std::string& address() const { return address_; }

 private:
  // Made for a single call and dropped after it. The proxy only borrows control_, so it must not
  // outlive this object.
  std::unique_ptr<sdbus::IProxy> Proxy(const std::string& service, const std::string& path) {
    return sdbus::createProxy(*control_, service, path);
  }
  std::unique_ptr<sdbus::IProxy> Mock() { return Proxy(kNm, kMockPath); }

  // -1 stands for "not running" in both pids. The unique_ptr below makes the class uncopyable, so
  // no two objects can end the same process.
  pid_t daemon_ = -1;
  pid_t mock_ = -1;
  std::string address_;
  std::string saved_address_;
  bool had_address_ = false;
  std::unique_ptr<sdbus::IConnection> control_;
};

}  // namespace tovix::host::testing
