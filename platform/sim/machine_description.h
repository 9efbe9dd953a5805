// The description of a simulated machine, read from JSON (docs/machine-description.md
// documents every field). Reading is all or nothing: a description with an error is
// refused with a message that names the field, and no machine is built from it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/card/card_driver.h"
#include "platform/clock.h"
#include "platform/ip_helper.h"
#include "platform/service_control.h"

namespace tovix::sim {

enum class WindowsVersion { k95, k98, k98Se, kMe, kNt4, k2000, kXp };

card::WindowsClass ClassOf(WindowsVersion version);
// "95", "98", "98se", "me", "nt4", "2000", "xp".
std::string_view VersionName(WindowsVersion version);
// "Windows 98 Second Edition", "Windows XP", ...
std::string_view VersionTitle(WindowsVersion version);

// The adapter's TCP/IP address while its link is up (down: 0.0.0.0).
struct IpSettings {
  platform::Ipv4 address{};
  platform::Ipv4 mask{};
  platform::Ipv4 gateway{};
  bool has_gateway = false;
  bool dhcp = true;
};

// The profile the driver installer stores and selects.
struct ProfileDescription {
  std::string name = "Default";
  std::string ssid;
  int network_type = 1;  // 1 access point, 0 Peer-to-Peer (the store's NetworkConnectionType)
  int net_band = 2;      // 0 2.4 GHz, 1 5 GHz, 2 both
  int adhoc_band = 1;    // 0 2.4 GHz, 1 5 GHz
};

struct AdapterDescription {
  card::CardDescription card;
  bool hardware_disabled = false;  // the device manager's problem 29: cannot be enabled
  std::string init_file;           // "InitFile" of the driver key; empty: none
  IpSettings ip;
  ProfileDescription profile;
};

struct HostDescription {
  platform::Ipv4 ip{};
  std::string mac;  // "00-11-22-33-44-55"
  bool answers_ping = true;
  bool in_arp_cache = false;  // in the IP-to-physical table from the start
};

struct WirelessServiceDescription {
  std::uint32_t state = platform::kServiceRunning;  // Windows XP only
  bool manages_adapters = false;                    // "ControlFlags" with 0x8000 for each card
};

struct BrowserDescription {
  // Default value of HKEY_CLASSES_ROOT "http\shell\open\command".
  std::string command = "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome";
  // The program of this computer that the browser's path starts; empty: nothing
  // starts it (ShellExecute fails with "file not found").
  std::string runs = "xdg-open";
};

struct TimelineEvent {
  enum class Action {
    kPull,
    kInsert,
    kSwitchOn,
    kSwitchOff,
    kApFade,
    kApRemove,
    kApReturn,
    kSuspend,
    kResume
  };
  platform::Millis at{0};
  Action action = Action::kPull;
  std::size_t adapter = 0;
  std::string bssid;
  int level = 0;
};

struct MachineDescription {
  std::string title;  // shown by the machine tool
  WindowsVersion windows = WindowsVersion::kXp;
  std::string service_pack;       // the version's own text when not described
  std::string windows_directory;  // the version's own when not described
  bool administrator = true;
  int dpi = 96;
  std::uint32_t code_page = 1252;
  int time_zone_bias = 0;  // minutes, UTC = local + bias
  std::vector<AdapterDescription> adapters;
  nlohmann::json radio = nlohmann::json::object();  // read by RadioWorld::FromJson
  std::vector<HostDescription> hosts;
  WirelessServiceDescription wireless_service;
  std::vector<std::string> missing_libraries;     // "hhctrl.ocx"
  std::vector<std::string> missing_entry_points;  // "user32.dll!RegisterDeviceNotificationA"
  BrowserDescription browser;
  std::vector<TimelineEvent> timeline;
};

// Reads a description. False, with `error` naming the field ("adapters[1].subsystem_id:
// expected 8 hex digits"), on the first error; `out` is then unspecified.
bool ReadDescription(const nlohmann::json& json, MachineDescription* out, std::string* error);
// The same from JSON text; syntax errors name the line and column.
bool ReadDescriptionText(std::string_view text, MachineDescription* out, nlohmann::json* json,
                         std::string* error);

// The description embedded in the program (platform/sim/machines/default.json).
std::string_view DefaultDescriptionText();

}  // namespace tovix::sim
