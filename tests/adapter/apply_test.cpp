/*
 * Checks the way of a profile to the wireless card. The first tests look at the property list
 * BuildWlanConfig makes and need only a registry in memory. The others run ApplyProfileToDriver,
 * SaveAll, restarts and enabling against a simulated machine built from a JSON description. Where
 * they check which network the card is on, they call Open, then Settle, act, and call Settle again
 * before they read the card's state.
 */
#include "adapter/apply.h"

#include <gtest/gtest.h>

#include "adapter/bss_list.h"
#include "adapter/devices.h"
#include "platform/card/driver_contract.h"
#include "platform/reg_key.h"
#include "platform/user_exception.h"
#include "tests/adapter/machine.h"
#include "tests/profiles/fixture.h"

namespace tovix::adapter::testing {
namespace {

using profiles::WlanProfile;

// "Office" of the default radio world: WEP with a 40-bit hexadecimal key in slot 1.
WlanProfile Office(const std::string& key = "0A1B2C3D4E") {
  // Ten hexadecimal digits make the 40 bits of SharedKey1Length. The parameter lets a test pass a
  // key of the same length that differs in one digit, which is well-formed but wrong for the
  // network.
  WlanProfile p;
  p.ConfigurationName = "Office";
  p.NetworkName = "Office";
  p.NetworkConnectionType = 1;
  p.EnableSecurity = 1;
  p.DefaultKey = 1;
  p.SharedKey1 = key;
  p.SharedKey1Length = 40;
  p.keyType0 = 1;
  p.NetBand = 2;
  return p;
}

class WlanConfigTest : public ::testing::Test {
 protected:
  // Runs after the members below are built, so the hive is there to write to. The scrambler
  // already exists by then, and this value is written after its construction.
  WlanConfigTest() {
    profiles::testing::Writer(*hive, profiles::testing::kAdapterKey)
        .Str("CardCfgId", profiles::testing::kCardCfgId);
  }
  WmiPropertyList Build(const WlanProfile& p) {
    return BuildWlanConfig(p, profiles::testing::kCardCfgId, scrambler);
  }
  // Returns a reference into `list`, so the list must outlive its use. A missing property is
  // reported by name and gives an empty value, which lets the test go on to its other checks.
  static const Variant& Value(const WmiPropertyList& list, std::string_view name) {
    for (const WmiPropertyValue& v : list)
      if (v.name == name) return v.value;
    static const Variant kNone;
    ADD_FAILURE() << name;
    return kNone;
  }
  static std::vector<std::uint8_t> BytesOf(const Variant& v) {
    std::vector<std::uint8_t> bytes;
    // UpperBound is the last index, not the count, hence <=. The elements are fetched as 32-bit
    // numbers and narrowed to bytes.
    for (std::int32_t i = v.LowerBound(); i <= v.UpperBound(); ++i) {
      std::int32_t e = 0;
      v.GetElement(i, &e);
      bytes.push_back(static_cast<std::uint8_t>(e));
    }
    return bytes;
  }

  // Must stay before `scrambler`: members are built in the order they are declared, and the
  // scrambler's initializer dereferences the hive.
  std::unique_ptr<platform::Registry> hive = profiles::testing::MemoryHive();
  profiles::KeyScrambler scrambler{*hive, profiles::testing::kAdapterKey};
};

// Compares the whole list at once, so a property that is missing, added or moved fails. The next
// test relies on this order too when it takes cardCfgId by its index 1.
TEST_F(WlanConfigTest, TwentyNinePropertiesInTheDriversOrder) {
  std::vector<std::string> names;
  for (const WmiPropertyValue& v : Build(Office())) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"version",
                                             "cardCfgId",
                                             "ssid",
                                             "ssidLen",
                                             "bssType",
                                             "powerMode",
                                             "bEnableSecurity",
                                             "defaultKeyIndex",
                                             "key0",
                                             "key1",
                                             "key2",
                                             "key3",
                                             "uniqueKey",
                                             "key0Length",
                                             "key1Length",
                                             "key2Length",
                                             "key3Length",
                                             "uniqueKeyLength",
                                             "bLeapEnabled",
                                             "leapUserName",
                                             "leapUserNameLen",
                                             "leapUserPasswd",
                                             "leapUserPasswdLen",
                                             "scanType",
                                             "xmitPower",
                                             "bEnableQoS",
                                             "adhocBand",
                                             "netBand",
                                             "shortPreamble"}));
}

TEST_F(WlanConfigTest, TextsAndKeysAsBytesOfTheirWidths) {
  WlanProfile p = Office();
  p.SharedKey2Length = 104;  // an empty key whatever its length
  p.leapUserName = "alice";
  p.leapUserPasswd = "secret";
  // Lengths in a profile are in bits: 6 characters * 8 = 48. The driver's length properties
  // checked below are in bytes, 6 for this password.
  p.leapUserPasswdLength = 48;
  const WmiPropertyList list = Build(p);
  EXPECT_EQ(Value(list, "version"), Variant::I4(2));
  // The id has 36 characters and goes to the driver with a closing zero, 37 bytes in all.
  std::vector<std::uint8_t> cfg(profiles::testing::kCardCfgId, profiles::testing::kCardCfgId + 36);
  cfg.push_back(0);
  EXPECT_EQ(BytesOf(Value(list, "cardCfgId")), cfg);
  std::vector<std::uint8_t> ssid = {'O', 'f', 'f', 'i', 'c', 'e'};
  // The field is 32 bytes wide whatever the name's length; ssidLen tells how many of them count,
  // here 6.
  ssid.resize(32, 0);
  EXPECT_EQ(BytesOf(Value(list, "ssid")), ssid);
  EXPECT_EQ(Value(list, "ssidLen"), Variant::I4(6));
  // Blowfish under the install key of the hive, words little-endian (worked out with
  // another implementation): 0A 1B 2C 3D 4E 00 00 00 and "secret" 00 00.
  std::vector<std::uint8_t> key0 = {0xD1, 0x6A, 0xD2, 0x2B, 0x9B, 0xF3, 0xE0, 0xE8};
  // Only the first 8 bytes are cipher text. The rest of the 16-byte field stays zero and is not
  // enciphered.
  key0.resize(16, 0);
  EXPECT_EQ(BytesOf(Value(list, "key0")), key0);
  // Counts the bytes of the key itself, 40 / 8 = 5, not the 8 bytes of the enciphered block.
  EXPECT_EQ(Value(list, "key0Length"), Variant::I4(5));
  // An empty key stays all zeros instead of being enciphered, and its length becomes 0 although
  // the profile says 104.
  EXPECT_EQ(BytesOf(Value(list, "key1")), std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(Value(list, "key1Length"), Variant::I4(0));
  EXPECT_EQ(BytesOf(Value(list, "leapUserName")).size(), 64u);
  EXPECT_EQ(Value(list, "leapUserNameLen"), Variant::I4(5));
  std::vector<std::uint8_t> password = {0x6D, 0x68, 0xCA, 0x99, 0x71, 0xC8, 0xC7, 0x81};
  password.resize(64, 0);
  EXPECT_EQ(BytesOf(Value(list, "leapUserPasswd")), password);
  EXPECT_EQ(Value(list, "leapUserPasswdLen"), Variant::I4(6));
  // Without an install id the property keeps its full width of 37 bytes, all zero.
  EXPECT_EQ(BytesOf(BuildWlanConfig(p, "", scrambler)[1].value), std::vector<std::uint8_t>(37, 0));
}

// Each case starts from a fresh Office profile, changes it and checks a single property, so cases
// cannot affect one another. Several show what a value outside the known ones becomes: connection
// type 7, tpc 5, AdHocBand 4 and NetBand 9 all give 0.
TEST_F(WlanConfigTest, ValueRules) {
  const struct {
    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no std::function.
    void (*edit)(WlanProfile&);
    const char* property;
    Variant expected;
  } cases[] = {
      {[](WlanProfile& p) { p.NetworkConnectionType = 0; }, "bssType", Variant::I4(2)},
      {[](WlanProfile& p) { p.NetworkConnectionType = 1; }, "bssType", Variant::I4(1)},
      {[](WlanProfile& p) { p.NetworkConnectionType = 7; }, "bssType", Variant::I4(0)},
      {[](WlanProfile& p) { p.PowerManagement = 1; }, "powerMode", Variant::I4(2)},
      {[](WlanProfile& p) { p.PowerManagement = 2; }, "powerMode", Variant::I4(1)},
      {[](WlanProfile& p) { p.PowerManagement = 3; }, "powerMode", Variant::I4(0)},
      {[](WlanProfile& p) {
         // Security switched off wins over the chosen slot. With security on, slot 3 gives index
         // 2, as a later case shows; here the index is 0.
         p.EnableSecurity = 0;
         p.DefaultKey = 3;
       },
       "defaultKeyIndex", Variant::I4(0)},
      {[](WlanProfile& p) { p.DefaultKey = 0; }, "defaultKeyIndex", Variant::I4(4)},
      {[](WlanProfile& p) { p.DefaultKey = 3; }, "defaultKeyIndex", Variant::I4(2)},
      {[](WlanProfile& p) {
         // LEAP is reported as off as long as security is off, even if the profile asks for it.
         // The next case has security on, from Office, and gives 1.
         p.EnableSecurity = 0;
         p.leapEnabled = 1;
       },
       "bLeapEnabled", Variant::Bool(0)},
      {[](WlanProfile& p) { p.leapEnabled = 1; }, "bLeapEnabled", Variant::Bool(1)},
      {[](WlanProfile& p) { p.EnableSecurity = 1; }, "bEnableSecurity", Variant::Bool(1)},
      {[](WlanProfile& p) { p.scanType = 1; }, "scanType", Variant::I4(1)},
      {[](WlanProfile& p) { p.scanType = 0; }, "scanType", Variant::I4(2)},
      {[](WlanProfile& p) { p.tpc = 4; }, "xmitPower", Variant::I4(4)},
      {[](WlanProfile& p) { p.tpc = 5; }, "xmitPower", Variant::I4(0)},
      {[](WlanProfile& p) { p.QoS = 1; }, "bEnableQoS", Variant::Bool(1)},
      {[](WlanProfile& p) { p.AdHocBand = 3; }, "adhocBand", Variant::I4(3)},
      {[](WlanProfile& p) { p.AdHocBand = 4; }, "adhocBand", Variant::I4(0)},
      {[](WlanProfile& p) {
         // Band, 802.11g and range end up in one number, so the three are set together and checked
         // as a whole.
         p.NetBand = 2;
         p.Enable11g = 1;
         p.EnableRange = 1;
       },
       "netBand", Variant::I4(0x10D)},
      {[](WlanProfile& p) {
         p.NetBand = 1;
         p.EnableTurbo = 1;
       },
       "netBand", Variant::I4(3)},
      {[](WlanProfile& p) { p.NetBand = 0; }, "netBand", Variant::I4(4)},
      {[](WlanProfile& p) { p.NetBand = 9; }, "netBand", Variant::I4(0)},
      {[](WlanProfile& p) { p.Preamble = 0; }, "shortPreamble", Variant::I4(0)},
  };
  for (const auto& c : cases) {
    WlanProfile p = Office();
    c.edit(p);
    // The temporary list lives until the comparison is done, so the reference that Value returns
    // into it stays valid.
    EXPECT_EQ(Value(Build(p), c.property), c.expected) << c.property;
  }
}

TEST(ApplyProfile, TheCardJoinsTheNetworkWithTheRightKeyOnlyOnEveryWmiClass) {
  // Each version gets a machine of its own, so nothing carries over from one to the next.
  // SCOPED_TRACE adds the version to a failure message, which would otherwise not tell them apart.
  for (const char* version : {"xp", "2000", "98se", "me"}) {
    SCOPED_TRACE(version);
    AdapterMachine m(ForVersion(version));
    m.Open();
    m.Settle();
    // Makes sure of the starting point: without it, finding "Office" later would not prove that
    // the profile moved the card.
    ASSERT_EQ(m.card().State().ssid, "OpenAir");
    EXPECT_EQ(ApplyProfileToDriver(*m.list, Office()), 1);
    m.Settle();
    EXPECT_TRUE(m.card().State().associated);
    EXPECT_EQ(m.card().State().ssid, "Office");
    EXPECT_EQ(m.Poll().encryptionAlg, static_cast<std::int32_t>(card::kEncryptionWep));

    EXPECT_EQ(ApplyProfileToDriver(*m.list, Office("0A1B2C3D4F")), 1);  // the write itself works
    m.Settle();
    // The key differs only in its last digit, E against F. The result 1 above therefore means that
    // the driver took the values, not that the card joined; only the card's state shows that.
    EXPECT_NE(m.card().State().ssid, "Office");
  }
}

// "Home-WPA2" and "Corp-Secure" of the example machine with a card of today.
WlanProfile HomeWpa2(const std::string& passphrase) {
  WlanProfile p;
  p.ConfigurationName = p.NetworkName = "Home-WPA2";
  p.SecuritySuite = card::kProfileWpa2Personal;
  p.Passphrase = passphrase;
  // In bits like the other lengths: the 21 characters of "correct horse battery" give 168.
  p.PassphraseLength = static_cast<std::int32_t>(passphrase.size() * 8);
  return p;
}

WlanProfile CorpSecure(const std::string& domain) {
  WlanProfile p;
  p.ConfigurationName = p.NetworkName = "Corp-Secure";
  p.SecuritySuite = card::kProfileWpa2Enterprise;
  p.EapIdentity = "alice";
  p.EapPassword = "wonderland";
  // "wonderland" has 10 characters, so 80 bits. This length is fixed and has to follow if the
  // password is changed.
  p.EapPasswordLength = 80;
  p.EapServerDomain = domain;
  return p;
}

TEST(ApplyProfile, TodaysSecurityReachesACardOfTodayByWmiAndByTheMirror) {
  AdapterMachine m(ExampleJson("modern"));
  m.Open();
  m.Settle();
  EXPECT_EQ(ReadCardAbilities(*m.context, m.sheet.get()).suites, 0xFFu);
  // Gives the network's name only while the card is associated, so a name left over from an
  // earlier join cannot pass for a new one.
  const auto joined = [&] { return m.card().State().associated ? m.card().State().ssid : ""; };

  EXPECT_EQ(ApplyProfileToDriver(*m.list, HomeWpa2("correct horse battery")), 1);
  m.Settle();
  EXPECT_EQ(joined(), "Home-WPA2");
  // One letter is wrong. The profile is still taken, with result 1, but the card ends up on no
  // network.
  EXPECT_EQ(ApplyProfileToDriver(*m.list, HomeWpa2("correct horse batterz")), 1);
  m.Settle();
  EXPECT_EQ(joined(), "");
  EXPECT_EQ(ApplyProfileToDriver(*m.list, CorpSecure("corp.example")), 1);
  m.Settle();
  EXPECT_EQ(joined(), "Corp-Secure");
  // Identity and password are the same as before. Only the expected server domain differs, and
  // that alone must keep the card from joining.
  EXPECT_EQ(ApplyProfileToDriver(*m.list, CorpSecure("evil.example")), 1);
  m.Settle();
  EXPECT_EQ(joined(), "");

  // Saved and restarted: the driver takes the mirrored parameters, secrets descrambled.
  auto& store = m.list->records[0]->store;
  store.profiles = {HomeWpa2("correct horse battery")};
  store.currentIndex = 0;
  // With false the profile only goes to the registry. The card takes it at the restart below,
  // which is the path this part checks.
  m.list->SaveAll(false);
  // The passphrase must not stand in the driver's key in plain text. The join after the restart
  // then shows that the driver can still recover it.
  EXPECT_NE(
      profiles::testing::ReadString(m.system().registry, m.card().DriverKeyPath(), "wpaPassphrase"),
      "correct horse battery");
  RestartSupportedAdapters(m.system().devices, m.facts);
  m.Settle();
  EXPECT_EQ(joined(), "Home-WPA2");
  // Back to an open profile: nothing of WPA2 is left behind in the driver.
  store.profiles = {WlanProfile{}};
  store.profiles[0].ConfigurationName = store.profiles[0].NetworkName = "OpenAir";
  m.list->SaveAll(false);
  // An open profile has to clear the value as well. If the old suite stayed behind, the restarted
  // driver would still find WPA2 settings next to an open network.
  EXPECT_EQ(
      profiles::testing::ReadString(m.system().registry, m.card().DriverKeyPath(), "wpaSuite"), "");
  RestartSupportedAdapters(m.system().devices, m.facts);
  m.Settle();
  EXPECT_EQ(joined(), "OpenAir");
}

TEST(ApplyProfile, TheOriginalCardSaysWhatItAlwaysCouldAndRefusesTodaysSecurity) {
  AdapterMachine m(DefaultJson());
  m.Open();
  m.Settle();
  EXPECT_EQ(ReadCardAbilities(*m.context, m.sheet.get()), card::kOriginalAbilities);
  // Without a property sheet to ask, the answer is the same set of abilities as for this card.
  EXPECT_EQ(ReadCardAbilities(*m.context, nullptr), card::kOriginalAbilities);
  // Here 0 is a refusal: the suite is not among the card's abilities. Compare the wrong passphrase
  // above, which gives 1.
  EXPECT_EQ(ApplyProfileToDriver(*m.list, HomeWpa2("correct horse battery")), 0);
}

TEST(ApplyProfile, OnlyTheCurrentAdapterTakesTheProfileUnderItsOwnInstallKey) {
  AdapterMachine m(ExampleJson("two-cards"));
  m.Open();
  m.Settle();
  // The preferred name decides which adapter is the current one. Records and cards have the same
  // order here, so this is index 1 in both.
  m.list->preferredName = "Wireless LAN Card a/b #2";  // a 5 GHz board
  WlanProfile office5 = Office("office5secret");
  office5.NetworkName = "Office5";
  // 13 characters * 8 = 104 bits. keyType0 is 0 because this key is text, where Office has 1 for
  // hexadecimal digits.
  office5.SharedKey1Length = 104;
  office5.keyType0 = 0;
  EXPECT_EQ(ApplyProfileToDriver(*m.list, office5), 1);
  m.Settle();
  EXPECT_EQ(m.card(1).State().ssid, "Office5");
  // The first card must not move: the profile is meant for the current adapter alone.
  EXPECT_EQ(m.card(0).State().ssid, "OpenAir");
  // The driver got the install key the keys were enciphered under: this adapter's own.
  Variant written;
  CimType type = 0;
  ASSERT_TRUE(ReadInstanceProperty(*m.sheet, kWlanConfigClass, "Wireless LAN Card a/b #2",
                                   "cardCfgId", &type, &written));
  std::string id;
  for (std::int32_t i = written.LowerBound(); i <= written.UpperBound(); ++i) {
    std::int32_t c = 0;
    written.GetElement(i, &c);
    // Skips the closing zero, so that the id can be compared with the registry string, which has
    // none.
    if (c != 0) id.push_back(static_cast<char>(c));
  }
  const auto install_key = [&](std::size_t record) {
    return profiles::testing::ReadString(m.system().registry, m.list->records[record]->driverKey,
                                         "CardCfgId");
  };
  // Checked before the comparison, because two empty strings would be equal too and prove nothing.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id, install_key(1));
  EXPECT_NE(id, install_key(0));

  // SaveAll applies only the current adapter's own profile.
  for (auto& record : m.list->records) {
    // Both adapters first get Office with a wrong key; the second is then turned into an open
    // network. If SaveAll applied the first one's profile as well, card 0 would be told to leave
    // OpenAir.
    record->store.profiles = {Office("0A1B2C3D4F")};
    record->store.currentIndex = 0;
  }
  m.list->records[1]->store.profiles[0].NetworkName = "OpenAir5";
  m.list->records[1]->store.profiles[0].EnableSecurity = 0;
  m.list->SaveAll(true);
  m.Settle();
  EXPECT_EQ(m.card(1).State().ssid, "OpenAir5");
  EXPECT_EQ(m.card(0).State().ssid, "OpenAir");
}

TEST(ApplyProfile, WithoutTheAdapterNothingIsAppliedAndWithoutWmiTheRegistryMustDo) {
  AdapterMachine m(DefaultJson());
  m.Open();
  // No adapter of this machine has that name, so there is no current one and the result is 0.
  m.list->preferredName = "Another card";
  EXPECT_EQ(ApplyProfileToDriver(*m.list, Office()), 0);

  AdapterMachine nt4(ForVersion("nt4"));
  nt4.Open();
  // The result is 1 here too, although no WMI write took place. A caller cannot tell from it
  // whether the card has the values already or takes them from the registry later.
  EXPECT_EQ(ApplyProfileToDriver(*nt4.list, Office()), 1);
}

TEST(ApplyProfile, SaveAllWritesEveryStoreAndAppliesAtOnceOnlyWhenAsked) {
  AdapterMachine m(DefaultJson());
  m.Open();
  m.Settle();
  profiles::ProfileStore& store = m.list->records[0]->store;
  store.profiles.push_back(Office());
  // Index 1 is the profile just added; the store came with one, as the count of 2 after reloading
  // confirms.
  store.currentIndex = 1;
  store.currentName = "Office";
  m.list->SaveAll(false);
  m.Settle();
  EXPECT_EQ(m.card().State().ssid, "OpenAir");  // takes the mirrored values at its next start
  m.list->SaveAll(true);
  m.Settle();
  EXPECT_EQ(m.card().State().ssid, "Office");
  // A fresh store reads everything back from the registry, so the checks cannot be met by what is
  // still in memory. What was saved as currentName comes back as selectedName.
  profiles::ProfileStore reloaded;
  reloaded.Load(m.system().registry, platform::kHkeyLocalMachine, m.list->records[0]->driverKey);
  EXPECT_EQ(reloaded.selectedName, "Office");
  EXPECT_EQ(reloaded.profiles.size(), 2u);
  EXPECT_EQ(reloaded.profiles[1].SharedKey1, "0A1B2C3D4E");
}

TEST(ApplyProfile, AFailedSaveLeavesEveryStoreAsItWas) {
  AdapterMachine m(ExampleJson("two-cards"));
  m.Open();
  // Both stores are changed, so that the first has something new to write before the second one
  // fails.
  for (auto& record : m.list->records) record->store.currentName = "Renamed";
  // Registry key names are limited to 255 characters, so 300 make the second store fail while the
  // first has a valid key.
  m.list->records[1]->driverKey += "\\" + std::string(300, 'x');  // a key name too long to create
  EXPECT_THROW(m.list->SaveAll(false), profiles::RegistryFailure);
  profiles::ProfileStore first;
  first.Load(m.system().registry, platform::kHkeyLocalMachine, m.list->records[0]->driverKey);
  // The old name shows that nothing of the first store's save remained after the second one
  // failed: the stores are saved all together or not at all.
  EXPECT_EQ(first.selectedName, "Default");

  AdapterMachine restricted(ExampleJson("non-admin"));
  restricted.Open();
  // On this machine the save fails without any change to a key name, and it must end in the same
  // exception.
  EXPECT_THROW(restricted.list->SaveAll(false), profiles::RegistryFailure);
}

TEST(DeviceState, EnablingAndDisablingTheAdapter) {
  AdapterMachine m(DefaultJson());
  m.Open();
  std::vector<int> fatal;
  // Collects the codes instead of showing them, so the test can tell a plain false from one that
  // was also reported.
  const FatalErrorReporter report = [&](int code) { fatal.push_back(code); };
  platform::DeviceManager& devices = m.system().devices;
  EXPECT_TRUE(IsDriverLoaded(devices, "VOVUZ50"));

  EXPECT_TRUE(SetAdapterEnabled(devices, "VOVUZ50", false, report));
  EXPECT_FALSE(m.card().running());
  EXPECT_TRUE(IsAdapterDisabled(devices, "VOVUZ50"));
  EXPECT_FALSE(IsDriverLoaded(devices, "VOVUZ50"));
  // Disabling twice gives false and reports nothing, as the empty list below shows. Enabling twice
  // also gives false but does report kFatalEnableFailed.
  EXPECT_FALSE(SetAdapterEnabled(devices, "VOVUZ50", false, report));  // already disabled
  EXPECT_TRUE(fatal.empty());

  EXPECT_TRUE(SetAdapterEnabled(devices, "VOVUZ50", true, report));
  EXPECT_TRUE(m.card().running());
  EXPECT_FALSE(SetAdapterEnabled(devices, "VOVUZ50", true, report));  // already enabled
  EXPECT_EQ(fatal, std::vector<int>{kFatalEnableFailed});

  EXPECT_FALSE(SetAdapterEnabled(devices, "NOSUCH", true, report));
  EXPECT_FALSE(IsDriverLoaded(devices, "NOSUCH"));
  // Still the one code from before: an unknown service gives false without a report.
  EXPECT_EQ(fatal.size(), 1u);
}

TEST(DeviceState, AHardwareDisabledAdapterCannotBeEnabled) {
  nlohmann::json description = DefaultJson();
  description["adapters"][0]["state"] = "hardware_disabled";
  AdapterMachine m(description);
  int fatal = 0;
  // False together with one report, as for an adapter that is already enabled, since the request
  // could not be carried out.
  EXPECT_FALSE(SetAdapterEnabled(m.system().devices, "VOVUZ50", true, [&](int) { ++fatal; }));
  EXPECT_EQ(fatal, 1);
}

TEST(DeviceState, ARestartMakesTheCardTakeItsRegistryParameters) {
  for (const char* version : {"98", "98se", "2000"}) {
    SCOPED_TRACE(version);
    AdapterMachine m(ForVersion(version));
    m.Open();
    m.Settle();
    ASSERT_EQ(m.card().State().ssid, "OpenAir");
    platform::RegKey key(m.system().registry);
    ASSERT_TRUE(key.Open(platform::kHkeyLocalMachine, m.card().DriverKeyPath()));
    // Written straight into the driver's key, past profiles and WMI, so only the restart can bring
    // the new name to the card.
    ASSERT_TRUE(key.WriteString("ssid", "OpenAir5"));
    RestartSupportedAdapters(m.system().devices, m.facts);
    m.Settle();
    EXPECT_EQ(m.card().State().ssid, "OpenAir5");
  }
}

// A device manager that cannot open any device set.
class NoDevices final : public platform::DeviceManager {
 public:
  // This first step fails, and `devices` is left unset. The other methods answer with an error as
  // well, except for the release of a set, which reports success.
  platform::WinError GetClassDevs(const platform::Guid*, std::uint32_t,
                                  platform::DeviceSet*) override {
    return platform::kErrorAccessDenied;
  }
  platform::WinError EnumDeviceInfo(platform::DeviceSet, std::uint32_t,
                                    platform::DeviceInfoData*) override {
    return platform::kErrorNoMoreItems;
  }
  platform::WinError DestroyDeviceInfoList(platform::DeviceSet) override { return 0; }
  platform::WinError GetDeviceInstanceId(platform::DeviceSet, const platform::DeviceInfoData&,
                                         std::string*) override {
    return platform::kErrorInvalidData;
  }
  platform::WinError GetDeviceRegistryProperty(platform::DeviceSet, const platform::DeviceInfoData&,
                                               std::uint32_t, platform::RegType*, std::uint8_t*,
                                               std::uint32_t, std::uint32_t*) override {
    return platform::kErrorInvalidData;
  }
  platform::WinError ChangeState(platform::DeviceSet, const platform::DeviceInfoData&,
                                 std::uint32_t, std::uint32_t, std::uint32_t) override {
    return platform::kErrorAccessDenied;
  }
  platform::ConfigRet GetDevNodeStatus(platform::DevInst, std::uint32_t*, std::uint32_t*) override {
    return platform::kCrNoSuchDevNode;
  }
  platform::ConfigRet GetDeviceId(platform::DevInst, std::string*, std::uint32_t) override {
    return platform::kCrNoSuchDevNode;
  }
};

TEST(DeviceState, ARestartWithoutAnyDeviceAbandonsTheOperation) {
  NoDevices devices;
  // The same failure is met in two ways: a restart gives up with an exception, while enabling and
  // the question whether a driver is loaded answer false.
  EXPECT_THROW(RestartSupportedAdapters(devices, PlatformFacts{}), platform::UserException);
  EXPECT_FALSE(SetAdapterEnabled(devices, "VOVUZ50", true, {}));
  EXPECT_FALSE(IsDriverLoaded(devices, "VOVUZ50"));
}

}  // namespace
}  // namespace tovix::adapter::testing
