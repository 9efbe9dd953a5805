/*
 * Checks that a whole profile store survives the trip through the registry, and that a save
 * happens completely or not at all. Most tests fill a ProfileStore, save it below the adapter key
 * of an in-memory hive and load it into a fresh object to compare; others plant raw values first
 * and look at what a load makes of them. A registry wrapper that refuses one chosen write breaks
 * saves half-way. The last group shares a hive file between two processes, where a forked child
 * keeps saving while the parent loads. All of them need the adapter key to exist with its
 * CardCfgId, from which the stored keys are scrambled.
 */
#include "profiles/profile_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/reg_key.h"
#include "profiles/key_scrambling.h"
#include "profiles/registry_failure.h"
#include "tests/profiles/fixture.h"
#include "tests/support/forwarding_registry.h"

namespace tovix::profiles {
namespace {

using platform::kHkeyLocalMachine;
using testing::kAdapterKey;
using testing::kCardCfgId;
using testing::Writer;

// Profiles lie below this key as Cfg plus their index in hex, groups as GRP plus a number.
const std::string kStore = std::string(kAdapterKey) + "\\CustomParams\\Configurations";

// Every field away from its New value, so a round trip shows each one.
WlanProfile FullProfile(const std::string& name) {
  // Lengths are in bits and have to agree with the key texts, or the keys would not come back
  // equal. The ssid checks below rely on the network name being Office- plus the profile name.
  WlanProfile p;
  p.ConfigurationName = name;
  p.NetworkName = "Office-" + name;
  p.NetworkConnectionType = 0;
  p.PowerManagement = 2;
  p.EnableMacAddress = 1;
  p.MacAddress = "00-11-22-33-44-55";
  p.EnableSecurity = 1;
  p.DynamicSecurity = 1;
  p.HexEntry = 0;
  p.EncryptionAlg = 3;
  p.DefaultKey = 2;
  p.UniqueKey = "0123456789ABCDEF0123456789";
  // 26 hex digits are 13 bytes, so 104 bits.
  p.UniqueKeyLength = 104;
  p.uniqKeyType = 1;
  p.SharedKey1 = "ABCDEF0123";
  p.keyType0 = 1;
  p.SharedKey2 = "hello";
  p.SharedKey3 = "world";
  p.SharedKey4 = "k4k4k";
  p.leapEnabled = 1;
  p.leapUserName = "alice";
  p.leapUserPasswd = "s3cret!";
  // Seven characters of eight bits each.
  p.leapUserPasswdLength = 56;
  p.NetBand = 1;
  p.scanType = 1;
  p.tpc = 3;
  p.QoS = 1;
  p.EnableTurbo = 2;
  p.Enable11g = 1;
  p.EnableRange = 1;
  p.AdHocBand = 3;
  p.Preamble = 0;
  p.clist = 36;
  p.UseDHCP = 0;
  p.DNSAuto = 0;
  p.IpAddress = "192.168.10.20";
  p.SubnetMask = "255.255.255.0";
  p.DefaultGateway = "192.168.10.1";
  p.DNS = "192.168.10.2,192.168.10.3";
  p.HotspotURL = "http://portal.example/login";
  return p;
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Writer(*hive_, kAdapterKey)
        .Str("CardCfgId", kCardCfgId)
        .Str("MatchingDeviceId", "pci\\ven_168c&dev_0013&subsys_1022168c")
        .Str("NetCfgInstanceId", "{11111111-2222-3333-4444-555555555555}");
  }
  // Loads into a new object, so nothing in the result can be left over from the store that was
  // saved. The result of Load is dropped; tests that need it call Load themselves.
  ProfileStore Reload(AdapterIdentity* identity = nullptr) {
    ProfileStore loaded;
    loaded.Load(*hive_, kHkeyLocalMachine, kAdapterKey, identity);
    return loaded;
  }
  std::unique_ptr<platform::Registry> hive_ = testing::MemoryHive();
};

TEST_F(ProfileStoreTest, SaveThenLoadGivesEveryFieldBack) {
  ProfileStore store;
  store.profiles = {FullProfile("Home"), FullProfile("Office")};
  // Nowhere names no profile. The comparison of the groups below shows that such a member is kept,
  // and counted, rather than dropped.
  store.groups = {{"Commute", {"Home", "Office", "Nowhere"}, 3}, {"Empty", {}, 0}};
  store.currentName = "Office";
  store.currentIndex = 1;
  store.groupName = "Commute";
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey);

  AdapterIdentity identity;
  ProfileStore loaded = Reload(&identity);
  ASSERT_EQ(loaded.profiles.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    WlanProfile want = store.profiles[i];
    want.SharedKey1 = "ABCDEF0123";  // hex keys come back upper-case (already are)
    EXPECT_EQ(loaded.profiles[i], want) << i;
  }
  EXPECT_EQ(loaded.groups, store.groups);
  EXPECT_EQ(loaded.selectedName, "Office");
  EXPECT_EQ(loaded.currentName, "Office");
  EXPECT_EQ(loaded.currentIndex, 1);
  EXPECT_EQ(loaded.groupName, "Commute");
  EXPECT_EQ(loaded.MajorVersion, 2);
  EXPECT_TRUE(loaded.selectedFound);
  EXPECT_EQ(identity.MatchingDeviceId, "pci\\ven_168c&dev_0013&subsys_1022168c");
  EXPECT_EQ(identity.NetCfgInstanceId, "{11111111-2222-3333-4444-555555555555}");
  // Keys never reach the registry in clear.
  EXPECT_NE(testing::ReadString(*hive_, kStore + "\\Cfg0", "SharedKey2"), "hello");
  // Channel 36 is stored as its frequency: 5000 + 5 * 36 = 5180 MHz.
  EXPECT_EQ(testing::ReadString(*hive_, kStore + "\\Cfg0", "clist"), "a5180");
}

TEST_F(ProfileStoreTest, TodaysSecurityComesBackScrambledAsKeysAreAndOnlyWhereItIsUsed) {
  WlanProfile corp;
  corp.ConfigurationName = corp.NetworkName = "Corp";
  corp.SecuritySuite = 5;
  corp.Passphrase = "8-to-63 characters";
  // The passphrase has 18 characters, and the length field counts bits: 144.
  corp.PassphraseLength = 18 * 8;
  corp.EapMethod = 1;
  corp.EapInnerMethod = 1;
  corp.EapIdentity = "alice";
  corp.EapAnonymousIdentity = "anonymous@corp.example";
  // 120 bytes are 15 blocks of eight and are stored as 240 hex digits, the longest text that
  // descrambling still has to accept.
  corp.EapPassword = std::string(120, 'p');  // the longest the editor takes
  corp.EapPasswordLength = 120 * 8;
  corp.EapCaCertificate = "/home/alice/corp-ca.pem";
  corp.EapServerDomain = "radius.corp.example";
  WlanProfile old = FullProfile("Old");
  ProfileStore store;
  store.profiles = {corp, old};
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey);

  ProfileStore loaded = Reload();
  ASSERT_EQ(loaded.profiles.size(), 2u);
  EXPECT_EQ(loaded.profiles[0], corp);
  EXPECT_EQ(loaded.profiles[1], old);
  for (const char* secret : {"Passphrase", "EapPassword"}) {
    // The stored text is searched for a piece of each secret: "character" would show the
    // passphrase, "ppp" the password.
    const std::string stored = testing::ReadString(*hive_, kStore + "\\Cfg0", secret);
    EXPECT_FALSE(stored.empty()) << secret;
    EXPECT_EQ(stored.find("character"), std::string::npos) << secret;
    EXPECT_EQ(stored.find("ppp"), std::string::npos) << secret;
  }
  // A profile without it stores none of it, as the original program's store looks.
  RegKey cfg1(*hive_);
  // The second profile has no SecuritySuite set, so both reads below must find nothing.
  ASSERT_TRUE(cfg1.Open(kHkeyLocalMachine, kStore + "\\Cfg1"));
  std::int32_t suite = -1;
  EXPECT_FALSE(cfg1.ReadDword("SecuritySuite", suite));
  std::string text;
  EXPECT_FALSE(cfg1.ReadString("Passphrase", text));
}

TEST_F(ProfileStoreTest, SeventeenProfilesKeepTheirOrderThroughHexSubkeys) {
  ProfileStore store;
  // Seventeen is the smallest count that needs a second hex digit: index 15 becomes Cfgf and index
  // 16 becomes Cfg10. Names put in plain text order would bring Cfg10 back ahead of Cfg2 and shift
  // the profiles behind it.
  for (int i = 0; i < 17; ++i) store.profiles.push_back(FullProfile("P" + std::to_string(i)));
  store.currentIndex = 16;
  store.currentName = "P16";
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey);
  bool found = false;
  testing::ReadString(*hive_, kStore + "\\Cfgf", "ConfigurationName", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(testing::ReadString(*hive_, kStore + "\\Cfg10", "ConfigurationName"), "P16");

  ProfileStore loaded = Reload();
  ASSERT_EQ(loaded.profiles.size(), 17u);
  for (int i = 0; i < 17; ++i)
    EXPECT_EQ(loaded.profiles[i].ConfigurationName, "P" + std::to_string(i));
  // The saved index must still point at the profile it was set for, which holds only if the order
  // is kept.
  EXPECT_EQ(loaded.profiles[loaded.currentIndex].ConfigurationName, "P16");
}

TEST_F(ProfileStoreTest, SubkeyNamesDecideProfileOrGroup) {
  // The keys are written out of order on purpose: grp07 before GRP02 and Cfgx before Cfg2. The
  // loaded lists must not follow the order of writing, and the prefix of a group counts in either
  // letter case.
  Writer(*hive_, kStore).Str("SelectedConfigurationName", "nobody");
  Writer(*hive_, kStore + "\\grp07").Str("GroupName", "lower").Dword("ProfileCount", 0);
  Writer(*hive_, kStore + "\\Cfgx").Str("ConfigurationName", "odd name");
  Writer(*hive_, kStore + "\\Cfg2").Str("ConfigurationName", "two");
  // Without a ConfigurationName the subkey gives no profile, though it holds another value. The
  // two profiles that remain close up to indexes 0 and 1.
  Writer(*hive_, kStore + "\\Cfg1").Str("NetworkName", "no name: skipped");
  Writer(*hive_, kStore + "\\GRP02")
      .Str("GroupName", "upper")
      .Dword("ProfileCount", 3)
      .Str("GroupProfileName00", "two");
  AdapterIdentity identity;
  ProfileStore loaded = Reload(&identity);
  ASSERT_EQ(loaded.profiles.size(), 2u);
  EXPECT_EQ(loaded.profiles[0].ConfigurationName, "two");
  EXPECT_EQ(loaded.profiles[1].ConfigurationName, "odd name");
  ASSERT_EQ(loaded.groups.size(), 2u);
  EXPECT_EQ(loaded.groups[0].GroupName, "upper");
  // The count says three but only the first name is stored, so the other two members load as empty
  // texts.
  EXPECT_EQ(loaded.groups[0].members, (std::vector<std::string>{"two", "", ""}));
  EXPECT_EQ(loaded.groups[1].GroupName, "lower");
  // The selected name matches no profile: no identity texts.
  EXPECT_FALSE(loaded.selectedFound);
  EXPECT_EQ(identity.MatchingDeviceId, "");
}

TEST_F(ProfileStoreTest, DamagedValuesLoadAsTheirMissingDefaults) {
  Writer(*hive_, kStore).Str("SelectedConfigurationName", "X");
  // A damaged value is replaced on its own and does not cost the whole profile. PowerManagement 5,
  // for example, loads as 1 and NetBand 9 as 2, while EncryptionAlg 3 is in range and stays. The
  // stored name has to match the selected one, so that the profile still counts as found at the
  // end.
  Writer w(*hive_, kStore + "\\Cfg0");
  w.Str("ConfigurationName", "X")
      .Dword("NetworkConnectionType", 7)
      .Dword("PowerManagement", 5)
      .Dword("NetBand", 9)
      .Dword("EncryptionAlg", 3)
      .Dword("AdHocBand", 7)
      .Dword("tpc", 9)
      .Dword("scanType", 3)
      .Str("DefaultKey", "2")    // wrong type: missing
      .Dword("leapEnabled", 1)   // no user name: forced off
      .Str("clist", "a9999")     // not a channel code
      .Str("SharedKey1", "XYZ")  // not a scrambled text
      .Dword("UseDHCP", 0);
  ProfileStore loaded = Reload();
  ASSERT_EQ(loaded.profiles.size(), 1u);
  const WlanProfile& p = loaded.profiles[0];
  EXPECT_EQ(p.NetworkConnectionType, 1);
  EXPECT_EQ(p.PowerManagement, 1);
  EXPECT_EQ(p.NetBand, 2);
  EXPECT_EQ(p.EncryptionAlg, 3);
  EXPECT_EQ(p.AdHocBand, 1);
  EXPECT_EQ(p.tpc, 0);
  EXPECT_EQ(p.scanType, 2);
  EXPECT_EQ(p.DefaultKey, 0);
  EXPECT_EQ(p.leapEnabled, 0);
  EXPECT_EQ(p.clist, 0);
  EXPECT_EQ(p.SharedKey1, "");
  EXPECT_EQ(p.UseDHCP, 0);
  // A fixed address was asked for with UseDHCP 0 but none is stored, so the address loads as the
  // unset one.
  EXPECT_EQ(p.IpAddress, "0.0.0.0");
  EXPECT_TRUE(loaded.selectedFound);
}

TEST_F(ProfileStoreTest, AHugeMemberCountIsBounded) {
  // Members are filled up to the count, so an unbounded one would ask for two billion texts.
  Writer(*hive_, kStore + "\\GRP00").Str("GroupName", "g").Dword("ProfileCount", 2'000'000'000);
  // Read as a signed number this is -1, which must give no members at all.
  Writer(*hive_, kStore + "\\GRP01").Str("GroupName", "neg").Dword("ProfileCount", 0xFFFFFFFF);
  ProfileStore loaded = Reload();
  ASSERT_EQ(loaded.groups.size(), 2u);
  EXPECT_EQ(loaded.groups[0].members.size(), static_cast<std::size_t>(kMaxGroupMembers));
  // The count is cut together with the list, so the two still agree after the load.
  EXPECT_EQ(loaded.groups[0].ProfileCount, kMaxGroupMembers);
  EXPECT_TRUE(loaded.groups[1].members.empty());
}

TEST_F(ProfileStoreTest, UnsetGatewayIsNotStored) {
  ProfileStore store;
  store.profiles = {WlanProfile{}};
  store.profiles[0].ConfigurationName = "p";
  // This address means no gateway. It is left out of the registry and comes back as an empty text,
  // so this field does not return in the form it was given.
  store.profiles[0].DefaultGateway = "0.0.0.0";
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey);
  // Starts as true, so the check below passes only if the read really reports the value as
  // missing.
  bool found = true;
  testing::ReadString(*hive_, kStore + "\\Cfg0", "DefaultGateway", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(Reload().profiles[0].DefaultGateway, "");
}

// A save leaves the store as a rewrite from memory would, whatever was there before: a
// value it no longer writes, one nobody wrote and a key of a profile that went are gone.
TEST_F(ProfileStoreTest, ASaveLeavesNothingOfTheStoreBefore) {
  ProfileStore store;
  store.profiles = {FullProfile("a"), FullProfile("b")};
  store.profiles[0].DefaultGateway = "10.0.0.1";
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey);
  // Three kinds of leftovers: a value inside a profile that stays, a whole key below that profile,
  // and a value beside the profiles.
  Writer(*hive_, kStore + "\\Cfg0").Str("Planted", "x");
  Writer(*hive_, kStore + "\\Cfg0\\Below").Str("Deeper", "x");
  Writer(*hive_, kStore).Str("Stray", "x");

  store.profiles.pop_back();
  store.profiles[0].DefaultGateway = "0.0.0.0";
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey);
  for (const auto& [key, name] :
       {std::pair{kStore + "\\Cfg0", "DefaultGateway"}, std::pair{kStore + "\\Cfg0", "Planted"},
        std::pair{kStore + "\\Cfg0\\Below", "Deeper"}, std::pair{kStore, "Stray"},
        std::pair{kStore + "\\Cfg1", "ConfigurationName"}}) {
    bool found = true;
    testing::ReadString(*hive_, key, name, &found);
    EXPECT_FALSE(found) << key << " " << name;
  }
  // Cfg1 must be gone as a profile too, not just emptied of its name.
  ASSERT_EQ(Reload().profiles.size(), 1u);
  EXPECT_EQ(Reload().profiles[0].ConfigurationName, "a");
}

TEST_F(ProfileStoreTest, ApplyRunsOnlyWhenAskedAndAfterTheSave) {
  ProfileStore store;
  store.profiles = {FullProfile("a"), FullProfile("b")};
  store.currentIndex = 1;
  std::vector<std::string> applied;
  auto apply = [&](const WlanProfile& p) { applied.push_back(p.ConfigurationName); };
  // Both saves mirror profile 1 into the adapter key, but only the second one asks for apply. That
  // leaves a single "b" in the list.
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey, false, apply);
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey, true, apply);
  store.currentIndex = 5;  // no profile there: nothing mirrored or applied
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey, true, apply);
  EXPECT_EQ(applied, std::vector<std::string>{"b"});
  // The third save had no current profile, so the ssid is still the one mirrored by the saves
  // before it.
  EXPECT_EQ(testing::ReadString(*hive_, kAdapterKey, "ssid"), "Office-b");
}

// Fails the Nth value write, to break a save half-way.
class FailingRegistry : public tovix::testing::ForwardingRegistry {
 public:
  FailingRegistry(platform::Registry& inner, int fail_at)
      : ForwardingRegistry(inner), fail_at_(fail_at) {}
  platform::WinError SetValue(platform::HKey k, std::string_view n, platform::RegType t,
                              const std::uint8_t* d, std::uint32_t s) override {
    // Writes count from 1 and exactly one is refused. It does not reach the inner registry, while
    // the writes before and after it do.
    if (++writes_ == fail_at_) return platform::kErrorAccessDenied;
    return ForwardingRegistry::SetValue(k, n, t, d, s);
  }
  int writes() const { return writes_; }

 private:
  int fail_at_;
  int writes_ = 0;
};

TEST_F(ProfileStoreTest, AFailedSaveLeavesThePreviousStore) {
  ProfileStore before;
  before.profiles = {FullProfile("old")};
  before.Save(*hive_, kHkeyLocalMachine, kAdapterKey);
  // The mirror lies outside the store's own keys, so its ssid is kept to show that a failed save
  // restores it as well.
  const std::string old_ssid = testing::ReadString(*hive_, kAdapterKey, "ssid");

  ProfileStore after;
  after.profiles = {FullProfile("new1"), FullProfile("new2")};
  // Each write of the save in turn fails (the store's values, both profiles, the mirror).
  // A write the save does not check may fail without ending it; the old store is then put
  // back for the next round.
  int refused = 0;
  for (int fail_at = 1;; ++fail_at) {
    // A new wrapper starts counting at zero again, so each round breaks the save one write later
    // than the round before.
    FailingRegistry failing(*hive_, fail_at);
    try {
      after.Save(failing, kHkeyLocalMachine, kAdapterKey);
      // Fewer writes than fail_at means that the refused one was never reached. This is the only
      // way out of the loop, and it leaves the new store saved.
      if (failing.writes() < fail_at) break;  // every write done: none failed
      // The save returned although one of its writes was refused, so the hive now holds the new
      // store. Without putting the old one back, the next round would compare against the wrong
      // state.
      before.Save(*hive_, kHkeyLocalMachine, kAdapterKey);
      continue;
    } catch (const RegistryFailure&) {
      ++refused;
    }
    // The exception alone proves little. The store and the mirror must both read as they did
    // before the save began.
    ProfileStore loaded = Reload();
    ASSERT_EQ(loaded.profiles.size(), 1u) << fail_at;
    EXPECT_EQ(loaded.profiles[0], before.profiles[0]);
    EXPECT_EQ(testing::ReadString(*hive_, kAdapterKey, "ssid"), old_ssid);
  }
  // Guards against a loop that ends early: a save stopping after a few writes would pass every
  // check above without testing much.
  EXPECT_GT(refused, 40) << "the second profile and the mirror were written";
  // The last round saved without a failure, so both new profiles are there.
  EXPECT_EQ(Reload().profiles.size(), 2u);
}

TEST_F(ProfileStoreTest, ANonAdministratorCannotSaveButCanLoad) {
  ProfileStore store;
  store.profiles = {FullProfile("mine")};
  store.Save(*hive_, kHkeyLocalMachine, kAdapterKey);
  // The same data seen by a user without rights: a second view of one hive file.
  const std::string file = ::testing::TempDir() + "/nonadmin-hive.db";
  // The file name is the same in each run, so a hive left by an earlier run must go first.
  std::remove(file.c_str());
  std::string error;
  {
    // The inner block closes this connection before the user's one is opened.
    auto admin = platform::Registry::Open(file, {true, true}, &error);
    ASSERT_NE(admin, nullptr) << error;
    Writer(*admin, kAdapterKey).Str("CardCfgId", kCardCfgId);
    store.Save(*admin, kHkeyLocalMachine, kAdapterKey);
  }
  auto user = platform::Registry::Open(file, {false, false}, &error);
  ASSERT_NE(user, nullptr) << error;
  ProfileStore loaded;
  EXPECT_TRUE(loaded.Load(*user, kHkeyLocalMachine, kAdapterKey));
  // Equal keys show that a user without rights can still read CardCfgId and descramble with it.
  EXPECT_EQ(loaded.profiles[0], store.profiles[0]);
  EXPECT_THROW(loaded.Save(*user, kHkeyLocalMachine, kAdapterKey), RegistryFailure);
  // A refused save must leave the hive readable for the next load.
  EXPECT_EQ(ProfileStore().Load(*user, kHkeyLocalMachine, kAdapterKey), true);
  std::remove(file.c_str());
}

// A full store (24 profiles, 8 groups) whose every name starts with `tag`.
ProfileStore TaggedStore(const std::string& tag) {
  ProfileStore store;
  // 24 profiles and 8 groups make a save of many writes, which gives a kill or a load from outside
  // more points to fall between.
  for (int i = 0; i < 24; ++i) store.profiles.push_back(FullProfile(tag + std::to_string(i)));
  for (int j = 0; j < 8; ++j)
    store.groups.push_back({tag + "G" + std::to_string(j), {tag + "1", tag + "2"}, 2});
  store.currentIndex = 5;
  store.currentName = tag + "5";
  return store;
}

// The same stores as they come back from a load.
bool IsWhole(const ProfileStore& loaded, const ProfileStore& saved) {
  // The tag is part of every profile and group name, so a load that mixes the two stores equals
  // neither of them.
  return loaded.profiles == saved.profiles && loaded.groups == saved.groups &&
         loaded.currentName == saved.currentName;
}

// A hive file that processes share, holding the first of two tagged stores; removed at
// the end.
struct TwoStoresFile {
  // The process id in the path keeps test runs at the same time apart. The hive opened here is
  // closed when the constructor ends, so a test that forks later does not hand an open connection
  // to its child.
  explicit TwoStoresFile(const std::string& name)
      : path(::testing::TempDir() + "/" + name + "-" + std::to_string(getpid()) + ".db") {
    Remove();
    std::string error;
    auto hive = platform::Registry::Open(path, {}, &error);
    EXPECT_NE(hive, nullptr) << error;
    // EXPECT_NE does not stop the constructor, so a failed open has to be caught before the hive
    // is used.
    if (!hive) return;
    Writer(*hive, kAdapterKey).Str("CardCfgId", kCardCfgId);
    stores[0].Save(*hive, kHkeyLocalMachine, kAdapterKey);
  }
  ~TwoStoresFile() { Remove(); }
  void Remove() const {
    // The hive keeps a log and an index file beside it, and these have to go with it.
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  }
  const std::string path;
  const ProfileStore stores[2] = {TaggedStore("A"), TaggedStore("B")};
};

// A process killed (SIGKILL) at whatever point of a save leaves one whole store: the one
// before or its own. The child saves two stores in turn and tells each save's end; the
// parent loads the store from its own connection meanwhile and kills the child after a
// few loads, wherever it is then.
TEST(ProfileStoreFile, AKilledSaveLeavesAWholeStore) {
  const TwoStoresFile shared("killed-save");
  const std::string& file = shared.path;
  const ProfileStore(&stores)[2] = shared.stores;
  std::string error;
  for (int round = 0; round < 6; ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      auto hive = platform::Registry::Open(file, {}, &error);
      // The child must leave through _exit. A normal return would run the destructor of the shared
      // file and delete the hive under the parent, and would carry on with the remaining tests in
      // a second process.
      if (!hive) _exit(10);
      for (int i = 1;; ++i) {
        try {
          // The file starts with stores[0], so the first save writes stores[1] and each later one
          // changes the content again.
          stores[i % 2].Save(*hive, kHkeyLocalMachine, kAdapterKey);
        } catch (const RegistryFailure&) {
          _exit(11);
        }
        if (::write(done[1], "s", 1) != 1) _exit(12);
      }
    }
    ::close(done[1]);
    {
      auto hive = platform::Registry::Open(file, {}, &error);
      ASSERT_NE(hive, nullptr) << error;
      // Later rounds load more often before the kill, so that it lands at other points.
      for (int loads = 0; loads < 2 + round; ++loads) {
        // Round 0 waits for two finished saves and round 5 for seven, with one load after each.
        char c = 0;
        // The read blocks until a save has ended. The parent has closed its own writing end, so a
        // child that stops gives an end of file here instead of a wait without end.
        ASSERT_EQ(::read(done[0], &c, 1), 1) << "the saving child stopped, round " << round;
        // Each load reads one committed state (ProfileStoreFile.ALoadSeesOneCommit).
        ASSERT_TRUE(ProfileStore().Load(*hive, kHkeyLocalMachine, kAdapterKey));
      }
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting also makes sure the child is really gone, with its file locks released, before the
    // hive is opened again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::close(done[0]);
    // Exit codes tell where a child gave up: 10 opening the hive, 11 saving, 12 writing to the
    // pipe.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << WEXITSTATUS(status);

    auto hive = platform::Registry::Open(file, {}, &error);
    ASSERT_NE(hive, nullptr) << error;
    ProfileStore loaded;
    ASSERT_TRUE(loaded.Load(*hive, kHkeyLocalMachine, kAdapterKey));
    // Either store is right, since the kill may fall before or after a commit. What may not appear
    // is a mixture.
    EXPECT_TRUE(IsWhole(loaded, stores[0]) || IsWhole(loaded, stores[1])) << round;
    // The dead writer's lock is gone.
    EXPECT_NO_THROW(stores[round % 2].Save(*hive, kHkeyLocalMachine, kAdapterKey));
  }
}

// A load from another connection reads one committed state while another process saves
// store after store: never part of one and part of the next.
TEST(ProfileStoreFile, ALoadSeesOneCommit) {
  const TwoStoresFile shared("one-commit");
  const std::string& file = shared.path;
  const ProfileStore(&stores)[2] = shared.stores;
  std::string error;
  int saved[2];
  ASSERT_EQ(::pipe(saved), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(saved[0]);
    auto hive = platform::Registry::Open(file, {}, &error);
    if (!hive) _exit(10);
    for (int i = 1;; ++i) {
      stores[i % 2].Save(*hive, kHkeyLocalMachine, kAdapterKey);
      // One byte is sent, after the second save. From then on both stores have been written once
      // and the child keeps alternating while the parent loads.
      if (i == 2 && ::write(saved[1], "s", 1) != 1) _exit(12);
    }
  }
  ::close(saved[1]);
  char c = 0;
  ASSERT_EQ(::read(saved[0], &c, 1), 1);
  // Opened after the fork, so the two processes do not share a connection. It serves all 300
  // loads, which shows that a connection kept open also sees whole stores.
  auto hive = platform::Registry::Open(file, {}, &error);
  ASSERT_NE(hive, nullptr) << error;
  int mixed = 0;
  for (int load = 0; load < 300; ++load) {
    ProfileStore loaded;
    ASSERT_TRUE(loaded.Load(*hive, kHkeyLocalMachine, kAdapterKey));
    // Adds one for a load that equals neither store. Counting instead of stopping lets a failure
    // report how many loads were mixed.
    mixed += !IsWhole(loaded, stores[0]) && !IsWhole(loaded, stores[1]);
  }
  ::kill(child, SIGKILL);
  // The child has to be gone before the shared file is removed at the end of the test, or it could
  // still be saving into it.
  waitpid(child, nullptr, 0);
  ::close(saved[0]);
  EXPECT_EQ(mixed, 0) << "of 300 loads";
}

TEST_F(ProfileStoreTest, LookupsIgnoreLetterCase) {
  ProfileStore store;
  store.profiles = {FullProfile("Home")};
  store.groups = {{"Work", {}, 0}};
  EXPECT_EQ(store.FindProfile("HOME"), 0);
  EXPECT_EQ(store.FindGroup("work"), 0);
  // A name that is not there gives -1, which can't be mistaken for an index.
  EXPECT_EQ(store.FindProfile("Office"), -1);
}

}  // namespace
}  // namespace tovix::profiles
