// What a card's TCP/IP stack reads from the registry when the adapter starts.
#include <cctype>

#include "platform/reg_key.h"
#include "platform/sim/installer.h"

namespace tovix::sim {

using platform::HKey;
using platform::kErrorSuccess;
using platform::Registry;
using platform::RegKey;

namespace {

// Opens a key under HKEY_LOCAL_MACHINE for reading. Any failure gives an empty RegKey, so callers
// test the key and never see the error code.
RegKey OpenRead(Registry& registry, const std::string& path) {
  HKey key = platform::kNoKey;
  if (registry.OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyRead, &key) !=
      kErrorSuccess)
    return {};
  return RegKey(registry, key);
}

// The first string of a multi-string or the text of a string, without its zeros; nullopt
// when the value is missing.
std::optional<std::string> FirstString(Registry& registry, const RegKey& key,
                                       std::string_view name) {
  // An empty key counts as a missing value, so ReadAddress can pass the result of OpenRead here
  // without testing it first.
  if (!key) return std::nullopt;
  platform::RegType type = platform::kRegNone;
  platform::Bytes data;
  if (registry.QueryValue(key.handle(), name, &type, &data) != kErrorSuccess) return std::nullopt;
  std::string text(data.begin(), data.end());
  // Cuts at the first zero, which ends a plain string and the first item of a multi-string alike.
  // With no zero, find gives npos and the whole text stays. A value that exists but is empty gives
  // "", not nullopt.
  return text.substr(0, text.find('\0'));
}

// The size test must come first: the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The NetTrans entry bound to the 9x adapter `instance_key` (the first in subkey order).
std::string BoundNetTrans(Registry& registry, const std::string& instance_key) {
  RegKey mstcp = OpenRead(registry, "Enum\\Network\\MSTCP");
  if (!mstcp) return "";
  std::string entry;
  for (std::uint32_t i = 0; registry.EnumKey(mstcp.handle(), i, &entry) == kErrorSuccess; ++i) {
    RegKey bindings = OpenRead(registry, "Enum\\Network\\MSTCP\\" + entry + "\\Bindings");
    // An entry without a Bindings key doesn't end the search; the next entry is tried.
    if (!bindings) continue;
    platform::RegValue value;
    for (std::uint32_t v = 0; registry.EnumValue(bindings.handle(), v, &value) == kErrorSuccess;
         ++v) {
      std::string upper = value.name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The VREDIR prefix matches in any letter case, while the tail must equal the instance key
      // as spelled.
      if (upper.rfind("VREDIR", 0) == 0 && EndsWith(value.name, instance_key))
        return std::string(kServicesKey) + "\\Class\\NetTrans\\" + entry;
    }
  }
  // The empty path tells ReadAddress that nothing is bound, and it then opens no key.
  return "";
}

}  // namespace

// Fills the result from the configured lease first, then lets the registry override it. The early
// returns for a missing key therefore hand back the lease values, with no DNS servers read.
AdapterAddress Layout::ReadAddress(Registry& registry, std::size_t card) const {
  const IpSettings& lease = description_.adapters[card].ip;
  const CardLayout& l = cards_[card];
  AdapterAddress a;
  a.dhcp = lease.dhcp;
  a.address = lease.address;
  a.mask = lease.mask;
  if (lease.has_gateway) a.gateway = platform::FormatIpv4(lease.gateway);

  std::optional<std::string> address, mask, gateway, dns;
  bool dhcp_flag = false;
  switch (windows_class()) {
    case card::WindowsClass::kNt4:
    case card::WindowsClass::kNt5: {
      // 2000/XP read the per-interface key; NT 4.0 the adapter's own, and its DNS servers
      // from the per-interface key when there is one.
      RegKey own = OpenRead(registry, std::string(kServicesKey) + "\\" + l.net_cfg_instance_id +
                                          "\\Parameters\\Tcpip");
      RegKey iface =
          OpenRead(registry, std::string(kServicesKey) + "\\Tcpip\\Parameters\\Interfaces\\" +
                                 l.net_cfg_instance_id);
      const RegKey& main = windows_class() == card::WindowsClass::kNt4 ? own : iface;
      if (!main) return a;
      address = FirstString(registry, main, "IPAddress");
      mask = FirstString(registry, main, "SubnetMask");
      gateway = FirstString(registry, main, "DefaultGateway");
      dns = FirstString(registry, iface, "NameServer");
      // A missing or unreadable EnableDHCP leaves dhcp_flag false, so the address text alone then
      // decides.
      std::uint32_t flag = 0;
      dhcp_flag =
          registry.GetDword(main.handle(), "EnableDHCP", &flag) == kErrorSuccess && flag == 1;
      break;
    }
    case card::WindowsClass::k98:
    case card::WindowsClass::k9x: {
      const std::string path =
          BoundNetTrans(registry, description_.adapters[card].card.instance_key);
      RegKey key = path.empty() ? RegKey() : OpenRead(registry, path);
      if (!key) return a;
      address = FirstString(registry, key, "IPAddress");
      mask = FirstString(registry, key, "IPMask");
      gateway = FirstString(registry, key, "DefaultGateway");
      dns = FirstString(registry, OpenRead(registry, std::string(kServicesKey) + "\\VxD\\MSTCP"),
                        "NameServer");
      break;
    }
  }
  platform::Ipv4 ip{}, m{};
  const bool static_address =
      !dhcp_flag && address && *address != "0.0.0.0" && platform::ParseIpv4(*address, &ip);
  a.dhcp = !static_address;
  if (static_address) {
    a.address = ip;
    // A static address takes nothing from the lease: a missing or unparsable mask becomes a
    // default Ipv4, and a missing gateway becomes empty.
    a.mask = mask && platform::ParseIpv4(*mask, &m) ? m : platform::Ipv4{};
    a.gateway = gateway.value_or("");
  }
  // The registry's DNS servers apply to static and DHCP setups alike.
  a.dns = dns.value_or("");
  return a;
}

}  // namespace tovix::sim
