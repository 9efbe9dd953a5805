// The virtual card and its driver: what the simulated machine plugs into its device
// manager, device files, shared memory and WMI. The machine owns the cards and drives
// their device life (start, stop, pull out); the card answers the driver's contract.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/registry.h"

namespace tovix::sim {

// The four paths the program takes to the driver, by Windows version.
enum class WindowsClass { kNt4, kNt5, k98, k9x };

class RadioWorld;  // platform/sim/card/radio_world.h

// One card as the machine description gives it.
struct CardDescription {
  std::string subsystem_id = "1022168C";  // subsystem device + vendor, upper-case hex
  std::uint16_t vendor_id = 0x168C;
  std::uint16_t device_id = 0x0013;
  std::string mac = "00-03-7F-00-00-01";
  std::string pci_instance_id;  // "PCI\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01\..." (derived when empty)
  std::string description = "Wireless LAN Card a/b";
  std::string friendly_name;    // empty: none
  std::string instance_key = "0000";  // the four-digit driver subkey
  std::string service = "VOVUZ50";
  std::string driver_file = "vovuz50.sys";
  std::string driver_file_version = "3.1.0.107";
  std::uint16_t ndis_driver_version = 0x0501;  // high byte major, low byte minor
  std::string driver_version = "3.1.0.107";    // "DriverVersion" of the driver key
  std::string driver_date = "2003-06-12T10:15:00";
  std::uint32_t regulatory_domain_raw = 0x4A50;
  bool enabled = true;             // device manager: disabled by the user when false
  bool present = true;             // plugged in
  bool hardware_switch_on = true;  // the radio's hardware switch
};

}  // namespace tovix::sim
