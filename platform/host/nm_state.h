// What the bridge knows of NetworkManager: its Wi-Fi devices, the access points they see,
// the radio switches and the user's permissions, as last reported on the bus. Plain data,
// without D-Bus types: the bridge fills it, the card radios read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovix::host {

// NMDeviceState values the bridge looks at.
inline constexpr std::uint32_t kNmDeviceStateUnavailable = 20;
inline constexpr std::uint32_t kNmDeviceStateDisconnected = 30;
inline constexpr std::uint32_t kNmDeviceStatePrepare = 40;
inline constexpr std::uint32_t kNmDeviceStateActivated = 100;
inline constexpr std::uint32_t kNmDeviceStateFailed = 120;

// NMDeviceType of a Wi-Fi device; NM80211Mode of an access point.
inline constexpr std::uint32_t kNmDeviceTypeWifi = 2;
inline constexpr std::uint32_t kNmModeAdhoc = 1;
inline constexpr std::uint32_t kNmModeInfra = 2;

// NM80211ApFlags: the access point asks for encryption.
inline constexpr std::uint32_t kNmApFlagPrivacy = 0x1;
// NM80211ApSecurityFlags (WpaFlags, RsnFlags): the key management offered.
inline constexpr std::uint32_t kNmApSecKeyMgmtPsk = 0x100;
inline constexpr std::uint32_t kNmApSecKeyMgmt8021x = 0x200;
inline constexpr std::uint32_t kNmApSecKeyMgmtSae = 0x400;
inline constexpr std::uint32_t kNmApSecKeyMgmtOwe = 0x800;
inline constexpr std::uint32_t kNmApSecKeyMgmtOweTm = 0x1000;
inline constexpr std::uint32_t kNmApSecKeyMgmtEapSuiteB192 = 0x2000;
// NMDeviceWifiCapabilities.
inline constexpr std::uint32_t kNmWifiCapCipherWep40 = 0x1;
inline constexpr std::uint32_t kNmWifiCapCipherWep104 = 0x2;
inline constexpr std::uint32_t kNmWifiCapCipherCcmp = 0x8;
inline constexpr std::uint32_t kNmWifiCapRsn = 0x20;
inline constexpr std::uint32_t kNmWifiCapFreqValid = 0x100;
inline constexpr std::uint32_t kNmWifiCapFreq2Ghz = 0x200;
inline constexpr std::uint32_t kNmWifiCapFreq5Ghz = 0x400;

struct NmAccessPoint {
  std::vector<std::uint8_t> ssid;  // the bytes as broadcast, any encoding
  std::string hw_address;          // "00:11:22:33:44:55"
  std::uint32_t frequency = 0;     // MHz
  std::uint32_t max_bitrate = 0;   // kbit/s
  std::uint8_t strength = 0;       // percent
  std::uint32_t mode = 0;
  std::uint32_t flags = 0;
  std::uint32_t wpa_flags = 0;
  std::uint32_t rsn_flags = 0;
};

struct NmDevice {
  std::string path;  // object path; changes when NetworkManager restarts
  std::string iface;
  std::string hw_address;
  std::uint32_t state = 0;
  std::uint32_t bitrate = 0;  // kbit/s
  std::uint32_t wireless_capabilities = 0;
  std::string active_ap;  // path, "" for none
  std::string active_connection;
  std::vector<std::string> access_points;  // paths, in NetworkManager's order
  // The connection the program asked to activate, until it is active or failed.
  std::string requested_uuid;
};

// NetworkManager's answer that a connection the program asked for will not come about.
struct NmFailure {
  enum class Kind {
    kConnectionRefused,  // the connection's settings were refused (AddConnection, Update)
    kActivationRefused,  // the user may not activate it (NetworkManager's permissions)
    kActivationFailed,   // activating it failed (wrong key, no such network, ...)
    kTimedOut,           // NetworkManager did not answer in time
    kNoSsid,             // the profile names no network: NetworkManager was not asked
  };
  Kind kind = Kind::kActivationFailed;
  std::string iface;
  std::string connection_id;  // the connection's name
  std::string reason;         // NetworkManager's own words
};

// The text of an NMDeviceStateReason, as NetworkManager's documentation words it; the
// number where there is none.
std::string DeviceStateReasonText(std::uint32_t reason);

struct NmActive {
  std::string specific_object;  // the access point it was started with
  std::string uuid;             // of its connection
};

struct NmState {
  bool running = false;  // NetworkManager is on the bus
  bool wireless_enabled = false;
  bool wireless_hardware_enabled = false;
  std::map<std::string, std::string> permissions;      // GetPermissions: "yes", "auth", "no"
  std::vector<NmDevice> devices;                       // Wi-Fi devices only
  std::map<std::string, NmAccessPoint> access_points;  // by path
  std::map<std::string, NmActive> actives;             // the devices' active connections, by path

  const NmDevice* Device(const std::string& iface) const;
  // The access point a device's link is with, or null when it has none: the device is
  // activated, no activation the program asked for is pending, and its active access
  // point (else the one its active connection was started with) is one it sees.
  const NmAccessPoint* LinkAccessPoint(const NmDevice& device) const;
};

// The permission that lets a user change the computer's connections.
inline constexpr char kNmPermissionModifySystem[] =
    "org.freedesktop.NetworkManager.settings.modify.system";

// Whether the user may change system connections: "yes", or "auth" (after the desktop
// asks for a password).
bool MayModifySystem(const NmState& state);

}  // namespace tovix::host
