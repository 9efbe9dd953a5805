/*
 * Checks how a profile is turned into the text values a driver reads from its adapter key. Each
 * fixture test fills a WlanProfile, mirrors it into an in-memory hive and reads the values back by
 * name. The scrambler works on the same hive and adapter key, so a scrambled value can be decoded
 * again. The last test runs without administrator rights and expects an exception.
 */
#include "profiles/mirror.h"

#include <gtest/gtest.h>

#include "tests/profiles/fixture.h"

namespace tovix::profiles {

using platform::RegKey;
namespace {

using testing::kAdapterKey;

class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Writer(*hive_, kAdapterKey).Str("CardCfgId", testing::kCardCfgId);
  }

  void Mirror(const WlanProfile& p) {
    RegKey key(*hive_);
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(key.Open(platform::kHkeyLocalMachine, kAdapterKey));
    MirrorToAdapter(key, p, scrambler_);
  }
  std::string Value(std::string_view name, bool* found = nullptr) {
    return testing::ReadString(*hive_, kAdapterKey, name, found);
  }

  // Must stay declared before the scrambler, which is built from this hive.
  std::unique_ptr<platform::Registry> hive_ = testing::MemoryHive();
  KeyScrambler scrambler_{*hive_, kAdapterKey};
};

TEST_F(MirrorTest, ConvertsToTheDriversCodes) {
  WlanProfile p;
  p.NetworkName = "Cafe";
  p.PowerManagement = 1;
  p.NetworkConnectionType = 0;
  p.EnableSecurity = 1;
  p.UniqueKey = "0123456789";  // peer-to-peer counts only the shared keys
  p.NetBand = 2;
  p.Enable11g = 1;
  p.EnableRange = 1;
  p.EncryptionAlg = 3;
  p.DefaultKey = 0;
  p.clist = 36;
  Mirror(p);
  const struct {
    const char* name;
    const char* text;
  } want[] = {{"ssid", "Cafe"},        {"sleepMode", "2"},   {"bssType", "2"},
              {"privacyInvoked", "0"}, {"defaultKey", "4"},  {"NetBand", "269"},
              {"EncryptionAlg", "1"},  {"clist", "a5180"},   {"keyLength0", "0"},
              {"uniqKeyLength", "5"},  {"leapEnabled", "0"}, {"shortPreamble", "1"},
              {"AdHocBand", "1"},      {"tpc", "0"},         {"key0", ""}};
  for (const auto& w : want) EXPECT_EQ(Value(w.name), w.text) << w.name;
  // Five key bytes fill one block of eight, which is written as 16 hex digits.
  EXPECT_EQ(Value("uniqKey").size(), 16u);
  // The key counts as text here, five bytes long, so only the first five of its ten characters are
  // kept.
  EXPECT_EQ(scrambler_.Descramble(Value("uniqKey"), 40, false), "01234");
}

TEST_F(MirrorTest, ValuesWithoutADriverCodeKeepWhatTheKeyHeld) {
  testing::Writer(*hive_, kAdapterKey)
      .Str("sleepMode", "9")
      .Str("NetworkAddress", "02-00-00-00-00-01");
  WlanProfile p;
  // 3 has no sleepMode code, so the 9 written above must survive. A cleared EnableMacAddress, in
  // contrast, deletes NetworkAddress.
  p.PowerManagement = 3;
  p.EnableMacAddress = 0;
  Mirror(p);
  EXPECT_EQ(Value("sleepMode"), "9");
  bool found = true;
  Value("NetworkAddress", &found);
  EXPECT_FALSE(found);
  Mirror(p);  // a missing value to delete is not an error

  p.EnableMacAddress = 1;
  p.MacAddress = "02-00-00-00-00-02";
  p.DefaultKey = -1;
  Mirror(p);
  EXPECT_EQ(Value("NetworkAddress"), "02-00-00-00-00-02");
  EXPECT_EQ(Value("defaultKey"), "-2");
}

TEST_F(MirrorTest, InfrastructureCountsTheUniqueKeyAndLeapNeedsAllThreeSwitches) {
  WlanProfile p;
  p.NetworkConnectionType = 1;
  p.EnableSecurity = 1;
  p.UniqueKey = "abcde";
  p.leapEnabled = 1;
  p.DynamicSecurity = 0;
  Mirror(p);
  EXPECT_EQ(Value("privacyInvoked"), "1");
  EXPECT_EQ(Value("leapEnabled"), "0");
  // Nothing else changes between the two calls, so this switch alone turns leapEnabled from 0 to
  // 1.
  p.DynamicSecurity = 1;
  Mirror(p);
  EXPECT_EQ(Value("leapEnabled"), "1");
}

TEST(Mirror, ANonAdministratorGetsTheRegistryFailure) {
  auto hive = testing::MemoryHive(/*administrator=*/false);
  RegKey key(*hive);
  key.Open(platform::kHkeyLocalMachine, kAdapterKey);
  KeyScrambler scrambler(*hive, kAdapterKey);
  EXPECT_THROW(MirrorToAdapter(key, WlanProfile{}, scrambler), RegistryFailure);
}

}  // namespace
}  // namespace tovix::profiles
