// The host's devices.json: each Wi-Fi device installed so far, with the instance key its
// profiles live under, and the machine description made from them. The file is ours, but
// anyone may have edited it: what does not read as a device is told and left out, never
// taken on trust.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/host/nm_state.h"

namespace tovix::host {

struct HostDevice {
  std::string iface;
  std::string instance_key;  // four digits
  std::string mac;           // as NetworkManager tells it, may be empty
  bool present = false;
};

// The devices of devices.json's text. An entry that is not an object with a non-empty
// "iface" text and a four-digit "instance_key" text, or repeats an interface or key of an
// earlier one, is left out with a line in `problems`; a "mac" or "present" of another type
// is taken as missing. Text that is not a JSON array gives no devices, `unreadable` set.
std::vector<HostDevice> ParseDevices(const std::string& text, std::vector<std::string>* problems,
                                     bool* unreadable);
// The devices installed before, with this start's: each Wi-Fi device NetworkManager has
// now keeps its instance key, a new one gets the next; `present` and `mac` as now.
std::vector<HostDevice> UpdateDevices(std::vector<HostDevice> devices, const NmState& state);
// devices.json's text; cards not yet taken by a device are left out.
nlohmann::json DevicesJson(const std::vector<HostDevice>& devices);
// Cards installed ahead for devices that come while the program runs (a USB adapter
// plugged in): a device takes the first free one at once, and keeps its instance key from
// then on. Their interface is empty until then.
inline constexpr std::size_t kSpareCards = 2;
std::vector<HostDevice> WithSpares(std::vector<HostDevice> devices,
                                   std::size_t spares = kSpareCards);

// The description of this computer for the devices.
nlohmann::json HostDescription(const std::vector<HostDevice>& devices);

}  // namespace tovix::host
