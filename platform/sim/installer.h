// The driver installer and the machine's layout: everything the simulated Windows knows
// about where things live (device instance IDs, driver keys per Windows class, service
// names, MS-DOS device names, TCP/IP keys, the profile store) is decided here, once, and
// read by the device manager, the device files and the installer itself.
//
// The installer writes the registry as a real installer would: on first use of a hive the
// system part (class keys, ordinary devices, services, the http handler), and for each
// card whose device key is missing its driver key with the driver's parameters, the
// profile store with one default profile selected, its service and TCP/IP keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/ip_helper.h"
#include "platform/registry.h"
#include "platform/sim/machine_description.h"

namespace tovix::sim {

// The machine's private key under HKEY_LOCAL_MACHINE: what the installer did, and the
// control values through which the machine tool reaches a running machine.
inline constexpr char kMachineKey[] = "HARDWARE\\Simulation";

inline constexpr char kNetClassKeyNt[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr char kNetClassKey9x[] = "SYSTEM\\CurrentControlSet\\Services\\Class\\Net";
inline constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";

// One device node of the machine.
struct DeviceLayout {
  std::string instance_id;                // "PCI\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01\..."
  std::vector<std::string> hardware_ids;  // most specific first
  std::string description;
  std::string friendly_name;  // empty: none
  std::string manufacturer;
  std::string service;     // empty: none
  std::string class_name;  // "Net"
  platform::Guid class_guid;
  std::string driver_key_name;  // "{4D36E972-...}\0001" (NT), "Net\0001" (9x); empty: none
  std::string instance_key;     // the last part of the driver key name
  bool disableable = true;
  int card = -1;                    // index of the machine's adapters, -1: an ordinary device
  std::string net_cfg_instance_id;  // network adapters of the NT family
};

// Where one card's things are.
struct CardLayout {
  std::string instance_id;          // the device instance ID (the Enum key under SYSTEM\...\Enum)
  std::string hardware_id;          // "PCI\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01"
  std::string matching_device_id;   // "pci\ven_168c&dev_0013&subsys_1022168c"
  std::string net_cfg_instance_id;  // NT5: "{GUID}"; NT4: the adapter's service; 9x: empty
  std::string driver_service;       // the driver's service: "VOVUZ50"
  std::string adapter_service;      // NT4: the adapter's own service "VOVUZ501"; else the driver's
  std::string driver_key;           // under HKLM, by Windows class
  std::string enum_key;             // under HKLM
  std::vector<std::string> dos_names;  // MS-DOS names of its device file, by Windows class
  std::uint32_t shared_address = 0;    // 98: where its status block lives
};

// The TCP/IP configuration a card's adapter runs with, as its stack reads it from the
// registry when the adapter starts.
struct AdapterAddress {
  bool dhcp = true;
  platform::Ipv4 address{};  // with DHCP: the lease
  platform::Ipv4 mask{};
  std::string gateway;  // "" none
  std::string dns;  // the "NameServer" text: one address or two separated by a comma; "" automatic
  friend bool operator==(const AdapterAddress&, const AdapterAddress&) = default;
};

class Layout {
 public:
  explicit Layout(const MachineDescription& description);

  const MachineDescription& description() const { return description_; }
  card::WindowsClass windows_class() const { return ClassOf(description_.windows); }
  const std::vector<DeviceLayout>& devices() const { return devices_; }  // enumeration order
  const std::vector<CardLayout>& cards() const { return cards_; }
  // The other MS-DOS device names of the system (drives, ports, ...).
  const std::vector<std::string>& system_dos_names() const { return system_dos_names_; }
  const std::string& WindowsDirectory() const { return description_.windows_directory; }
  std::string DriverDirectory() const { return WindowsDirectory() + "\\system32\\drivers"; }
  // The card as the virtual card must see it (its device instance ID filled in).
  card::CardDescription CardFor(std::size_t card) const;

  // Writes what is missing: the system part on a fresh hive, then each card not yet
  // installed. One transaction. A hive installed for another Windows version is refused.
  // `registry` must have administrator rights.
  bool Install(platform::Registry& registry, std::string* error) const;

  // The TCP/IP configuration of `card` in its keys (the per-interface key on 2000/XP, the
  // adapter's own Tcpip key on NT 4.0, the NetTrans entry bound to it on 95/98/Me). With
  // DHCP the address, mask and gateway are the lease the network's server hands out (the
  // description's); a missing or unreadable key gives the description's settings.
  AdapterAddress ReadAddress(platform::Registry& registry, std::size_t card) const;

 private:
  const MachineDescription& description_;
  std::vector<DeviceLayout> devices_;
  std::vector<CardLayout> cards_;
  std::vector<std::string> system_dos_names_;
};

// The registry root and path of the Enum key of a device instance ID, by class.
std::string EnumKeyPath(card::WindowsClass windows_class, const std::string& instance_id);

// Device-manager flag in a device's Enum key: disabled by the user (CONFIGFLAG_DISABLED).
inline constexpr std::uint32_t kConfigFlagDisabled = 0x1;

}  // namespace tovix::sim
