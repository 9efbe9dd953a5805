#include "ipsettings/ip_switch.h"

#include <cctype>
#include <optional>
#include <vector>

#include "platform/reg_key.h"

namespace tovix::ipsettings {

using platform::Bytes;
using platform::HKey;
using platform::kErrorSuccess;
using platform::Registry;
using platform::RegKey;
using platform::WinError;

namespace {

constexpr int kLastNineXGeneration = 32;  // Windows Me
constexpr int kNt4Generation = 48;
constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kInterfaces[] =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr char kNetTrans[] = "SYSTEM\\CurrentControlSet\\Services\\Class\\NetTrans\\";
constexpr char kMstcpEnum[] = "Enum\\Network\\MSTCP";
constexpr char kVxdMstcp[] = "SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP";

// NT multi-string of one text: the text and two zero bytes; an empty text is a single zero
// byte, which the stack reads as "no entry".
Bytes MultiString(std::string_view text) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  if (!text.empty()) data.push_back(0);
  return data;
}

Bytes PlainString(std::string_view text) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

IpSwitchResult Failure(WinError error, std::string key) {
  IpSwitchResult r;
  r.error = error;
  r.key = std::move(key);
  if (error == platform::kErrorAccessDenied)
    r.status = IpSwitchStatus::kAccessDenied;
  else if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound)
    r.status = IpSwitchStatus::kAdapterNotFound;
  else
    r.status = IpSwitchStatus::kWriteFailed;
  return r;
}

// The values one switch writes, decided before any key is touched.
struct Settings {
  std::string address, mask, gateway, dns;
};

Settings SettingsOf(const profiles::WlanProfile& p) {
  Settings s;
  if (p.UseDHCP == 1) {
    s.address = s.mask = "0.0.0.0";
  } else {
    s.address = p.IpAddress;
    s.mask = p.SubnetMask;
    s.gateway = p.DefaultGateway;
  }
  if (p.DNSAuto != 1) s.dns = p.DNS;
  return s;
}

// Keys opened for writing and the values set on them; the first failure is kept and
// every later call does nothing, since the transaction is rolled back anyway.
class Writer {
 public:
  explicit Writer(Registry& registry) : registry_(registry) {}

  bool failed() const { return failure_.has_value(); }
  const IpSwitchResult& failure() const { return *failure_; }

  RegKey Open(const std::string& path, bool create = false) {
    if (failed()) return {};
    HKey key = platform::kNoKey;
    const WinError e =
        create
            ? registry_.CreateKey(platform::kHkeyLocalMachine, path, platform::kKeyAllAccess, &key)
            : registry_.OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyAllAccess, &key);
    if (e != kErrorSuccess) {
      failure_ = Failure(e, path);
      return {};
    }
    return RegKey(registry_, key);
  }

  void Set(const RegKey& key, const std::string& path, std::string_view name,
           platform::RegType type, const Bytes& data) {
    if (failed()) return;
    const WinError e = registry_.SetValue(key.handle(), name, type, data.data(),
                                          static_cast<std::uint32_t>(data.size()));
    if (e != kErrorSuccess) failure_ = Failure(e, path);
  }

  void Fail(WinError error, std::string path) {
    if (!failed()) failure_ = Failure(error, std::move(path));
  }

 private:
  Registry& registry_;
  std::optional<IpSwitchResult> failure_;
};

void WriteNt(Writer& w, int generation, std::string_view name, const Settings& s) {
  const std::string own = std::string(kServices) + std::string(name) + "\\Parameters\\Tcpip";
  const std::string iface = std::string(kInterfaces) + std::string(name);
  RegKey own_key = w.Open(own);
  // NT 4.0 has no per-interface keys; its stack reads the adapter's own key. The second
  // key is made there so both families carry the same values.
  RegKey iface_key =
      w.Open(iface, generation > kLastNineXGeneration && generation <= kNt4Generation);
  const std::uint32_t dhcp = s.address == "0.0.0.0" ? 1 : 0;
  const Bytes dhcp_bytes{static_cast<std::uint8_t>(dhcp), 0, 0, 0};
  for (const auto* k : {&own_key, &iface_key}) {
    const std::string& path = k == &own_key ? own : iface;
    w.Set(*k, path, "IPAddress", platform::kRegMultiSz, MultiString(s.address));
    w.Set(*k, path, "SubnetMask", platform::kRegMultiSz, MultiString(s.mask));
    w.Set(*k, path, "EnableDHCP", platform::kRegDword, dhcp_bytes);
  }
  for (const auto* k : {&own_key, &iface_key})
    w.Set(*k, k == &own_key ? own : iface, "DefaultGateway", platform::kRegMultiSz,
          MultiString(s.gateway));
  // A string value, written in the multi-string form the stack expects there.
  w.Set(iface_key, iface, "NameServer", platform::kRegSz, MultiString(s.dns));
}

void WriteNineX(Writer& w, Registry& registry, std::string_view name, const Settings& s) {
  const std::string net_trans = FindNetTransKey(registry, name);
  if (net_trans.empty()) {
    w.Fail(platform::kErrorFileNotFound, std::string(kMstcpEnum));
    return;
  }
  RegKey key = w.Open(net_trans);
  RegKey mstcp = w.Open(kVxdMstcp);
  w.Set(key, net_trans, "IPAddress", platform::kRegSz, PlainString(s.address));
  w.Set(key, net_trans, "IPMask", platform::kRegSz, PlainString(s.mask));
  w.Set(key, net_trans, "DefaultGateway", platform::kRegSz, PlainString(s.gateway));
  w.Set(mstcp, kVxdMstcp, "NameServer", platform::kRegSz, PlainString(s.dns));
}

}  // namespace

std::string AdapterNameFromListName(std::string_view list_name) {
  std::string_view name = list_name.substr(0, list_name.find(']'));
  if (!name.empty() && name.front() == '[') name.remove_prefix(1);
  return std::string(name);
}

std::string FindNetTransKey(Registry& registry, std::string_view adapter_name) {
  HKey root = platform::kNoKey;
  if (registry.OpenKey(platform::kHkeyLocalMachine, kMstcpEnum, platform::kKeyRead, &root) !=
      kErrorSuccess)
    return "";
  RegKey mstcp(registry, root);
  // Entries bound to the adapter; with several, any one of them may be a stale leftover,
  // and none is chosen.
  std::string found;
  int bound = 0;
  std::string entry;
  for (std::uint32_t i = 0; registry.EnumKey(mstcp.handle(), i, &entry) == kErrorSuccess; ++i) {
    HKey b = platform::kNoKey;
    if (registry.OpenKey(mstcp.handle(), entry + "\\Bindings", platform::kKeyRead, &b) !=
        kErrorSuccess)
      continue;
    RegKey bindings(registry, b);
    platform::RegValue value;
    for (std::uint32_t v = 0; registry.EnumValue(bindings.handle(), v, &value) == kErrorSuccess;
         ++v) {
      const std::string& n = value.name;
      if (StartsWithNoCase(n, "VREDIR") && n.size() >= 4 &&
          std::string_view(n).substr(n.size() - 4) == adapter_name) {
        found = entry;
        ++bound;
        break;
      }
    }
  }
  return bound == 1 ? std::string(kNetTrans) + found : std::string();
}

IpSwitchResult SwitchIpAddress(Registry& registry, int windows_generation,
                               std::string_view adapter_name,
                               const profiles::WlanProfile& profile) {
  // The name becomes part of a key path: one that could reach another key is no adapter's.
  if (adapter_name.empty() || adapter_name.find('\\') != std::string_view::npos)
    return Failure(platform::kErrorFileNotFound, "");
  const Settings settings = SettingsOf(profile);

  platform::RegistryTransaction transaction(registry);
  if (transaction.begin_result() != kErrorSuccess) return Failure(transaction.begin_result(), "");
  {
    Writer w(registry);
    // -1 stands for NT versions after XP: the NT keys, not the 9x ones.
    if (windows_generation >= 0 && windows_generation <= kLastNineXGeneration)
      WriteNineX(w, registry, adapter_name, settings);
    else
      WriteNt(w, windows_generation, adapter_name, settings);
    if (w.failed()) return w.failure();  // the transaction rolls back
  }
  if (const WinError e = transaction.Commit(); e != kErrorSuccess) return Failure(e, "");
  return {};
}

IpSwitchResult SwitchIpAddress(platform::System& system, int windows_generation,
                               std::string_view adapter_name,
                               const profiles::WlanProfile& profile) {
  return SwitchIpAddress(system.registry, windows_generation, adapter_name, profile);
}

}  // namespace tovix::ipsettings
