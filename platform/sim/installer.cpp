/*
 * Turns a machine description into registry contents that look as if Windows and the card's setup
 * had written them. The Layout constructor first works out each name and path for cards and
 * ordinary devices without touching a registry. Install then opens a transaction, writes the
 * system part on a fresh hive, adds the cards not yet present, and commits only if every write
 * succeeded. The write helpers all take their paths from the one Layout and go through one Writer,
 * so a failure in any of them stops the later writes and surfaces once, at the end of Install.
 */
#include "platform/sim/installer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <set>

#include "platform/reg_key.h"

namespace tovix::sim {

using platform::Guid;
using platform::HKey;
using platform::kErrorSuccess;
using platform::Registry;
using platform::WinError;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char above 0x7F can be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The buffer holds 255 characters and a null, and snprintf cuts anything longer without notice.
// Keep text of unknown length out of the arguments and append it to the result instead.
std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// 64-bit FNV-1a: the byte is mixed in before the multiplication, and overflow wraps because the
// type is unsigned. Passing an earlier hash as the seed chains a second, different hash over the
// same text.
std::uint64_t Fnv1a(std::string_view text, std::uint64_t seed = 0xCBF29CE484222325ull) {
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// A version-4 UUID of 16 bytes.
Guid UuidOf(std::array<std::uint8_t, 16> b) {
  // Only the version and variant bits are forced; the other bits stay as given. A byte 6 of 0xAB
  // becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  Guid g;
  // The first three fields are assembled with the most significant byte first, so the printed GUID
  // shows the bytes in array order.
  g.data1 = static_cast<std::uint32_t>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  g.data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  g.data3 = static_cast<std::uint16_t>(b[6] << 8 | b[7]);
  std::copy(b.begin() + 8, b.end(), g.data4.begin());
  return g;
}

// Identifiers the system derives are made from the card's MAC address, so that every
// hive made from one description names the adapter alike.
Guid DerivedGuid(std::string_view purpose, std::string_view mac) {
  // The purpose prefix keeps identifiers of different kinds apart for one card. The second hash is
  // seeded with the first, which gives 128 bits from a 64-bit function. The result depends on
  // nothing but the two strings, so changing either the prefix or the hash renames adapters in
  // newly made hives.
  const std::string text = std::string(purpose) + ":" + std::string(mac);
  const std::uint64_t a = Fnv1a(text);
  const std::uint64_t b = Fnv1a(text, a);
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (56 - 8 * i));
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
  }
  return UuidOf(bytes);
}

// The install key the driver's scrambling uses is a secret of this installation: fresh
// random bytes, in the system's UUID-to-string form (8-4-4-4-12 lower-case digits).
std::string RandomUuidText() {
  std::random_device random;
  std::array<std::uint8_t, 16> bytes{};
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  // The formatted GUID is wrapped in braces; substr(1, 36) drops them and keeps 32 digits and 4
  // hyphens.
  return Lower(platform::FormatGuid(UuidOf(bytes)).substr(1, 36));
}

// "2003-06-12T10:15:00" -> "6-12-2003", the form of "DriverDate".
std::string InfDate(const std::string& iso) {
  // The scan stops at the "T", so the time is ignored, and printing with %d drops leading zeros.
  // Fields that cannot be read stay 0: an empty string gives "0-0-0".
  int y = 0, m = 0, d = 0;
  std::sscanf(iso.c_str(), "%d-%d-%d", &y, &m, &d);
  return Format("%d-%d-%d", m, d, y);
}

// A device that is not one of the described cards, with an instance id for each Windows family.
// The network flag puts its driver key under the network class and, on NT, earns it a
// NetCfgInstanceId.
struct OrdinaryDevice {
  const char* instance_nt;
  const char* instance_9x;
  const char* hardware_id;
  const char* description;
  const char* manufacturer;
  const char* service;
  const char* class_name;
  Guid class_guid;
  bool network;
  bool disableable;
};

constexpr Guid kSystemClass{
    0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr Guid kKeyboardClass{
    0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr Guid kPortsClass{
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A few devices every machine has, so that walking the device manager meets devices of
// other kinds and classes before and after the cards.
const OrdinaryDevice kBeforeCards[] = {
    {"PCI\\VEN_8086&DEV_7190&SUBSYS_00000000&REV_03\\3&61AAA01&0&00",
     "PCI\\VEN_8086&DEV_7190&SUBSYS_00000000&REV_03\\BUS_00&DEV_00&FUNC_00",
     "PCI\\VEN_8086&DEV_7190&SUBSYS_00000000&REV_03", "PCI standard host CPU bridge",
     "(Standard system devices)", "", "System", kSystemClass, false, false},
    {"ACPI\\PNP0303\\4&1D401FB5&0", "BIOS\\*PNP0303\\0D", "*PNP0303",
     "Standard 101/102-Key or Microsoft Natural PS/2 Keyboard", "(Standard keyboards)", "i8042prt",
     "Keyboard", kKeyboardClass, false, false},
    {"PCI\\VEN_8086&DEV_1229&SUBSYS_00000000&REV_08\\3&61AAA01&0&48",
     "PCI\\VEN_8086&DEV_1229&SUBSYS_00000000&REV_08\\BUS_00&DEV_09&FUNC_00",
     "PCI\\VEN_8086&DEV_1229&SUBSYS_00000000&REV_08", "PCI Fast Ethernet Adapter",
     "(Standard network adapters)", "FastEth", "Net", platform::kGuidNetClass, true, true},
};
// These are appended after the cards, so their instance keys are drawn last. The first is a
// network adapter without hardware of its own, the second not a network device at all.
const OrdinaryDevice kAfterCards[] = {
    {"ROOT\\MS_PPTPMINIPORT\\0000", "ROOT\\NET\\0000", "ms_pptpminiport", "WAN Miniport (PPTP)",
     "Microsoft", "PptpMiniport", "Net", platform::kGuidNetClass, true, false},
    {"ACPI\\PNP0501\\1", "BIOS\\*PNP0501\\07", "*PNP0501", "Communications Port (COM1)",
     "(Standard port types)", "Serial", "Ports", kPortsClass, false, true},
};

// Any name not tested here gets the ports title, which is right only while "Ports" is the one
// remaining class in the device tables. A new class needs its own line.
const char* ClassTitle(const std::string& name) {
  if (name == "Net") return "Network adapters";
  if (name == "System") return "System devices";
  if (name == "Keyboard") return "Keyboards";
  return "Ports (COM & LPT)";
}

// Each string ends with a null and the list ends with one more: {"a", "b"} becomes a, 0, b, 0, 0.
// An empty list has no string to supply the first null, so it gets a second one and is stored as
// two null bytes.
std::string MultiSz(const std::vector<std::string>& items) {
  std::string bytes;
  for (const std::string& s : items) bytes += s + '\0';
  bytes += '\0';
  if (items.empty()) bytes += '\0';
  return bytes;
}

// Writes keys and values, remembering the first failure; nothing after it is written.
class Writer {
 public:
  explicit Writer(Registry& registry) : registry_(registry) {}
  WinError status() const { return status_; }
  const std::string& failed_at() const { return failed_at_; }

  // One open registry key with chainable setters. It is used either as a temporary, which lives
  // until the end of its statement, or as a named variable when several statements or another
  // function add values. The Writer must outlive it.
  class Key {
   public:
    // After an earlier failure the key is not even created. In that case, and when creation itself
    // fails, key_ stays empty and the setters do nothing, so callers can chain without checking.
    Key(Writer& w, HKey root, const std::string& path) : w_(w), path_(path) {
      if (w_.status_ != kErrorSuccess) return;
      HKey key = platform::kNoKey;
      const WinError e = w_.registry_.CreateKey(root, path, platform::kKeyAllAccess, &key);
      w_.Check(e, path);
      if (e == kErrorSuccess) key_ = platform::RegKey(w_.registry_, key);
    }
    // Copying is ruled out because the object holds an open key; the setters return a reference to
    // the same object instead.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // The terminating null is part of the stored data, so "abc" takes four bytes and an empty text
    // still takes one.
    Key& Sz(std::string_view name, std::string_view text) {
      return Set(name, platform::kRegSz, std::string(text) + '\0');
    }
    Key& ExpandSz(std::string_view name, std::string_view text) {
      return Set(name, platform::kRegExpandSz, std::string(text) + '\0');
    }
    // The bytes are laid out by shifting, lowest first, so the result does not depend on the
    // host's byte order: 40 is stored as 28 00 00 00 in hexadecimal.
    Key& Dword(std::string_view name, std::uint32_t value) {
      std::string bytes(4, '\0');
      for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
      return Set(name, platform::kRegDword, bytes);
    }
    Key& Multi(std::string_view name, const std::vector<std::string>& items) {
      return Set(name, platform::kRegMultiSz, MultiSz(items));
    }

   private:
    // The single place where values are written. The status test stops a key that was opened
    // before a failure elsewhere from writing more. On failure the recorded place is the key path,
    // a backslash and the value name.
    Key& Set(std::string_view name, platform::RegType type, const std::string& bytes) {
      if (w_.status_ == kErrorSuccess && key_)
        w_.Check(w_.registry_.SetValue(key_.handle(), name, type,
                                       reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       static_cast<std::uint32_t>(bytes.size())),
                 path_ + "\\" + std::string(name));
      return *this;
    }
    Writer& w_;
    // Kept only to name the place of a failed write.
    std::string path_;
    platform::RegKey key_;
  };

 private:
  // The status and the place change together and only once, so the message in Install names the
  // write that failed first.
  void Check(WinError result, const std::string& where) {
    if (result != kErrorSuccess && status_ == kErrorSuccess) {
      status_ = result;
      failed_at_ = where;
    }
  }
  Registry& registry_;
  WinError status_ = kErrorSuccess;
  std::string failed_at_;
};

using Key = Writer::Key;
constexpr HKey kHklm = platform::kHkeyLocalMachine;

// The profile store with its one profile, as the program's store writes it.
void WriteStore(Writer& w, const std::string& driver_key, const ProfileDescription& p) {
  // The store lives below the card's driver key. The profile goes into "Cfg0", which is what the
  // selected index 0 and the selected name refer to; the three have to change together.
  const std::string store = driver_key + "\\CustomParams\\Configurations";
  Key(w, kHklm, store)
      .Dword("MajorVersion", 2)
      .Dword("MinorVersion", 0)
      .Sz("SelectedConfigurationName", p.name)
      .Sz("SelectedConfigurationGroupName", "")
      .Dword("SelectedConfigurationIndex", 0)
      .Dword("NicType", 2)
      .Dword("NicTEnable", 1);
  Key cfg(w, kHklm, store + "\\Cfg0");
  cfg.Sz("ConfigurationName", p.name)
      .Sz("NetworkName", p.ssid)
      .Dword("NetworkConnectionType", static_cast<std::uint32_t>(p.network_type))
      .Dword("PowerManagement", 0)
      .Dword("EnableTurbo", 0)
      .Dword("EnableMacAddress", 0)
      .Sz("MacAddress", "")
      .Dword("EnableSecurity", 0)
      .Dword("DynamicSecurity", 0)
      .Dword("HexEntry", 1)
      .Dword("DefaultKey", 1)
      .Dword("leapEnabled", 0)
      .Sz("leapUserName", "")
      .Dword("leapUserNameLength", 0)
      .Sz("leapUserPasswd", "")
      .Dword("leapUserPasswdLength", 40);
  for (const char* name : {"SharedKey1", "SharedKey2", "SharedKey3", "SharedKey4", "UniqueKey"})
    cfg.Sz(name, "");
  for (const char* name : {"SharedKey1Length", "SharedKey2Length", "SharedKey3Length",
                           "SharedKey4Length", "UniqueKeyLength"})
    cfg.Dword(name, 40);
  cfg.Sz("clist", "").Dword("uniqKeyType", 0);
  for (const char* name : {"keyType0", "keyType1", "keyType2", "keyType3"}) cfg.Dword(name, 0);
  // The band is stored here as the description's own number, whereas WriteDriverParameters
  // translates it. A net_band of 0 is 0 in the store and "4" in the driver's parameters.
  cfg.Dword("NetBand", static_cast<std::uint32_t>(p.net_band))
      .Dword("EncryptionAlg", 4)
      .Dword("scanType", 2)
      .Dword("tpc", 0)
      .Dword("QoS", 0)
      .Dword("AdHocBand", static_cast<std::uint32_t>(p.adhoc_band))
      .Dword("EnableTurbo", 0)
      .Dword("Enable11g", 0)
      .Dword("EnableRange", 0)
      .Dword("Preamble", 1)
      .Dword("UseDHCP", 1)
      .Dword("DNSAuto", 1)
      .Sz("IpAddress", "0.0.0.0")
      .Sz("SubnetMask", "0.0.0.0")
      .Sz("DefaultGateway", "")
      .Sz("DNS", "")
      .Sz("HotspotURL", "");
}

// The profile in use copied into the driver's own parameters, as the program's mirror
// writes them, so that the card comes up with it on its first start.
void WriteDriverParameters(Key& key, const ProfileDescription& p) {
  // Indexed by net_band, which must be 0, 1 or 2 because nothing here checks it: 0 gives 4, 1
  // gives 1 and 2 gives 5.
  static constexpr std::uint32_t kBandCode[] = {4, 1, 5};
  // Unlike the store, these parameters hold their numbers as text, except the key types, which are
  // DWORDs. The network type is also recoded: 0 becomes "2" and any other value "1".
  key.Sz("ssid", p.ssid)
      .Sz("sleepMode", "0")
      .Sz("bssType", p.network_type == 0 ? "2" : "1")
      .Sz("privacyInvoked", "0")
      .Sz("defaultKey", "0");
  for (const char* name : {"key0", "key1", "key2", "key3", "uniqKey"}) key.Sz(name, "");
  for (const char* name : {"keyLength0", "keyLength1", "keyLength2", "keyLength3", "uniqKeyLength"})
    key.Sz(name, "0");
  key.Sz("leapEnabled", "0")
      .Sz("leapUserPasswd", "")
      .Sz("leapUserPasswdLength", "0")
      .Sz("leapUserName", "")
      .Sz("leapUserNameLength", "0")
      .Sz("NetBand", std::to_string(kBandCode[p.net_band]))
      .Sz("EncryptionAlg", "2")
      .Sz("tpc", "0")
      .Sz("shortPreamble", "1")
      .Sz("AdHocBand", std::to_string(p.adhoc_band))
      .Sz("clist", "")
      .Dword("uniqKeyType", 0);
  for (const char* name : {"keyType0", "keyType1", "keyType2", "keyType3"}) key.Dword(name, 0);
}

void WriteTcpip(Key& key, const IpSettings& ip, bool name_server) {
  const bool dhcp = ip.dhcp;
  key.Dword("EnableDHCP", dhcp ? 1 : 0)
      .Multi("IPAddress", {dhcp ? "0.0.0.0" : platform::FormatIpv4(ip.address)})
      .Multi("SubnetMask", {dhcp ? "0.0.0.0" : platform::FormatIpv4(ip.mask)})
      .Multi("DefaultGateway", dhcp || !ip.has_gateway
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{platform::FormatIpv4(ip.gateway)});
  if (name_server) key.Sz("NameServer", "");
}

}  // namespace

// NT keeps its device tree below the current control set, while the 9x family has it directly
// under the machine root. The Layout and the writers share this function so that they agree on
// where a device node is.
std::string EnumKeyPath(card::WindowsClass windows_class, const std::string& instance_id) {
  const bool nt =
      windows_class == card::WindowsClass::kNt4 || windows_class == card::WindowsClass::kNt5;
  return (nt ? "SYSTEM\\CurrentControlSet\\Enum\\" : "Enum\\") + instance_id;
}

Layout::Layout(const MachineDescription& description) : description_(description) {
  const card::WindowsClass cls = windows_class();
  const bool nt = cls == card::WindowsClass::kNt4 || cls == card::WindowsClass::kNt5;
  // The cards' instance keys are fixed by the description, so all of them are reserved before any
  // ordinary device receives a number.
  std::set<std::string> used_keys;
  for (const AdapterDescription& a : description_.adapters) used_keys.insert(a.card.instance_key);

  for (std::size_t i = 0; i < description_.adapters.size(); ++i) {
    const card::CardDescription& c = description_.adapters[i].card;
    CardLayout l;
    const std::string ven_dev = Format("PCI\\VEN_%04X&DEV_%04X", c.vendor_id, c.device_id);
    l.hardware_id = ven_dev + "&SUBSYS_" + c.subsystem_id + "&REV_01";
    // An id given in the description wins. Otherwise both forms place card i in slot 11 + i: the
    // NT form shows the slot times eight (58 hexadecimal for the first card, 60 for the second),
    // the 9x form shows it directly (0B, then 0C). The NT form also carries the low 32 bits of the
    // MAC address hash.
    if (!c.pci_instance_id.empty())
      l.instance_id = c.pci_instance_id;
    else if (nt)
      l.instance_id =
          l.hardware_id + Format("\\4&%08X&0&%02XF0", static_cast<unsigned>(Fnv1a(c.mac)),
                                 static_cast<unsigned>(0x58 + 8 * i));
    else
      l.instance_id =
          l.hardware_id + Format("\\BUS_00&DEV_%02X&FUNC_00", static_cast<unsigned>(0x0B + i));
    // The matching id leaves out the revision and is lower-cased on NT only.
    const std::string matching = ven_dev + "&SUBSYS_" + c.subsystem_id;
    l.matching_device_id = nt ? Lower(matching) : matching;
    // Cards with the same driver share this name. The adapter's own name differs from it only on
    // NT4, where instance key "0000" gives the suffix 1; std::stoi throws there if the key does
    // not start with a number.
    l.driver_service = c.service;
    // NT4 names each adapter as a service of its own, numbered from its instance key + 1.
    l.adapter_service = cls == card::WindowsClass::kNt4
                            ? c.service + std::to_string(std::stoi(c.instance_key) + 1)
                            : c.service;
    l.enum_key = EnumKeyPath(cls, l.instance_id);
    // The interface name is the instance id with each backslash turned into "#", followed by "#"
    // and the LAN interface class GUID. Only the NT5 and 98 cases below use it.
    std::string interface_name = l.instance_id;
    std::replace(interface_name.begin(), interface_name.end(), '\\', '#');
    interface_name += "#" + Lower(platform::FormatGuid(platform::kGuidNdisLanClass));
    // Each case sets the driver key, since every writer of card parameters depends on it. The net
    // configuration id stays unset in both 9x cases, and k9x adds no DOS names either.
    switch (cls) {
      case card::WindowsClass::kNt4:
        l.net_cfg_instance_id = l.adapter_service;
        l.driver_key = std::string(kServicesKey) + "\\" + l.adapter_service + "\\Parameters";
        l.dos_names = {l.adapter_service};
        break;
      case card::WindowsClass::kNt5:
        l.net_cfg_instance_id = platform::FormatGuid(DerivedGuid("NetCfgInstanceId", c.mac));
        l.driver_key = std::string(kNetClassKeyNt) + "\\" + c.instance_key;
        l.dos_names = {interface_name, l.net_cfg_instance_id};
        break;
      case card::WindowsClass::k98:
        l.driver_key = std::string(kNetClassKey9x) + "\\" + c.instance_key;
        l.dos_names = {"[" + c.instance_key + "]" +
                           (c.friendly_name.empty() ? c.description : c.friendly_name),
                       interface_name};
        // Each card gets its own 64 KB step, so addresses do not collide: the third card has
        // 0xC1A20000.
        l.shared_address = 0xC1A00000u + 0x10000u * static_cast<std::uint32_t>(i);
        break;
      case card::WindowsClass::k9x:
        l.driver_key = std::string(kNetClassKey9x) + "\\" + c.instance_key;
        break;
    }
    // cards_ keeps the order of the adapters in the description. CardFor, Install and the write
    // helpers use one index for both lists, so no adapter may be skipped here.
    cards_.push_back(std::move(l));
  }

  const std::string net_class_prefix = nt ? platform::FormatGuid(platform::kGuidNetClass) : "Net";
  // Returns the lowest four-digit number not yet taken and reserves it at once, because insert
  // reports whether the key was new. If the only card holds "0000", the three devices before it
  // get 0001 to 0003 and the two after it 0004 and 0005.
  auto next_free_key = [&used_keys] {
    for (int k = 0;; ++k) {
      const std::string key = Format("%04d", k);
      if (used_keys.insert(key).second) return key;
    }
  };
  auto add_ordinary = [&](const OrdinaryDevice& o) {
    DeviceLayout d;
    d.instance_id = nt ? o.instance_nt : o.instance_9x;
    d.hardware_ids = {o.hardware_id};
    d.description = o.description;
    d.manufacturer = o.manufacturer;
    d.service = o.service;
    d.class_name = o.class_name;
    d.class_guid = o.class_guid;
    d.disableable = o.disableable;
    d.instance_key = next_free_key();
    d.driver_key_name = (o.network ? net_class_prefix
                         : nt      ? platform::FormatGuid(o.class_guid)
                                   : std::string(o.class_name)) +
                        "\\" + d.instance_key;
    // An ordinary adapter has no MAC address in the table, so its instance id takes that place in
    // the derivation and keeps the result the same for each hive.
    if (o.network && nt)
      d.net_cfg_instance_id = platform::FormatGuid(DerivedGuid("NetCfgInstanceId", d.instance_id));
    devices_.push_back(std::move(d));
  };
  // The devices are listed in the order in which they are met: ordinary ones, the cards, then
  // ordinary ones again. The calls also hand out instance keys, so reordering them renumbers
  // devices.
  for (const OrdinaryDevice& o : kBeforeCards) add_ordinary(o);
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    const card::CardDescription& c = description_.adapters[i].card;
    DeviceLayout d;
    d.instance_id = cards_[i].instance_id;
    d.hardware_ids = {cards_[i].hardware_id, Format("PCI\\VEN_%04X&DEV_%04X&SUBSYS_%s", c.vendor_id,
                                                    c.device_id, c.subsystem_id.c_str())};
    d.description = c.description;
    d.friendly_name = c.friendly_name;
    d.manufacturer = "Vovuzod";
    // The adapter's service, not the driver's: on NT4 the device node must name the numbered
    // service of this one card.
    d.service = cards_[i].adapter_service;
    d.class_name = "Net";
    d.class_guid = platform::kGuidNetClass;
    d.instance_key = c.instance_key;
    d.driver_key_name = net_class_prefix + "\\" + c.instance_key;
    // Links the device back to its card. WriteSystemPart skips devices with an index of 0 or more,
    // and WriteDeviceNode searches for this value.
    d.card = static_cast<int>(i);
    d.net_cfg_instance_id = cards_[i].net_cfg_instance_id;
    devices_.push_back(std::move(d));
  }
  for (const OrdinaryDevice& o : kAfterCards) add_ordinary(o);

  // Names that belong to the system and not to any card; the cards' names are kept in each
  // CardLayout. NT adds its own to the common ones.
  system_dos_names_ = {"AUX", "COM1", "LPT1", "PRN", "NUL", "A:", "C:", "D:"};
  if (nt)
    system_dos_names_.insert(system_dos_names_.end(),
                             {"PhysicalDrive0", "Harddisk0Partition1", "CdRom0", "Tcp", "Ip",
                              "NDIS", "Global", "DISPLAY1", "PIPE", "MAILSLOT"});
}

// Returns a copy whose instance id is the one the layout settled on, so that a card built from it
// agrees with the hive even when the description left the id empty. The index is not checked.
card::CardDescription Layout::CardFor(std::size_t card) const {
  card::CardDescription c = description_.adapters[card].card;
  c.pci_instance_id = cards_[card].instance_id;
  return c;
}

namespace {

// The Windows version the hive was installed for; empty for a fresh hive.
std::string InstalledFor(Registry& registry) {
  std::string installed_for;
  platform::HKey key = platform::kNoKey;
  // A key that cannot be opened leaves the text empty, which Install takes as a fresh hive.
  if (registry.OpenKey(kHklm, kMachineKey, platform::kKeyRead, &key) == kErrorSuccess) {
    const platform::RegKey held(registry, key);
    registry.GetString(key, "InstalledFor", &installed_for);
  }
  return installed_for;
}

bool Installed(Registry& registry, const std::string& enum_key) {
  platform::HKey existing = platform::kNoKey;
  // The device node alone stands for the whole card. That works because Install commits the node
  // together with the driver key and services or not at all.
  if (registry.OpenKey(kHklm, enum_key, platform::kKeyRead, &existing) != kErrorSuccess)
    return false;
  const platform::RegKey held(registry, existing);
  return true;
}

// The system part: what Windows and its own setup put there.
void WriteSystemPart(Writer& w, const Layout& layout) {
  const MachineDescription& description_ = layout.description();
  const card::WindowsClass cls = layout.windows_class();
  const bool nt = cls == card::WindowsClass::kNt4 || cls == card::WindowsClass::kNt5;
  const std::string title(VersionTitle(description_.windows));
  const std::string windir = layout.WindowsDirectory();
  // The two families keep their version data in different places. In the NT branch, anything of
  // class NT5 other than 2000 is written as 5.1.
  if (nt) {
    Key(w, kHklm, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")
        .Sz("ProductName", title)
        .Sz("CurrentVersion", cls == card::WindowsClass::kNt4                 ? "4.0"
                              : description_.windows == WindowsVersion::k2000 ? "5.0"
                                                                              : "5.1")
        .Sz("CSDVersion", description_.service_pack)
        .Sz("SystemRoot", windir);
    Key(w, kHklm, std::string(kServicesKey) + "\\Tcpip\\Parameters").Sz("Hostname", "SIMPC");
    // A Key without setters just creates the key; WriteServices adds one subkey for each NT5 card
    // later.
    Key(w, kHklm, std::string(kServicesKey) + "\\Tcpip\\Parameters\\Interfaces");
    Key(w, kHklm, std::string(kServicesKey) + "\\Dhcp")
        .ExpandSz("ImagePath", "%SystemRoot%\\system32\\svchost.exe -k netsvcs")
        .Dword("Start", 2);
    // Only XP has this service, and WriteServices tests for the same version before it adds a
    // card's entry below the interfaces key.
    if (description_.windows == WindowsVersion::kXp) {
      Key(w, kHklm, std::string(kServicesKey) + "\\WZCSVC")
          .Sz("DisplayName", "Wireless Zero Configuration")
          .ExpandSz("ImagePath", "%SystemRoot%\\System32\\svchost.exe -k netsvcs")
          .Dword("Start", 2)
          .Dword("Type", 0x20);
      Key(w, kHklm, "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces");
    }
  } else {
    Key(w, kHklm, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion")
        .Sz("ProductName", title)
        .Sz("SubVersionNumber", description_.service_pack)
        .Sz("SystemRoot", windir);
    Key(w, kHklm, std::string(kServicesKey) + "\\VxD\\MSTCP").Sz("NameServer", "");
    Key(w, kHklm, std::string(kServicesKey) + "\\Class\\NetTrans");
  }
  for (const DeviceLayout& d : layout.devices()) {
    const std::string class_key =
        nt ? "SYSTEM\\CurrentControlSet\\Control\\Class\\" + platform::FormatGuid(d.class_guid)
           : std::string(kServicesKey) + "\\Class\\" + d.class_name;
    // Written for the cards too, before they are skipped, because their class must exist. Devices
    // of one class rewrite the same two values, which does no harm.
    Key(w, kHklm, class_key).Sz("", ClassTitle(d.class_name)).Sz("Class", d.class_name);
    if (d.card >= 0) continue;  // below, with the rest of the card
    Key e(w, kHklm, EnumKeyPath(cls, d.instance_id));
    e.Sz("DeviceDesc", d.description)
        .Multi("HardwareID", d.hardware_ids)
        .Sz("Class", d.class_name)
        .Sz("ClassGUID", platform::FormatGuid(d.class_guid))
        .Sz("Driver", d.driver_key_name)
        .Sz("Mfg", d.manufacturer)
        .Dword("ConfigFlags", 0);
    // The host bridge has no service, so it gets neither the value nor a service key. On 9x the
    // value is written without a service key behind it.
    if (!d.service.empty()) {
      e.Sz("Service", d.service);
      if (nt)
        Key(w, kHklm, std::string(kServicesKey) + "\\" + d.service)
            .ExpandSz("ImagePath", "system32\\DRIVERS\\" + Lower(d.service) + ".sys")
            .Dword("Type", 1)
            .Dword("Start", 3);
    }
    Key k(w, kHklm, class_key + "\\" + d.instance_key);
    k.Sz("DriverDesc", d.description)
        .Sz("ProviderName", d.manufacturer)
        .Sz("MatchingDeviceId", Lower(d.hardware_ids[0]));
    // Within this loop only network devices on NT have this id, here the Ethernet adapter and the
    // WAN miniport. The linkage must carry the same id as the driver key, since it forms the
    // exported device name.
    if (!d.net_cfg_instance_id.empty()) {
      k.Sz("NetCfgInstanceId", d.net_cfg_instance_id);
      Key(w, kHklm, class_key + "\\" + d.instance_key + "\\Linkage")
          .Multi("Export", {"\\Device\\" + d.net_cfg_instance_id})
          .Multi("RootDevice", {d.net_cfg_instance_id});
    }
  }
  Key(w, platform::kHkeyClassesRoot, "http")
      .Sz("", "URL:HyperText Transfer Protocol")
      .Sz("URL Protocol", "");
  Key(w, platform::kHkeyClassesRoot, "http\\shell\\open\\command")
      .Sz("", description_.browser.command);
  // The card software's setup configures the install-key text the program stores when it
  // cannot make a UUID (it keys the stored WEP keys, so it is a setting, not a constant).
  Key(w, kHklm, "SOFTWARE\\ZENDOR\\PRAMET")
      .Sz("InstallKeyFallback", "4B2D9E10-73AC-4F58-9A06-D1E5C3B78820");
}

// A card's device node.
void WriteDeviceNode(Writer& w, const Layout& layout, std::size_t i) {
  const CardLayout& l = layout.cards()[i];
  const card::CardDescription& c = layout.description().adapters[i].card;
  // The Layout constructor adds exactly one device for each card, so the search finds it and the
  // pointer is set before it is used below.
  const DeviceLayout* device = nullptr;
  for (const DeviceLayout& d : layout.devices())
    if (d.card == static_cast<int>(i)) device = &d;
  Key e(w, kHklm, l.enum_key);
  e.Sz("DeviceDesc", c.description)
      .Multi("HardwareID", device->hardware_ids)
      .Multi("CompatibleIDs", {Format("PCI\\VEN_%04X&DEV_%04X&REV_01", c.vendor_id, c.device_id),
                               Format("PCI\\VEN_%04X&DEV_%04X", c.vendor_id, c.device_id),
                               Format("PCI\\VEN_%04X&CC_020000", c.vendor_id), "PCI\\CC_0200"})
      .Sz("Service", l.adapter_service)
      .Sz("Class", "Net")
      .Sz("ClassGUID", platform::FormatGuid(platform::kGuidNetClass))
      .Sz("Driver", device->driver_key_name)
      .Sz("Mfg", "Vovuzod")
      .Dword("ConfigFlags", c.enabled ? 0 : kConfigFlagDisabled);
  // Left out when empty, so a reader can tell a missing friendly name from a blank one.
  if (!c.friendly_name.empty()) e.Sz("FriendlyName", c.friendly_name);
}

// A card's driver key, with the driver's parameters and the profile store.
void WriteDriverKey(Writer& w, const Layout& layout, std::size_t i) {
  const CardLayout& l = layout.cards()[i];
  const AdapterDescription& a = layout.description().adapters[i];
  const card::CardDescription& c = a.card;
  // Both choices are strings inside the description, so the reference binds to one of them and not
  // to a temporary.
  const std::string& name = c.friendly_name.empty() ? c.description : c.friendly_name;
  const std::string driver_file = Lower(c.driver_file);
  const card::WindowsClass cls = layout.windows_class();
  // This key stays open through the whole function: the switch adds the values of the Windows
  // family, and the lines after it add those common to all families.
  Key k(w, kHklm, l.driver_key);
  switch (cls) {
    case card::WindowsClass::kNt5:
      k.Sz("DriverDesc", c.description)
          .Sz("ProviderName", "Vovuzod")
          .Sz("DriverDate", InfDate(c.driver_date))
          .Sz("DriverVersion", c.driver_version)
          .Sz("MatchingDeviceId", l.matching_device_id)
          .Sz("InfPath", Format("oem%zu.inf", i + 1))
          .Sz("InfSection", "VOVUZ.ndi")
          .Sz("ComponentId", l.matching_device_id)
          .Dword("Characteristics", 0x84)
          .Sz("BusType", "5")
          .Sz("NetCfgInstanceId", l.net_cfg_instance_id);
      Key(w, kHklm, l.driver_key + "\\Linkage")
          .Multi("Export", {"\\Device\\" + l.net_cfg_instance_id})
          .Multi("RootDevice", {l.net_cfg_instance_id})
          .Multi("UpperBind", {"Tcpip"});
      Key(w, kHklm, l.driver_key + "\\Ndi").Sz("Service", l.driver_service).Sz("HelpText", name);
      Key(w, kHklm, l.driver_key + "\\Ndi\\Interfaces")
          .Sz("UpperRange", "ndis5")
          .Sz("LowerRange", "ethernet");
      break;
    case card::WindowsClass::kNt4:
      // The slot number is the one used in the derived instance id, 11 for the first card; change
      // both together.
      k.Dword("BusNumber", 0)
          .Dword("SlotNumber", static_cast<std::uint32_t>(0x0B + i))
          .Dword("BusType", 5)
          .Sz("MatchingDeviceId", l.matching_device_id)
          .Sz("NetCfgInstanceId", l.net_cfg_instance_id)
          .Sz("TurboEnable", "0");
      break;
    case card::WindowsClass::k98:
    case card::WindowsClass::k9x:
      k.Sz("DriverDesc", c.description)
          .Sz("DriverDate", InfDate(c.driver_date))
          .Sz("DriverVersion", c.driver_version)
          .Sz("MatchingDeviceId", l.matching_device_id)
          .Sz("InfPath", Format("OEM%zu.INF", i))
          .Sz("DevLoader", "*ndis")
          .Sz("DeviceVxDs", driver_file)
          .Sz("NTMPDriver", driver_file)
          .Sz("EnumPropPages", "netdi.dll,EnumPropPages");
      // The device id is the hardware id cut before its revision, which equals the matching id on
      // 9x.
      Key(w, kHklm, l.driver_key + "\\Ndi")
          .Sz("DeviceID", l.hardware_id.substr(0, l.hardware_id.find("&REV_")))
          .Sz("HelpText", name);
      Key(w, kHklm, l.driver_key + "\\Ndi\\Interfaces")
          .Sz("DefUpper", "ndis3")
          .Sz("LowerRange", "ethernet");
      break;
  }
  if (!a.init_file.empty()) k.Sz("InitFile", a.init_file);
  // The id is drawn anew for each card installed. It then stays as it is, because Install skips a
  // card whose node already exists.
  k.Sz("CardCfgId", RandomUuidText()).Sz("radioEnable", "1");
  // The same profile goes to two places, through the open key into the driver's parameters and
  // through a key of its own into the store, so both start out in agreement.
  WriteDriverParameters(k, a.profile);
  WriteStore(w, l.driver_key, a.profile);
}

// A card's services and its TCP/IP settings.
void WriteServices(Writer& w, const Layout& layout, std::size_t i) {
  const MachineDescription& description_ = layout.description();
  const CardLayout& l = layout.cards()[i];
  const AdapterDescription& a = description_.adapters[i];
  const card::CardDescription& c = a.card;
  const std::string driver_file = Lower(c.driver_file);
  switch (layout.windows_class()) {
    case card::WindowsClass::kNt5: {
      // Cards with the same driver write this key in turn, so the display name left there is that
      // of the last one.
      Key(w, kHklm, std::string(kServicesKey) + "\\" + l.driver_service)
          .Sz("DisplayName", c.description)
          .ExpandSz("ImagePath", "system32\\DRIVERS\\" + driver_file)
          .Dword("Type", 1)
          .Dword("Start", 3)
          .Dword("ErrorControl", 1)
          .Sz("Group", "NDIS");
      // NT5 gets the address settings twice, under the adapter's own service key and under the
      // TCP/IP interfaces key. Only the second receives a name server value.
      Key t(w, kHklm,
            std::string(kServicesKey) + "\\" + l.net_cfg_instance_id + "\\Parameters\\Tcpip");
      WriteTcpip(t, a.ip, false);
      Key n(
          w, kHklm,
          std::string(kServicesKey) + "\\Tcpip\\Parameters\\Interfaces\\" + l.net_cfg_instance_id);
      WriteTcpip(n, a.ip, true);
      // The two flag words differ in one bit, 0x8000, which is set when the wireless service
      // manages the adapters.
      if (description_.windows == WindowsVersion::kXp)
        Key(w, kHklm,
            "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\" + l.net_cfg_instance_id)
            .Dword("ControlFlags",
                   description_.wireless_service.manages_adapters ? 0x00918002u : 0x00910002u);
      break;
    }
    case card::WindowsClass::kNt4: {
      Key(w, kHklm, std::string(kServicesKey) + "\\" + l.driver_service)
          .ExpandSz("ImagePath", "\\SystemRoot\\System32\\drivers\\" + driver_file)
          .Dword("Type", 1)
          .Dword("Start", 3)
          .Dword("ErrorControl", 1)
          .Sz("Group", "NDIS");
      // The second NT4 service stands for the adapter, while the one above stands for the driver.
      // The driver key lies below this one, in "Parameters", and so do the TCP/IP settings that
      // follow.
      Key(w, kHklm, std::string(kServicesKey) + "\\" + l.adapter_service)
          .Sz("DisplayName", c.description)
          .Dword("Type", 4)
          .Dword("Start", 2)
          .Dword("ErrorControl", 1)
          .Sz("Group", "NDIS");
      Key t(w, kHklm, l.driver_key + "\\Tcpip");
      WriteTcpip(t, a.ip, false);
      // These entries count from 1, so the first card is "1" and its title starts with "[1] ".
      Key(w, kHklm,
          Format("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\%zu", i + 1))
          .Sz("ServiceName", l.adapter_service)
          .Sz("Title", Format("[%zu] ", i + 1) + c.description)
          .Sz("Description", c.description)
          .Sz("Manufacturer", "Vovuzod")
          .Sz("ProductName", l.driver_service);
      break;
    }
    case card::WindowsClass::k98:
    case card::WindowsClass::k9x: {
      // The TCP/IP binding is numbered by the card's position, not by its instance key. The same
      // number names the NetTrans key and the MSTCP node and appears in the node's driver value,
      // which ties the two together.
      const std::string n = Format("%04zu", i);
      Key t(w, kHklm, std::string(kServicesKey) + "\\Class\\NetTrans\\" + n);
      t.Sz("DriverDesc", "TCP/IP")
          .Sz("IPAddress", a.ip.dhcp ? "0.0.0.0" : platform::FormatIpv4(a.ip.address))
          .Sz("IPMask", a.ip.dhcp ? "0.0.0.0" : platform::FormatIpv4(a.ip.mask));
      if (!a.ip.dhcp && a.ip.has_gateway)
        t.Sz("DefaultGateway", platform::FormatIpv4(a.ip.gateway));
      Key(w, kHklm, "Enum\\Network\\MSTCP\\" + n)
          .Sz("Class", "NetTrans")
          .Sz("Driver", "NetTrans\\" + n)
          .Sz("DeviceDesc", "TCP/IP");
      Key(w, kHklm, "Enum\\Network\\MSTCP\\" + n + "\\Bindings")
          .Sz("VREDIR\\" + c.instance_key, "");
      break;
    }
  }
}

}  // namespace

// Can be run again on an installed hive: it then adds only cards that have no device node. On
// failure it returns false with a message in error, which must not be null.
bool Layout::Install(Registry& registry, std::string* error) const {
  const std::string version(VersionName(description_.windows));
  // Opened before the hive is examined, so the checks and the writes see one state. Each failing
  // return below leaves without reaching Commit.
  platform::RegistryTransaction transaction(registry);
  if (transaction.begin_result() != kErrorSuccess) {
    *error = "the registry hive " + registry.Path() + " cannot be written (error " +
             std::to_string(transaction.begin_result()) + ")";
    return false;
  }
  const std::string installed_for = InstalledFor(registry);
  // A hive laid out for another version is refused, since key paths and values differ between
  // versions and the system part is not written a second time.
  if (!installed_for.empty() && installed_for != version) {
    *error = "the registry hive " + registry.Path() + " was installed for Windows version \"" +
             installed_for + "\", the description says \"" + version +
             "\": make the machine again (tovix-machine init --force)";
    return false;
  }

  Writer w(registry);
  // The version mark is written after the system part, and the Writer skips it if anything before
  // it failed.
  if (installed_for.empty()) {
    WriteSystemPart(w, *this);
    Key(w, kHklm, kMachineKey).Sz("InstalledFor", version);
  }
  // A card already present is left alone, which preserves what was changed in its keys since. It
  // also means that later edits to its description do not reach the hive.
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    if (Installed(registry, cards_[i].enum_key)) continue;
    WriteDeviceNode(w, *this, i);
    WriteDriverKey(w, *this, i);
    WriteServices(w, *this, i);
  }

  // The helpers return nothing, so this is the one place where a failed write is noticed. It has
  // to come before the commit, or a half-written card would be kept.
  if (w.status() != kErrorSuccess) {
    *error = "the driver installer could not write " + w.failed_at() + " (error " +
             std::to_string(w.status()) + ")";
    return false;
  }
  const WinError committed = transaction.Commit();
  if (committed != kErrorSuccess) {
    *error = "the driver installer could not commit to " + registry.Path() + " (error " +
             std::to_string(committed) + ")";
    return false;
  }
  return true;
}

}  // namespace tovix::sim
