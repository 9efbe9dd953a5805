// libFuzzer target: the host's devices.json of any content, read as a start reads it and
// made into the machine's description. What comes out holds together: distinct interfaces
// and four-digit keys, one card for each device, and nothing ever thrown.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/host/host_devices.h"

using namespace tovix::host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  bool unreadable = false;
  std::vector<HostDevice> devices = ParseDevices(text, &problems, &unreadable);
  // A start with two devices of its own, one of them perhaps in the file already.
  NmState state;
  for (const auto& [iface, mac] :
       {std::pair{"wlan0", "00:11:22:33:44:55"}, {"wlp3s0", "garbage"}}) {
    NmDevice d;
    d.path = std::string("/d/") + iface;
    d.iface = iface;
    d.hw_address = mac;
    state.devices.push_back(d);
  }
  devices = UpdateDevices(std::move(devices), state);
  std::set<std::string> ifaces, keys;
  for (const HostDevice& d : devices) {
    if (!ifaces.insert(d.iface).second || !keys.insert(d.instance_key).second) __builtin_trap();
    if (d.instance_key.size() != 4) __builtin_trap();
  }
  const nlohmann::json description = HostDescription(devices);
  if (description["adapters"].size() != devices.size()) __builtin_trap();
  // What is written back reads back the same.
  std::vector<std::string> again;
  const std::vector<HostDevice> reread =
      ParseDevices(DevicesJson(devices).dump(), &again, &unreadable);
  if (unreadable || !again.empty() || reread.size() != devices.size()) __builtin_trap();
  return 0;
}
