// Per-profile IP switching: the values in the NT and 95/98/Me keys, the all-or-nothing
// write, the account without rights, and the simulated adapter taking the new address
// when its device restarts.
#include "ipsettings/ip_switch.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/reg_key.h"
#include "tests/platform/sim/machine_fixture.h"
#include "tests/support/find_card.h"
#include "tests/support/forwarding_registry.h"

namespace tovix::ipsettings {
namespace {

using namespace platform;
using sim::testing::ForVersion;
using sim::testing::MakeMachine;

// The three prefixes ending in a backslash are completed by appending an adapter name or an entry
// number. `kVxdMstcp` is a whole key and is used as it stands.
constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kInterfaces[] =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr char kVxdMstcp[] = "SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP";
constexpr char kNetTrans[] = "SYSTEM\\CurrentControlSet\\Services\\Class\\NetTrans\\";
constexpr Millis kLinkTime{10000};  // a scan and an association

// Gives the code that SwitchIpAddress takes as its second argument. `at()` throws for a version
// missing from the table, so a misspelt version fails the test instead of running as another
// system. The literals 17 and 80 further down are the codes of 98se and xp.
int Generation(const std::string& version) {
  static const std::map<std::string, int> codes{{"95", 0},   {"98", 16},   {"98se", 17}, {"me", 32},
                                                {"nt4", 48}, {"2000", 64}, {"xp", 80}};
  return codes.at(version);
}
bool NineX(const std::string& version) {
  // One comparison is enough because the table puts the whole 95/98/Me family below the NT one:
  // "me" is 32 and passes, "nt4" is 48 and doesn't.
  return Generation(version) <= 32;
}

// The name the program hands over: the NetCfgInstanceId on NT, the instance key on 9x.
std::string AdapterName(sim::SimMachine& m, const std::string& version) {
  // Both branches take the first card only, so the tests assume that it is the one under test.
  return NineX(version) ? m.description().adapters[0].card.instance_key
                        : m.layout().cards()[0].net_cfg_instance_id;
}

using Value = std::pair<RegType, Bytes>;

// A key that can't be opened and a value that isn't there both give nullopt. A test expecting
// nullopt therefore can't tell the two apart.
std::optional<Value> Read(Registry& r, const std::string& path, const std::string& name) {
  HKey key = kNoKey;
  if (r.OpenKey(kHkeyLocalMachine, path, kKeyRead, &key) != kErrorSuccess) return std::nullopt;
  RegKey scoped(r, key);
  Value v;
  if (r.QueryValue(key, name, &v.first, &v.second) != kErrorSuccess) return std::nullopt;
  return v;
}

// Every value of the keys a switch may touch, to show that nothing changed.
std::map<std::string, Value> Snapshot(Registry& r, const std::vector<std::string>& paths) {
  std::map<std::string, Value> out;
  for (const std::string& path : paths) {
    HKey key = kNoKey;
    // A key that can't be opened adds nothing to the map and is no error. If it later appears with
    // values in it, the two snapshots differ; a new key without values would not show.
    if (r.OpenKey(kHkeyLocalMachine, path, kKeyRead, &key) != kErrorSuccess) continue;
    RegKey scoped(r, key);
    RegValue v;
    // The index runs from 0 until the first status other than success. Type and data are both
    // kept, so a value rewritten with the same bytes but another type counts as a change.
    for (std::uint32_t i = 0; r.EnumValue(key, i, &v) == kErrorSuccess; ++i)
      out[path + "|" + v.name] = {v.type, v.data};
  }
  return out;
}

// For 9x the NetTrans entry is fixed as 0000, which NineXWritesTheBoundNetTransEntry checks
// against what FindNetTransKey returns. On NT both keys are formed from the name of the adapter.
std::vector<std::string> KeysOf(sim::SimMachine& m, const std::string& version) {
  const std::string name = AdapterName(m, version);
  if (NineX(version)) return {kNetTrans + std::string("0000"), kVxdMstcp};
  return {kServices + name + "\\Parameters\\Tcpip", kInterfaces + name};
}

// Builds a list of at most one string: the text, its terminating zero and a second zero that ends
// the list. "ab" becomes 'a', 'b', 0, 0, while an empty text is a single zero byte. Commas are not
// split.
Value Multi(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  if (!text.empty()) b.push_back(0);
  return {kRegMultiSz, b};
}
// With `multi_form` the bytes come from Multi but the type stays a plain string, so "ab" is 'a',
// 'b', 0, 0 instead of 'a', 'b', 0. For an empty text both forms are one zero byte.
Value Sz(const std::string& text, bool multi_form = false) {
  Value v = multi_form ? Multi(text) : Value{kRegSz, Bytes(text.begin(), text.end())};
  if (!multi_form) v.second.push_back(0);
  // Replaces the multi-string type that Multi has set; for the plain form it changes nothing.
  v.first = kRegSz;
  return v;
}
// The low byte comes first, so 1 is stored as 1, 0, 0, 0. The parameter is a single byte, which
// limits the helper to values up to 255.
Value Dword(std::uint8_t value) {
  return {kRegDword, Bytes{value, 0, 0, 0}};
}

// Sets just the fields that concern the address; the rest of the profile keeps its default values.
profiles::WlanProfile Profile(int dhcp, std::string address, std::string mask, std::string gateway,
                              int dns_auto, std::string dns) {
  profiles::WlanProfile p;
  p.UseDHCP = dhcp;
  p.IpAddress = std::move(address);
  p.SubnetMask = std::move(mask);
  p.DefaultGateway = std::move(gateway);
  p.DNSAuto = dns_auto;
  p.DNS = std::move(dns);
  return p;
}

// The expected values are plain text, and each test turns them into registry form with Multi or
// Sz, so one table serves both families. `enable_dhcp` is compared on NT only.
struct Case {
  const char* what;
  profiles::WlanProfile profile;
  // What the keys must hold afterwards.
  std::string address, mask, gateway, dns;
  std::uint8_t enable_dhcp;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      {"DHCP ignores the static fields", Profile(1, "10.1.2.3", "255.0.0.0", "10.1.2.1", 1, ""),
       "0.0.0.0", "0.0.0.0", "", "", 1},
      {"static with gateway and one DNS server",
       Profile(0, "192.168.20.7", "255.255.255.0", "192.168.20.1", 0, "192.168.20.1"),
       "192.168.20.7", "255.255.255.0", "192.168.20.1", "192.168.20.1", 0},
      {"static, empty gateway, DNS automatic",
       Profile(0, "192.168.20.7", "255.255.255.0", "", 1, "192.168.20.1"), "192.168.20.7",
       "255.255.255.0", "", "", 0},
      {"two DNS servers", Profile(0, "10.0.0.9", "255.255.0.0", "10.0.0.1", 0, "10.0.0.2,10.0.0.3"),
       "10.0.0.9", "255.255.0.0", "10.0.0.1", "10.0.0.2,10.0.0.3", 0},
      {"a static 0.0.0.0 means DHCP", Profile(0, "0.0.0.0", "0.0.0.0", "", 1, ""), "0.0.0.0",
       "0.0.0.0", "", "", 1},
  };
  return cases;
}

TEST(IpSwitch, NtFamilyWritesBothKeys) {
  for (const std::string version : {"nt4", "2000", "xp"}) {
    ManualClock clock;
    auto m = MakeMachine(ForVersion(version), clock);
    Registry& r = m->machine_registry();
    const std::string name = AdapterName(*m, version);
    const std::string own = kServices + name + "\\Parameters\\Tcpip";
    const std::string iface = kInterfaces + name;
    for (const Case& c : Cases()) {
      SCOPED_TRACE(version + ": " + c.what);
      const IpSwitchResult result =
          SwitchIpAddress(m->system(), Generation(version), name, c.profile);
      ASSERT_TRUE(result.ok()) << result.key << " " << result.error;
      for (const std::string& key : {own, iface}) {
        EXPECT_EQ(Read(r, key, "IPAddress"), Multi(c.address)) << key;
        EXPECT_EQ(Read(r, key, "SubnetMask"), Multi(c.mask)) << key;
        EXPECT_EQ(Read(r, key, "DefaultGateway"), Multi(c.gateway)) << key;
        EXPECT_EQ(Read(r, key, "EnableDHCP"), Dword(c.enable_dhcp)) << key;
      }
      // A string in the multi-string form, on the per-interface key only.
      EXPECT_EQ(Read(r, iface, "NameServer"), Sz(c.dns, true));
      // The name server must not appear under the adapter's own service key, so its absence is
      // checked after every case.
      EXPECT_EQ(Read(r, own, "NameServer"), std::nullopt);
    }
  }
}

TEST(IpSwitch, NineXWritesTheBoundNetTransEntry) {
  for (const std::string version : {"95", "98", "98se", "me"}) {
    ManualClock clock;
    auto m = MakeMachine(ForVersion(version), clock);
    Registry& r = m->machine_registry();
    const std::string name = AdapterName(*m, version);
    const std::string net_trans = FindNetTransKey(r, name);
    ASSERT_EQ(net_trans, kNetTrans + std::string("0000")) << version;
    for (const Case& c : Cases()) {
      SCOPED_TRACE(version + ": " + c.what);
      const IpSwitchResult result =
          SwitchIpAddress(m->system(), Generation(version), name, c.profile);
      ASSERT_TRUE(result.ok()) << result.key << " " << result.error;
      EXPECT_EQ(Read(r, net_trans, "IPAddress"), Sz(c.address));
      EXPECT_EQ(Read(r, net_trans, "IPMask"), Sz(c.mask));
      EXPECT_EQ(Read(r, net_trans, "DefaultGateway"), Sz(c.gateway));
      EXPECT_EQ(Read(r, kVxdMstcp, "NameServer"), Sz(c.dns));
      // On 9x DHCP shows only as the address and mask 0.0.0.0. No EnableDHCP value may appear in
      // the entry, whichever case was applied.
      EXPECT_EQ(Read(r, net_trans, "EnableDHCP"), std::nullopt);
    }
  }
}

TEST(IpSwitch, NineXAdapterNameAndBindings) {
  // The name is what stands before the closing bracket, with or without an opening one. Without a
  // closing bracket the whole text comes back.
  EXPECT_EQ(AdapterNameFromListName("[0003] Wireless LAN Card a/b"), "0003");
  EXPECT_EQ(AdapterNameFromListName("0003] x"), "0003");
  EXPECT_EQ(AdapterNameFromListName("no bracket"), "no bracket");

  ManualClock clock;
  auto m = MakeMachine(ForVersion("98se"), clock);
  Registry& r = m->machine_registry();
  const profiles::WlanProfile p = Profile(0, "10.0.0.9", "255.0.0.0", "", 1, "");

  // An MSTCP entry and its NetTrans key, bound to `binding`.
  const auto bind = [&](const std::string& entry, const char* binding) {
    HKey key = kNoKey;
    ASSERT_EQ(r.CreateKey(kHkeyLocalMachine, "Enum\\Network\\MSTCP\\" + entry + "\\Bindings",
                          kKeyAllAccess, &key),
              kErrorSuccess);
    // The binding is the name of the value and its data stays empty. In "VREDIR\\0002" the part
    // after the backslash is the adapter.
    r.SetString(key, binding, "");
    r.CloseKey(key);
    ASSERT_EQ(r.CreateKey(kHkeyLocalMachine, kNetTrans + entry, kKeyAllAccess, &key),
              kErrorSuccess);
    r.SetString(key, "IPAddress", "0.0.0.0");
    r.CloseKey(key);
  };
  // The bound entry, though another is bound to another adapter.
  bind("0005", "VREDIR\\0002");
  // Entry 0005 belongs to adapter 0002 and doesn't count, which leaves 0000 as the single match
  // for 0001.
  EXPECT_EQ(FindNetTransKey(r, "0001"), kNetTrans + std::string("0000"));
  ASSERT_TRUE(SwitchIpAddress(m->system(), 17, "0001", p).ok());
  EXPECT_EQ(Read(r, kNetTrans + std::string("0000"), "IPAddress"), Sz("10.0.0.9"));

  // No entry is bound to [0003]; a second entry bound to [0001] leaves no telling which one
  // is current. Either way nothing is written.
  bind("0007", "VREDIR\\0001");
  // Entries 0000 and 0007 are now both bound to 0001, and an ambiguous match gives an empty string
  // just as a missing one would.
  EXPECT_EQ(FindNetTransKey(r, "0001"), "");
  std::vector<std::string> keys = KeysOf(*m, "98se");
  // The second candidate joins the snapshot, so that a write to either entry would be noticed.
  keys.push_back(kNetTrans + std::string("0007"));
  const auto before = Snapshot(r, keys);
  for (const char* name : {"0003", "0001"}) {
    SCOPED_TRACE(name);
    const IpSwitchResult none =
        SwitchIpAddress(m->system(), 17, name, Profile(1, "", "", "", 1, ""));
    EXPECT_EQ(none.status, IpSwitchStatus::kAdapterNotFound);
    EXPECT_EQ(Snapshot(r, keys), before);
  }
}

TEST(IpSwitch, UnknownAdapterOnNtChangesNothing) {
  ManualClock clock;
  auto m = MakeMachine(ForVersion("xp"), clock);
  Registry& r = m->machine_registry();
  const auto before = Snapshot(r, KeysOf(*m, "xp"));
  for (const std::string name :
       {"", "{00000000-0000-0000-0000-000000000000}", "..\\Tcpip\\Parameters"}) {
    SCOPED_TRACE(name);
    const IpSwitchResult result =
        SwitchIpAddress(m->system(), 80, name, Profile(0, "10.0.0.9", "255.0.0.0", "", 1, ""));
    EXPECT_EQ(result.status, IpSwitchStatus::kAdapterNotFound);
  }
  // The snapshot covers the keys of the real card only. A key created for the unknown name has to
  // be looked for separately.
  HKey key = kNoKey;
  EXPECT_EQ(r.OpenKey(kHkeyLocalMachine,
                      kInterfaces + std::string("{00000000-0000-0000-0000-000000000000}"), kKeyRead,
                      &key),
            kErrorFileNotFound);
  EXPECT_EQ(Snapshot(r, KeysOf(*m, "xp")), before);
}

// A hive whose n-th value write fails.
class FailingRegistry final : public tovix::testing::ForwardingRegistry {
 public:
  // `fail_at` counts from 1. With 0 no write fails, because the counter is raised before it is
  // compared, and the object merely counts.
  FailingRegistry(Registry& inner, int fail_at) : ForwardingRegistry(inner), fail_at_(fail_at) {}
  WinError SetValue(HKey k, std::string_view n, RegType t, const std::uint8_t* d,
                    std::uint32_t s) override {
    // Only the one call fails; later ones are forwarded again, so old values can still be put back
    // through this same registry. The failed call is counted too.
    if (++writes_ == fail_at_) return kErrorNoSystemResources;
    return ForwardingRegistry::SetValue(k, n, t, d, s);
  }
  int writes() const { return writes_; }

 private:
  const int fail_at_;
  int writes_ = 0;
};

TEST(IpSwitch, AFailedWriteLeavesEveryValueAsItWas) {
  for (const std::string version : {"xp", "nt4", "me"}) {
    ManualClock clock;
    auto m = MakeMachine(ForVersion(version), clock);
    Registry& r = m->machine_registry();
    const std::string name = AdapterName(*m, version);
    const profiles::WlanProfile p =
        Profile(0, "192.168.20.7", "255.255.255.0", "192.168.20.1", 0, "192.168.20.1,192.168.20.2");
    // On NT four values go to each of two keys and NameServer to one of them, 4 * 2 + 1 = 9. On 9x
    // there are three values in the NetTrans entry plus NameServer under MSTCP, which makes 4.
    const int writes = NineX(version) ? 4 : 9;  // the values of one switch
    const auto before = Snapshot(r, KeysOf(*m, version));
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE(version + ", write " + std::to_string(n) + " fails");
      FailingRegistry failing(r, n);
      const IpSwitchResult result = SwitchIpAddress(failing, Generation(version), name, p);
      EXPECT_EQ(result.status, IpSwitchStatus::kWriteFailed);
      EXPECT_EQ(result.error, kErrorNoSystemResources);
      EXPECT_FALSE(result.key.empty());
      // Compared after each round, so every round also starts from the original values. With n = 9
      // on NT, the eight writes that succeeded must have been undone.
      EXPECT_EQ(Snapshot(r, KeysOf(*m, version)), before);
    }
    // Nothing was left half-done: the next switch goes through, with exactly those writes.
    FailingRegistry counting(r, 0);
    EXPECT_TRUE(SwitchIpAddress(counting, Generation(version), name, p).ok());
    // Shows that the loop above made every write fail once. A value added to the switch changes
    // this count, and `writes` must follow.
    EXPECT_EQ(counting.writes(), writes);
    // Guards the equal snapshots above: a switch that succeeds does show up in these keys.
    EXPECT_NE(Snapshot(r, KeysOf(*m, version)), before);
  }
}

TEST(IpSwitch, WithoutAdministratorRightsNothingChanges) {
  for (const std::string version : {"nt4", "2000", "xp"}) {
    SCOPED_TRACE(version);
    ManualClock clock;
    nlohmann::json j = ForVersion(version);
    // The right is taken away in the description before the machine is built from it.
    j["administrator"] = false;
    auto m = MakeMachine(j, clock);
    const auto before = Snapshot(m->machine_registry(), KeysOf(*m, version));
    const IpSwitchResult result =
        SwitchIpAddress(m->system(), Generation(version), AdapterName(*m, version),
                        Profile(0, "10.0.0.9", "255.0.0.0", "10.0.0.1", 1, ""));
    EXPECT_EQ(result.status, IpSwitchStatus::kAccessDenied);
    EXPECT_EQ(result.error, kErrorAccessDenied);
    EXPECT_EQ(Snapshot(m->machine_registry(), KeysOf(*m, version)), before);
  }
}

// ---------------------------------------------------------------- the simulated adapter

DeviceInfoData FindCard(DeviceManager& dm, DeviceSet* set) {
  // Fills `set` for the caller, who has to release it; RestartCard hands it to a ScopedDeviceSet.
  return test_support::FindCard(dm, set, &kGuidNetClass);
}

// What the program does after a connect: a property change on 2000/XP, disable and enable
// elsewhere.
void RestartCard(sim::SimMachine& m, const std::string& version) {
  DeviceManager& dm = m.system().devices;
  DeviceSet set = kNoDeviceSet;
  const DeviceInfoData card = FindCard(dm, &set);
  ScopedDeviceSet scoped(dm, set);
  if (version == "2000" || version == "xp") {
    // A failed ASSERT leaves this function only, and the calling test carries on with its address
    // checks.
    ASSERT_EQ(dm.ChangeState(set, card, kDicsPropChange, kDicsFlagGlobal, 0), kErrorSuccess);
  } else {
    ASSERT_EQ(dm.ChangeState(set, card, kDicsDisable, kDicsFlagGlobal, 0), kErrorSuccess);
    ASSERT_EQ(dm.ChangeState(set, card, kDicsEnable, kDicsFlagGlobal, 0), kErrorSuccess);
  }
}

// Address, mask, gateway and DHCP state as GetAdaptersInfo reports the card.
std::string Reported(IpHelper& ip) {
  // Failure and an empty list both read as "none". Only the first adapter is described, with its
  // first address and first gateway, and `at(0)` throws if either list is empty.
  std::uint32_t size = 0;
  std::vector<IpAdapterInfo> adapters;
  if (ip.GetAdaptersInfo(&adapters, &size) != kErrorSuccess || adapters.empty()) return "none";
  const IpAdapterInfo& a = adapters[0];
  return a.ip_addresses.at(0).address + "/" + a.ip_addresses.at(0).mask + " gw " +
         a.gateways.at(0).address + (a.dhcp_enabled ? " dhcp" : " static");
}

TEST(IpSwitch, TheAdapterTakesTheAddressWhenItRestarts) {
  const std::string kLease = "192.168.10.33/255.255.255.0 gw 192.168.10.1 dhcp";
  // The list covers both ways of restarting: xp and 2000 go through the property change, the
  // others through disable and enable.
  for (const std::string version : {"xp", "2000", "nt4", "98", "me"}) {
    SCOPED_TRACE(version);
    ManualClock clock;
    auto m = MakeMachine(ForVersion(version), clock);
    IpHelper& ip = m->system().ip_helper;
    clock.Advance(kLinkTime);
    ASSERT_EQ(Reported(ip), kLease);

    ASSERT_TRUE(SwitchIpAddress(m->system(), Generation(version), AdapterName(*m, version),
                                Profile(0, "192.168.10.77", "255.255.255.0", "192.168.10.1", 0,
                                        "192.168.10.1,192.168.10.2"))
                    .ok());
    EXPECT_EQ(Reported(ip), kLease) << "only written, not yet taken";
    RestartCard(*m, version);
    // After the restart the link has to come up again, and the manual clock moves only when told
    // to.
    clock.Advance(kLinkTime);
    EXPECT_EQ(Reported(ip), "192.168.10.77/255.255.255.0 gw 192.168.10.1 static");
    // The DNS servers are not part of the text from Reported, so they are read from the simulated
    // card itself.
    EXPECT_EQ(m->CardAddress(0).dns, "192.168.10.1,192.168.10.2");

    ASSERT_TRUE(SwitchIpAddress(m->system(), Generation(version), AdapterName(*m, version),
                                Profile(1, "", "", "", 1, ""))
                    .ok());
    RestartCard(*m, version);
    clock.Advance(kLinkTime);
    EXPECT_EQ(Reported(ip), kLease);
    EXPECT_EQ(m->CardAddress(0).dns, "");
  }
}

}  // namespace
}  // namespace tovix::ipsettings
