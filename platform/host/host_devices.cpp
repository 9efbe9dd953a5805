#include "platform/host/host_devices.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/card/card_driver.h"
#include "platform/card/card_types.h"

namespace tovix::host {

using nlohmann::json;

namespace {

bool IsInstanceKey(const std::string& key) {
  return key.size() == 4 &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The device's address, dashed; one that does not tell it, or tells one an earlier device
// has, gets a locally administered one (the program finds a card's device by it).
std::string DashedMac(const std::string& text, std::size_t index, std::set<std::string>* used) {
  card::MacAddress mac{};
  if (card::ParseMac(text, &mac) && used->insert(card::MacText(mac)).second)
    return card::MacText(mac);
  char made[18];
  std::snprintf(made, sizeof made, "02-00-00-00-00-%02zX", (index + 1) & 0xFF);
  return made;
}

std::string Hex4(std::uint16_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

}  // namespace

std::vector<HostDevice> ParseDevices(const std::string& text, std::vector<std::string>* problems,
                                     bool* unreadable) {
  std::vector<HostDevice> devices;
  const json parsed = json::parse(text, nullptr, false);
  *unreadable = !parsed.is_array();
  if (*unreadable) return devices;
  std::set<std::string> ifaces, keys;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const json& entry = parsed[i];
    const std::string where = "entry " + std::to_string(i + 1);
    if (!entry.is_object()) {
      problems->push_back(where + " is not an object");
      continue;
    }
    const auto iface = entry.find("iface");
    const auto key = entry.find("instance_key");
    if (iface == entry.end() || !iface->is_string() || iface->get<std::string>().empty()) {
      problems->push_back(where + " has no interface name (\"iface\")");
      continue;
    }
    if (key == entry.end() || !key->is_string() || !IsInstanceKey(key->get<std::string>())) {
      problems->push_back(where + " has no four-digit \"instance_key\"");
      continue;
    }
    HostDevice d;
    d.iface = iface->get<std::string>();
    d.instance_key = key->get<std::string>();
    if (!ifaces.insert(d.iface).second || !keys.insert(d.instance_key).second) {
      problems->push_back(where + " repeats the interface or key of an earlier one");
      continue;
    }
    const auto mac = entry.find("mac");
    if (mac != entry.end() && mac->is_string()) d.mac = mac->get<std::string>();
    const auto present = entry.find("present");
    if (present != entry.end() && present->is_boolean()) d.present = present->get<bool>();
    devices.push_back(std::move(d));
  }
  return devices;
}

std::vector<HostDevice> UpdateDevices(std::vector<HostDevice> devices, const NmState& state) {
  int last_key = 0;
  for (HostDevice& d : devices) {
    last_key = std::max(last_key, std::stoi(d.instance_key));
    d.present = false;
  }
  for (const NmDevice& device : state.devices) {
    auto entry = std::find_if(devices.begin(), devices.end(),
                              [&](const HostDevice& d) { return d.iface == device.iface; });
    if (entry == devices.end()) {
      if (last_key >= 9999) continue;  // no key left for it
      char key[12];
      std::snprintf(key, sizeof key, "%04d", ++last_key);
      devices.push_back({device.iface, key, "", false});
      entry = devices.end() - 1;
    }
    entry->present = true;
    entry->mac = device.hw_address;
  }
  return devices;
}

json DevicesJson(const std::vector<HostDevice>& devices) {
  json out = json::array();
  for (const HostDevice& d : devices)
    if (!d.iface.empty())
      out.push_back({{"iface", d.iface},
                     {"instance_key", d.instance_key},
                     {"mac", d.mac},
                     {"present", d.present}});
  return out;
}

std::vector<HostDevice> WithSpares(std::vector<HostDevice> devices, std::size_t spares) {
  int last_key = 0;
  for (const HostDevice& d : devices) last_key = std::max(last_key, std::stoi(d.instance_key));
  for (std::size_t i = 0; i < spares && last_key < 9999; ++i) {
    char key[12];
    std::snprintf(key, sizeof key, "%04d", ++last_key);
    devices.push_back({"", key, "", false});
  }
  return devices;
}

json HostDescription(const std::vector<HostDevice>& devices) {
  // The card as the simulated machine's default, named after its device.
  const card::CardDescription card;
  json adapters = json::array();
  std::set<std::string> macs;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const HostDevice& d = devices[i];
    adapters.push_back({
        {"subsystem_id", card.subsystem_id},
        {"vendor_id", Hex4(card.vendor_id)},
        {"device_id", Hex4(card.device_id)},
        {"mac", DashedMac(d.mac, i, &macs)},
        {"description", card.description},
        // A card not yet taken is named by its place until its device gives it a name at
        // the next start.
        {"friendly_name",
         d.iface.empty() ? "Wi-Fi device " + std::to_string(i + 1) : "Wi-Fi " + d.iface},
        {"instance_key", d.instance_key},
        {"service", card.service},
        {"driver_file", card.driver_file},
        // "WW": the computer's own regulation, which NetworkManager's device obeys.
        {"regulatory_domain", "0x5757"},
        {"state", "enabled"},
        {"present", d.present},
        {"profile", {{"name", "Default"}, {"ssid", ""}}},
    });
  }
  return {
      {"title", "This computer: its Wi-Fi devices through NetworkManager"},
      // Windows 2000: the plug-and-play paths of the NT family (device interfaces, the
      // device manager's restart, WMI), without the XP wireless service to share with.
      {"windows", "2000"},
      {"service_pack", "Service Pack 4"},
      {"administrator", true},
      // Names are UTF-8 on a computer of today, and SSIDs are whatever bytes the air brings.
      {"code_page", 65001},
      {"adapters", adapters},
      // The address goes to the desktop's URL handler as one argument.
      {"browser", {{"command", "\"xdg-open\""}, {"runs", "xdg-open"}}},
  };
}

}  // namespace tovix::host
