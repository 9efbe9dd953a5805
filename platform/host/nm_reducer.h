// What NetworkManager's signals and replies do to the bridge's picture of it (nm_state.h),
// apart from the bus: every property arrives as a plain value of whatever type the peer
// sent, and one of a type the reducer does not expect leaves what it knew as it was. The
// bus worker (nm_bridge.cpp) converts the messages, reads what the reducer asks for, and
// hands the result out.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/host/nm_state.h"

namespace tovix::host {

// A D-Bus object path, apart from a string.
struct NmPath {
  std::string path;
  bool operator==(const NmPath&) const = default;
};

// One property as the peer sent it; monostate for a type the bridge never reads.
using NmProp = std::variant<std::monostate, bool, std::uint8_t, std::int32_t, std::uint32_t,
                            std::string, NmPath, std::vector<std::uint8_t>, std::vector<NmPath>,
                            std::map<std::string, std::string>,
                            std::pair<std::uint32_t, std::uint32_t>>;  // a "(uu)" struct
using NmProps = std::map<std::string, NmProp>;

// The interfaces and paths the reducer tells apart.
inline constexpr char kNmService[] = "org.freedesktop.NetworkManager";
inline constexpr char kNmManagerPath[] = "/org/freedesktop/NetworkManager";
inline constexpr char kNmManagerIface[] = "org.freedesktop.NetworkManager";
inline constexpr char kNmDeviceIface[] = "org.freedesktop.NetworkManager.Device";
inline constexpr char kNmWirelessIface[] = "org.freedesktop.NetworkManager.Device.Wireless";
inline constexpr char kNmApIface[] = "org.freedesktop.NetworkManager.AccessPoint";
inline constexpr char kNmActiveIface[] = "org.freedesktop.NetworkManager.Connection.Active";

class NmReducer {
 public:
  const NmState& state() const { return work_; }
  // Something changed since the last TakeChanged.
  bool TakeChanged();
  // Wi-Fi devices that came (true) or went (false) since the last call, by interface.
  std::vector<std::pair<std::string, bool>> TakeDeviceEvents();
  // Paths whose objects are gone, for the worker's proxies; `all` when everything is.
  std::vector<std::string> TakeGonePaths(bool* all);

  // --- what the worker is asked to read
  bool TakeReadAll();
  bool TakeReadPermissions();
  std::vector<std::string> TakeDevicesToRead();
  std::vector<std::string> TakeAccessPointsToRead();  // only those not known yet
  std::vector<std::string> TakeActivesToRead();

  // --- replies to the worker's reads
  // NetworkManager answered (or did not: `running` false) the first look or a look afresh.
  // Drops everything known first, telling the devices that went.
  void Reset();
  void SetManager(bool running, const NmProps& manager);
  void SetPermissions(std::map<std::string, std::string> permissions);
  // Whether the device is known already, as a Wi-Fi device or as another.
  bool Knows(const std::string& device_path) const;
  // A device's own properties: false when it is no Wi-Fi device with an interface name (it
  // is not asked for again).
  bool AcceptDevice(const std::string& path, const NmProps& device);
  // A Wi-Fi device with its wireless properties; `tell` reports it as come. What it names
  // is then for the worker to read: its access points and active connection.
  struct Reads {
    std::vector<std::string> access_points;
    std::string active;
  };
  Reads AddDevice(const std::string& path, const NmProps& device, const NmProps& wireless,
                  bool tell);
  void SetAccessPoint(const std::string& path, const NmProps& props);
  void SetActive(const std::string& path, const NmProps& props);
  // The devices the first look found: their appearance and disappearance against
  // `before` become device events.
  std::set<std::string> Ifaces() const;
  void TellChanges(const std::set<std::string>& before);

  // --- signals
  void OnPropertiesChanged(const std::string& path, const std::string& iface, const NmProps& props);
  void OnDeviceAdded(const std::string& path);
  void OnDeviceRemoved(const std::string& path);
  void OnAccessPointAdded(const std::string& device_path, const std::string& ap, bool added);
  // `reason`: NMDeviceStateReason, told when an activation asked for fails.
  void OnStateChanged(const std::string& device_path, std::uint32_t state,
                      std::uint32_t reason = 0);
  void OnCheckPermissions();
  // NetworkManager left the bus (`running` false) or came onto it.
  void OnOwnerChanged(bool running);

  // --- the program's requests
  // The device is to activate the connection `uuid` (named `connection_id`, for telling its
  // failure); false when the device is unknown.
  bool Request(const std::string& iface, const std::string& uuid, std::string* device_path,
               const std::string& connection_id = {});
  // The activation asked for failed, or was refused: told once (TakeFailures) while the
  // device still waits for it.
  void Failed(const std::string& device_path, const std::string& uuid, NmFailure::Kind kind,
              std::string reason);
  // A failure of the program's own (nothing was asked of NetworkManager).
  void Report(NmFailure failure);
  std::vector<NmFailure> TakeFailures();

 private:
  NmDevice* FindDevice(const std::string& path);
  void SetDevices(const std::vector<std::string>& paths);
  void SetAccessPoints(NmDevice& device, std::vector<std::string> paths);
  void DropUnseenAccessPoints();
  // Of the paths `device` no longer lists, those no other device lists are gone.
  void DropUnlisted(const NmDevice& device, std::vector<std::string> unlisted);
  void ApplyDevice(NmDevice& device, const std::string& iface, const NmProps& props);
  void ApplyAccessPoint(const NmProps& props, NmAccessPoint* ap);
  void ActivationFailed(NmDevice& device, std::uint32_t reason);

  NmState work_;
  bool dirty_ = false;
  std::set<std::string> other_devices_;  // devices that are not Wi-Fi
  bool read_all_ = false;
  bool read_permissions_ = false;
  std::set<std::string> devices_to_read_, aps_to_read_, actives_to_read_;
  std::vector<std::pair<std::string, bool>> device_events_;
  std::vector<NmFailure> failures_;
  std::map<std::string, std::string> connection_ids_;  // by UUID, of the connections asked for
  std::vector<std::string> gone_;
  bool all_gone_ = false;
};

}  // namespace tovix::host
