/*
 * Moves the profiles and groups of one adapter between the registry and a ProfileStore. Load takes
 * a consistent view, gathers the settings shared by the profiles, sorts the subkeys by number and
 * turns each into a profile or a group. Save does the reverse inside one transaction: SyncedKey
 * writes only the values that differ and then removes what was not written, and MirrorToAdapter
 * copies the current profile to the driver before the commit. Checked failures travel as
 * RegistryFailure, which leaves Save before the commit is reached. Keys and passwords pass through
 * a KeyScrambler in both directions, with their bit length and their text or hex type.
 */
#include "profiles/profile_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/card/card_types.h"
#include "platform/reg_key.h"
#include "profiles/key_scrambling.h"
#include "profiles/mirror.h"

namespace tovix::profiles {

using platform::RegKey;
namespace {

char Upper(char c) {
  // toupper is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the cast.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Letter case is ignored, so "grp01" is a group too. Any other name is tried as a profile by Load.
bool IsGroupSubkey(std::string_view name) {
  return name.size() >= 3 && Upper(name[0]) == 'G' && Upper(name[1]) == 'R' &&
         Upper(name[2]) == 'P';
}

// The number in a subkey name after its three-letter prefix (hex for profiles, decimal
// for groups); names without one sort after the numbered ones, in enumeration order.
std::uint64_t SubkeyOrder(std::string_view name, int base) {
  constexpr std::uint64_t kUnnumbered = std::numeric_limits<std::uint64_t>::max();
  // Fifteen hex digits fill 60 bits, so the sum below can neither overflow nor reach kUnnumbered.
  if (name.size() <= 3 || name.size() > 3 + 15) return kUnnumbered;
  std::uint64_t n = 0;
  for (char c : name.substr(3)) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && Upper(c) >= 'A' && Upper(c) <= 'F')
      d = Upper(c) - 'A' + 10;
    // One wrong character makes the whole name unnumbered: in base 16 "Cfg1a" gives 26, but
    // "Cfg1x" sorts last.
    if (d < 0) return kUnnumbered;
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  return n;
}

// The format must take a string and then an int. "%s%x" with "Cfg" and 10 gives "Cfga"; "%s%02d"
// with "GRP" and 3 gives "GRP03".
std::string Numbered(const char* format, const char* prefix, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, prefix, n);
  return text;
}

std::int32_t DwordOr(const RegKey& key, std::string_view name, std::int32_t missing) {
  // The result of the read is ignored: the default is put in first and has to survive a failed
  // read.
  std::int32_t value = missing;
  key.ReadDword(name, value);
  return value;
}

std::string StringOr(const RegKey& key, std::string_view name, std::string missing = {}) {
  key.ReadString(name, missing);
  return missing;
}

// A stored value outside `first`..`last` loads as `other`.
std::int32_t InRange(std::int32_t value, std::int32_t first, std::int32_t last,
                     std::int32_t other) {
  return value >= first && value <= last ? value : other;
}

// Settings that are not stored per profile. Load fills them from the adapter key and the store
// key, and LoadProfile copies them into every profile.
struct StoreDefaults {
  std::int32_t NicType = 2;
  std::int32_t NicTEnable = 1;
  bool adHocOff = false;
};

// Gives every missing value a default, so a sparse key still loads as a whole profile.
// ConfigurationName is left to Load, which has already read it to tell whether the subkey is a
// profile.
WlanProfile LoadProfile(const RegKey& key, const StoreDefaults& defaults,
                        const KeyScrambler& scrambler) {
  WlanProfile p;
  p.NicType = defaults.NicType;
  p.NicTEnable = defaults.NicTEnable;
  p.adHocOff = defaults.adHocOff;
  p.NetworkName = StringOr(key, "NetworkName");
  p.NetworkConnectionType = InRange(DwordOr(key, "NetworkConnectionType", 1), 0, 1, 1);
  // The default for a missing value and the one for a bad value differ here: nothing stored loads
  // as 0, a stored 7 loads as 1.
  p.PowerManagement = InRange(DwordOr(key, "PowerManagement", 0), 0, 2, 1);
  p.EnableMacAddress = DwordOr(key, "EnableMacAddress", 0);
  p.MacAddress = StringOr(key, "MacAddress");
  p.EnableSecurity = DwordOr(key, "EnableSecurity", 0);
  p.DynamicSecurity = DwordOr(key, "DynamicSecurity", 0);
  p.HexEntry = DwordOr(key, "HexEntry", 1);
  p.EncryptionAlg = DwordOr(key, "EncryptionAlg", 4);
  p.DefaultKey = DwordOr(key, "DefaultKey", 0);
  p.keyType0 = DwordOr(key, "keyType0", 0);
  p.keyType1 = DwordOr(key, "keyType1", 0);
  p.keyType2 = DwordOr(key, "keyType2", 0);
  p.keyType3 = DwordOr(key, "keyType3", 0);
  p.uniqKeyType = DwordOr(key, "uniqKeyType", 0);
  // Lengths first: they say how much of each stored key is the key.
  p.SharedKey1Length = DwordOr(key, "SharedKey1Length", 40);
  p.SharedKey2Length = DwordOr(key, "SharedKey2Length", 40);
  p.SharedKey3Length = DwordOr(key, "SharedKey3Length", 40);
  p.SharedKey4Length = DwordOr(key, "SharedKey4Length", 40);
  p.UniqueKeyLength = DwordOr(key, "UniqueKeyLength", 40);
  p.leapUserPasswdLength = DwordOr(key, "leapUserPasswdLength", 40);
  // Uses the key types read above and the lengths just read, so those reads must stay in front of
  // these calls.
  auto descramble = [&](std::string_view name, std::int32_t bits, std::int32_t type) {
    return scrambler.Descramble(StringOr(key, name), bits, type == 1);
  };
  p.SharedKey1 = descramble("SharedKey1", p.SharedKey1Length, p.keyType0);
  p.SharedKey2 = descramble("SharedKey2", p.SharedKey2Length, p.keyType1);
  p.SharedKey3 = descramble("SharedKey3", p.SharedKey3Length, p.keyType2);
  p.SharedKey4 = descramble("SharedKey4", p.SharedKey4Length, p.keyType3);
  p.UniqueKey = descramble("UniqueKey", p.UniqueKeyLength, p.uniqKeyType);
  p.leapUserPasswd = descramble("leapUserPasswd", p.leapUserPasswdLength, 0);
  // LEAP counts as enabled only when a user name value exists; without one a stored leapEnabled of
  // 1 still loads as 0.
  const bool has_leap_user = key.ReadString("leapUserName", p.leapUserName);
  p.leapEnabled = has_leap_user ? DwordOr(key, "leapEnabled", 0) : 0;
  p.NetBand = InRange(DwordOr(key, "NetBand", 2), 0, 2, 2);
  p.scanType = InRange(DwordOr(key, "scanType", 2), 0, 2, 2);
  p.tpc = InRange(DwordOr(key, "tpc", 0), 0, 4, 0);
  p.QoS = DwordOr(key, "QoS", 0);
  p.EnableTurbo = DwordOr(key, "EnableTurbo", 0);
  p.Enable11g = DwordOr(key, "Enable11g", 0);
  p.EnableRange = DwordOr(key, "EnableRange", 0);
  p.AdHocBand = InRange(DwordOr(key, "AdHocBand", 1), 0, 3, 1);
  p.Preamble = DwordOr(key, "Preamble", 1);
  p.clist = std::stoi(card::ChannelCodeToNumber(StringOr(key, "clist")));
  p.UseDHCP = DwordOr(key, "UseDHCP", 1);
  p.DNSAuto = DwordOr(key, "DNSAuto", 1);
  p.IpAddress = StringOr(key, "IpAddress", "0.0.0.0");
  p.SubnetMask = StringOr(key, "SubnetMask", "0.0.0.0");
  p.DefaultGateway = StringOr(key, "DefaultGateway");
  p.DNS = StringOr(key, "DNS");
  p.HotspotURL = StringOr(key, "HotspotURL");
  p.SecuritySuite = InRange(DwordOr(key, "SecuritySuite", 0), 0, 6, 0);
  // Without a suite the fields below keep their initial values. SaveProfile skips the same fields,
  // so both conditions must change together.
  if (p.SecuritySuite != 0) {
    p.PassphraseLength = DwordOr(key, "PassphraseLength", 0);
    p.Passphrase = scrambler.Descramble(StringOr(key, "Passphrase"), p.PassphraseLength, false);
    p.EapMethod = InRange(DwordOr(key, "EapMethod", 0), 0, 1, 0);
    p.EapInnerMethod = InRange(DwordOr(key, "EapInnerMethod", 0), 0, 1, 0);
    p.EapIdentity = StringOr(key, "EapIdentity");
    p.EapAnonymousIdentity = StringOr(key, "EapAnonymousIdentity");
    p.EapPasswordLength = DwordOr(key, "EapPasswordLength", 0);
    p.EapPassword = scrambler.Descramble(StringOr(key, "EapPassword"), p.EapPasswordLength, false);
    p.EapCaCertificate = StringOr(key, "EapCaCertificate");
    p.EapServerDomain = StringOr(key, "EapServerDomain");
  }
  return p;
}

ProfileGroup LoadGroup(const RegKey& key) {
  ProfileGroup g;
  g.GroupName = StringOr(key, "GroupName");
  // Keeps the count within 0 to 1024: a stored -1 becomes 0 and 5000 becomes 1024. A member value
  // that is missing still adds an empty name, so members always ends up with ProfileCount entries.
  g.ProfileCount = std::clamp(DwordOr(key, "ProfileCount", 0), 0, kMaxGroupMembers);
  for (int k = 0; k < g.ProfileCount; ++k)
    g.members.push_back(StringOr(key, Numbered("%s%02d", "GroupProfileName", k)));
  return g;
}

// Every write whose failure must abandon the save.
void Require(bool ok, std::string_view what) {
  if (!ok) throw RegistryFailure("registry write failed: " + std::string(what));
}

// A key written as a rewrite from memory leaves it, touching only what differs: a value
// already stored as it is written again is left alone, and Finish takes away the values
// and subkeys the save did not write. A save that changes one profile then writes that
// profile's values, not the whole store.
class SyncedKey {
 public:
  explicit SyncedKey(RegKey& key) : key_(key) {
    platform::RegValue value;
    // The snapshot must be taken before the first write, because Write compares with it and Finish
    // deletes from it. The name is folded before the value is moved into the map, since std::move
    // by itself moves nothing.
    for (std::uint32_t i = 0;
         key.registry().EnumValue(key.handle(), i, &value) == platform::kErrorSuccess; ++i)
      before_.emplace(Folded(value.name), std::move(value));
  }

  bool Dword(std::string_view name, std::int32_t v) {
    // Builds the four bytes in the registry's little-endian order for the comparison: 40 becomes
    // 28 00 00 00 in hex. The unsigned cast keeps the shifts well defined for negative values, so
    // -1 gives four FF bytes.
    const auto u = static_cast<std::uint32_t>(v);
    return Write(name, platform::kRegDword,
                 {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                  static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)},
                 [&] { return key_.WriteDword(name, v); });
  }
  bool String(std::string_view name, std::string_view text) {
    platform::Bytes data(text.begin(), text.end());
    // The terminating zero is part of the stored data, so text stored without one counts as
    // different and is written again.
    data.push_back(0);
    return Write(name, platform::kRegSz, std::move(data),
                 [&] { return key_.WriteString(name, text); });
  }

  // Removes what the save did not write: the values, and every subkey not in `keep`.
  bool Finish(const std::set<std::string>& keep = {}) {
    bool ok = true;
    // Call Finish last: a value not yet written by then is deleted. DeleteValue stands before "&&
    // ok" so that one failure does not stop the remaining deletions.
    for (const auto& [fold, value] : before_)
      if (!written_.count(fold)) ok = key_.DeleteValue(value.name) && ok;
    // Names are collected first because deleting during the enumeration would shift the indexes
    // and skip subkeys.
    std::vector<std::string> drop;
    std::string name;
    for (std::uint32_t i = 0; key_.EnumSubkey(i, name); ++i)
      if (!keep.count(Folded(name))) drop.push_back(name);
    for (const std::string& sub : drop) ok = key_.DeleteTree(sub) && ok;
    return ok;
  }

  // Names compare as the hive compares them: ASCII letters without case.
  static std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = Upper(c);
    return out;
  }

 private:
  template <typename WriteValue>
  bool Write(std::string_view name, platform::RegType type, platform::Bytes data,
             WriteValue write) {
    std::string fold = Folded(name);
    const auto it = before_.find(fold);
    // Type, bytes and the exact spelling of the name must all match. If two names fold alike, find
    // may return the other one, which at worst costs an extra write.
    const bool same = it != before_.end() && it->second.type == type && it->second.data == data &&
                      it->second.name == name;
    // Recorded even when nothing needs writing; otherwise Finish would delete every unchanged
    // value.
    written_.insert(std::move(fold));
    return same || write();
  }

  // Held by reference, so the RegKey must outlive this object; callers declare the key first.
  RegKey& key_;
  // By folded name; a name of double-byte characters may fold like another of its kind.
  std::multimap<std::string, platform::RegValue> before_;
  std::set<std::string> written_;
};

// The subkey name comes from the position in the list, not from the profile: once the first of
// three is removed, the old second one is written over Cfg0. Load sorts by that number, so the
// list order survives a round trip.
void SaveProfile(const RegKey& store, int index, const WlanProfile& p, const KeyScrambler& s) {
  RegKey key(store.registry());
  const std::string name = Numbered("%s%x", "Cfg", index);
  Require(store.CreateSub(name, key), name);
  SyncedKey sync(key);
  // These two lambdas throw with the name of the value that failed. The direct sync calls further
  // down drop the result instead.
  auto dword = [&](std::string_view n, std::int32_t v) { Require(sync.Dword(n, v), n); };
  auto text = [&](std::string_view n, std::string_view v) { Require(sync.String(n, v), n); };
  text("ConfigurationName", p.ConfigurationName);
  text("NetworkName", p.NetworkName);
  dword("NetworkConnectionType", p.NetworkConnectionType);
  dword("PowerManagement", p.PowerManagement);
  dword("EnableTurbo", p.EnableTurbo);
  dword("EnableMacAddress", p.EnableMacAddress);
  text("MacAddress", p.MacAddress);
  dword("EnableSecurity", p.EnableSecurity);
  dword("DynamicSecurity", p.DynamicSecurity);
  dword("HexEntry", p.HexEntry);
  dword("DefaultKey", p.DefaultKey);
  dword("leapEnabled", p.leapEnabled);
  text("leapUserName", p.leapUserName);
  dword("leapUserNameLength", static_cast<std::int32_t>(p.leapUserName.size()));
  text("leapUserPasswd", s.Scramble(p.leapUserPasswd, p.leapUserPasswdLength, false));
  dword("leapUserPasswdLength", p.leapUserPasswdLength);
  text("SharedKey1", s.Scramble(p.SharedKey1, p.SharedKey1Length, p.keyType0 == 1));
  text("SharedKey2", s.Scramble(p.SharedKey2, p.SharedKey2Length, p.keyType1 == 1));
  text("SharedKey3", s.Scramble(p.SharedKey3, p.SharedKey3Length, p.keyType2 == 1));
  text("SharedKey4", s.Scramble(p.SharedKey4, p.SharedKey4Length, p.keyType3 == 1));
  text("UniqueKey", s.Scramble(p.UniqueKey, p.UniqueKeyLength, p.uniqKeyType == 1));
  dword("SharedKey1Length", p.SharedKey1Length);
  dword("SharedKey2Length", p.SharedKey2Length);
  dword("SharedKey3Length", p.SharedKey3Length);
  dword("SharedKey4Length", p.SharedKey4Length);
  dword("UniqueKeyLength", p.UniqueKeyLength);
  // A channel below 1 is stored as empty text, as MirrorToAdapter does for the driver.
  text("clist", p.clist < 1 ? std::string() : card::ChannelNumberToCode(p.clist));
  dword("uniqKeyType", p.uniqKeyType);
  dword("keyType0", p.keyType0);
  dword("keyType1", p.keyType1);
  dword("keyType2", p.keyType2);
  dword("keyType3", p.keyType3);
  // The rest is not checked: the driver and the editor cope with a missing value.
  sync.Dword("NetBand", p.NetBand);
  sync.Dword("EncryptionAlg", p.EncryptionAlg);
  sync.Dword("scanType", p.scanType);
  sync.Dword("tpc", p.tpc);
  sync.Dword("QoS", p.QoS);
  sync.Dword("AdHocBand", p.AdHocBand);
  sync.Dword("EnableTurbo", p.EnableTurbo);
  sync.Dword("Enable11g", p.Enable11g);
  sync.Dword("EnableRange", p.EnableRange);
  sync.Dword("Preamble", p.Preamble);
  sync.Dword("UseDHCP", p.UseDHCP);
  sync.Dword("DNSAuto", p.DNSAuto);
  sync.String("IpAddress", p.IpAddress);
  sync.String("SubnetMask", p.SubnetMask);
  // An all-zero gateway or DNS address is left out, so Finish removes an older one and the next
  // load gives empty text.
  if (p.DefaultGateway != "0.0.0.0") sync.String("DefaultGateway", p.DefaultGateway);
  if (p.DNS != "0.0.0.0") sync.String("DNS", p.DNS);
  sync.String("HotspotURL", p.HotspotURL);
  // For a profile without a suite none of these are written, so Finish clears the passphrase and
  // EAP values of an earlier save.
  if (p.SecuritySuite != 0) {
    dword("SecuritySuite", p.SecuritySuite);
    text("Passphrase", s.Scramble(p.Passphrase, p.PassphraseLength, false));
    dword("PassphraseLength", p.PassphraseLength);
    dword("EapMethod", p.EapMethod);
    dword("EapInnerMethod", p.EapInnerMethod);
    text("EapIdentity", p.EapIdentity);
    text("EapAnonymousIdentity", p.EapAnonymousIdentity);
    text("EapPassword", s.Scramble(p.EapPassword, p.EapPasswordLength, false));
    dword("EapPasswordLength", p.EapPasswordLength);
    text("EapCaCertificate", p.EapCaCertificate);
    text("EapServerDomain", p.EapServerDomain);
  }
  // No names to keep are passed, so any subkey below the profile's own key is removed as well.
  Require(sync.Finish(), name);
  Require(key.Close(), name);
}

void SaveGroup(const RegKey& store, int index, const ProfileGroup& g) {
  RegKey key(store.registry());
  const std::string name = Numbered("%s%02d", "GRP", index);
  Require(store.CreateSub(name, key), name);
  SyncedKey sync(key);
  Require(sync.String("GroupName", g.GroupName), "GroupName");
  Require(sync.Dword("ProfileCount", g.ProfileCount), "ProfileCount");
  // A count beyond the members writes empty names, which load back the same way.
  for (int k = 0; k < std::min(g.ProfileCount, kMaxGroupMembers); ++k) {
    const std::string value = Numbered("%s%02d", "GroupProfileName", k);
    const std::string member = k < static_cast<int>(g.members.size()) ? g.members[k] : "";
    Require(sync.String(value, member), value);
  }
  // Clears members left over from a longer list: when the count drops from 3 to 2,
  // GroupProfileName02 was not written and goes.
  Require(sync.Finish(), name);
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal takes the length from a alone and
  // would read past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

void ProfileStore::Clear() {
  *this = ProfileStore();
}

int ProfileStore::FindProfile(std::string_view name) const {
  for (std::size_t i = 0; i < profiles.size(); ++i)
    if (EqualsIgnoreCase(profiles[i].ConfigurationName, name)) return static_cast<int>(i);
  return -1;
}

int ProfileStore::FindGroup(std::string_view name) const {
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (EqualsIgnoreCase(groups[i].GroupName, name)) return static_cast<int>(i);
  return -1;
}

// Case matters here: with "Home" at 0 and "home" at 1, "home" gives 1, while FindProfile gives 0.
int ProfileStore::ProfileIndex(std::string_view name) const {
  for (std::size_t i = 0; i < profiles.size(); ++i)
    if (profiles[i].ConfigurationName == name) return static_cast<int>(i);
  return -1;
}

int ProfileStore::GroupIndex(std::string_view name) const {
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].GroupName == name) return static_cast<int>(i);
  return -1;
}

bool ProfileStore::Load(platform::Registry& registry, platform::HKey root, const std::string& path,
                        AdapterIdentity* identity) {
  // One committed state, also while another process saves.
  const platform::RegistryRead read(registry);
  // Comes before anything can fail, so a store that cannot be opened leaves no profiles of an
  // earlier load behind.
  Clear();
  StoreDefaults defaults;
  {
    RegKey adapter(registry);
    // Starts at 1 so that a missing value or adapter key leaves ad hoc allowed; only a stored 0
    // turns it off.
    std::int32_t adhoc = 1;
    if (adapter.Open(root, path)) adapter.ReadDword("AdHoc", adhoc);
    defaults.adHocOff = adhoc == 0;
  }
  adHocOff = defaults.adHocOff;

  RegKey store(registry);
  if (!store.Open(root, path + "\\" + std::string(kStoreSubkey))) return false;
  MajorVersion = DwordOr(store, "MajorVersion", 0);
  MinorVersion = DwordOr(store, "MinorVersion", 0);
  // Both defaults must be set before the loop below, where LoadProfile copies them. A NicType
  // outside 0 to 2 becomes 2, and any nonzero NicTEnable becomes 1.
  defaults.NicType = InRange(DwordOr(store, "NicType", 2), 0, 2, 2);
  defaults.NicTEnable = DwordOr(store, "NicTEnable", 1) == 0 ? 0 : 1;
  selectedName = StringOr(store, "SelectedConfigurationName");
  groupName = StringOr(store, "SelectedConfigurationGroupName");
  selectedIndex = DwordOr(store, "SelectedConfigurationIndex", 0);

  struct Subkey {
    std::string name;
    bool group;
    std::uint64_t order;
  };
  std::vector<Subkey> subkeys;
  std::string name;
  for (std::uint32_t i = 0; store.EnumSubkey(i, name); ++i) {
    const bool group = IsGroupSubkey(name);
    subkeys.push_back({name, group, SubkeyOrder(name, group ? 10 : 16)});
  }
  // Sorting by number puts Cfg2 before Cfg10, which sorting by text would not. The stable sort
  // keeps subkeys with equal numbers, or none, in the order they were enumerated. Groups and
  // profiles share the list but end up in separate vectors, so only the order within each kind
  // matters.
  std::stable_sort(subkeys.begin(), subkeys.end(),
                   [](const Subkey& a, const Subkey& b) { return a.order < b.order; });

  // One scrambler serves the whole loop, so the key schedule is built again only if the install
  // key changes.
  const KeyScrambler scrambler(registry, path);
  bool read_any = false;
  for (const Subkey& sub : subkeys) {
    RegKey key(registry);
    // Subkeys that do not open are passed over, so an index into profiles is a position and not
    // the number in the subkey name.
    if (!store.OpenSub(sub.name, key)) continue;
    if (sub.group) {
      groups.push_back(LoadGroup(key));
      read_any = true;
      continue;
    }
    std::string configuration_name;
    // The presence of this value is what makes a subkey a profile; an empty name is accepted.
    if (!key.ReadString("ConfigurationName", configuration_name)) continue;
    WlanProfile profile = LoadProfile(key, defaults, scrambler);
    profile.ConfigurationName = std::move(configuration_name);
    // An empty selection must not match a profile whose name is empty.
    if (!selectedName.empty() && EqualsIgnoreCase(selectedName, profile.ConfigurationName))
      selectedFound = true;
    profiles.push_back(std::move(profile));
    read_any = true;
  }

  // The caller's identity is left untouched when the selected profile was not found.
  if (selectedFound && !profiles.empty() && identity) {
    RegKey adapter(registry);
    if (adapter.Open(root, path)) {
      adapter.ReadString("MatchingDeviceId", identity->MatchingDeviceId);
      adapter.ReadString("NetCfgInstanceId", identity->NetCfgInstanceId);
    }
  }
  currentName = selectedName;
  currentIndex = selectedIndex;
  selectionKind = 0;
  return read_any;
}

void ProfileStore::Save(platform::Registry& registry, platform::HKey root, const std::string& path,
                        bool apply_now, const Applier& apply) const {
  const std::int32_t index = currentIndex;
  // The index may be negative or past the end, for instance with no profiles. The store is still
  // saved then, but nothing is mirrored or applied.
  const bool has_current = index >= 0 && index < static_cast<std::int32_t>(profiles.size());
  const std::string store_path = path + "\\" + std::string(kStoreSubkey);
  // The whole rewrite is one group of writes: a failure half-way must not leave a store
  // with half of its profiles deleted.
  platform::RegistryTransaction transaction(registry);
  if (transaction.begin_result() != platform::kErrorSuccess)
    throw RegistryFailure("cannot start a registry transaction");
  {
    // These two settings have no member in ProfileStore, so they are read from the old key and
    // written back; otherwise Finish would delete them. A missing NicType is written as 2, while a
    // missing NicTEnable stays missing.
    std::int32_t nic_type = 2;
    std::int32_t nic_t_enable = 0;
    bool has_nic_t_enable = false;
    {
      RegKey old_store(registry);
      if (old_store.Open(root, store_path)) {
        old_store.ReadDword("NicType", nic_type);
        has_nic_t_enable = old_store.ReadDword("NicTEnable", nic_t_enable);
      }
    }
    RegKey store(registry);
    Require(store.Create(root, store_path), "store key");
    SyncedKey sync(store);
    Require(sync.Dword("MajorVersion", 2), "MajorVersion");
    Require(sync.Dword("MinorVersion", 0), "MinorVersion");
    // Writes currentName, not selectedName: the current choice becomes the selection that the next
    // Load reads.
    Require(sync.String("SelectedConfigurationName", currentName), "SelectedConfigurationName");
    Require(sync.String("SelectedConfigurationGroupName", groupName),
            "SelectedConfigurationGroupName");
    Require(sync.Dword("SelectedConfigurationIndex", currentIndex), "SelectedConfigurationIndex");
    sync.Dword("NicType", nic_type);
    if (has_nic_t_enable) sync.Dword("NicTEnable", nic_t_enable);

    const KeyScrambler scrambler(registry, path);
    std::set<std::string> written;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      SaveProfile(store, static_cast<int>(i), profiles[i], scrambler);
      // Finish looks names up in folded form, so index 10 is recorded as "CFGA". An unfolded name
      // would not be found, and the profile just written would be deleted.
      written.insert(SyncedKey::Folded(Numbered("%s%x", "Cfg", static_cast<int>(i))));
    }
    for (std::size_t j = 0; j < groups.size(); ++j) {
      SaveGroup(store, static_cast<int>(j), groups[j]);
      written.insert(SyncedKey::Folded(Numbered("%s%02d", "GRP", static_cast<int>(j))));
    }
    // Must follow both loops. Subkeys not recorded there are deleted: after going from three
    // profiles to two, Cfg2 goes here.
    Require(sync.Finish(written), "store key");
    store.Close();

    // Runs before the commit so that the store and the driver's values change together or not at
    // all.
    if (has_current) {
      RegKey adapter(registry);
      adapter.Open(root, path);
      MirrorToAdapter(adapter, profiles[static_cast<std::size_t>(index)], scrambler);
    }
  }
  if (transaction.Commit() != platform::kErrorSuccess)
    throw RegistryFailure("registry transaction could not be committed");
  // Runs only after the commit, so the driver is handed a profile that is already stored, and an
  // exception from apply cannot undo the save. Calling an empty std::function would throw, hence
  // the last test.
  if (apply_now && has_current && apply) apply(profiles[static_cast<std::size_t>(index)]);
}

}  // namespace tovix::profiles
