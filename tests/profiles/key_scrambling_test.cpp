#include "profiles/key_scrambling.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/crypto/stored_key.h"
#include "tests/profiles/fixture.h"

namespace tovix::profiles {
namespace {

using testing::kAdapterKey;
using testing::kCardCfgId;

class KeyScramblingTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::Writer(*hive_, kAdapterKey).Str("CardCfgId", kCardCfgId); }
  std::unique_ptr<platform::Registry> hive_ = testing::MemoryHive();
  KeyScrambler scrambler_{*hive_, kAdapterKey};
};

TEST_F(KeyScramblingTest, StoredLengthsFollowTheLengthField) {
  const struct {
    const char* text;
    int bits;
    bool hex;
    std::size_t digits;
  } cases[] = {
      {"0123456789", 40, true, 16},  // 5 bytes fill one block
      {"0123456789ABCDEF0123456789", 104, true, 32},
      {"0123456789ABCDEF0123456789ABCDEF", 128, true, 32},  // whole blocks get no fill
      {"secret", 48, false, 16},
      {"", 40, true, 0},
      {"", 128, false, 0},
  };
  for (const auto& c : cases) {
    const std::string stored = scrambler_.Scramble(c.text, c.bits, c.hex);
    EXPECT_EQ(stored.size(), c.digits) << c.text;
    EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9A-F]*"))) << stored;
  }
}

TEST_F(KeyScramblingTest, DescrambleGivesTheKeyBack) {
  EXPECT_EQ(scrambler_.Descramble(scrambler_.Scramble("0a1b2c3d4e", 40, true), 40, true),
            "0A1B2C3D4E");
  EXPECT_EQ(scrambler_.Descramble(scrambler_.Scramble("abcde", 40, false), 40, false), "abcde");
  EXPECT_EQ(scrambler_.Descramble(scrambler_.Scramble("Pass-Word-13!", 104, false), 104, false),
            "Pass-Word-13!");
  EXPECT_EQ(scrambler_.Descramble("", 40, true), "");
  // A short hex text is taken with zero digits after it.
  EXPECT_EQ(scrambler_.Descramble(scrambler_.Scramble("12", 40, true), 40, true), "1200000000");
}

TEST_F(KeyScramblingTest, SameKeyTextSameStoredTextOnlyUnderTheSameInstallKey) {
  const std::string first = scrambler_.Scramble("0123456789", 40, true);
  EXPECT_EQ(scrambler_.Scramble("0123456789", 40, true), first);
  testing::Writer(*hive_, kAdapterKey).Str("CardCfgId", "11111111-2222-3333-4444-555555555555");
  EXPECT_NE(scrambler_.Scramble("0123456789", 40, true), first);
}

// With no install key the cipher key is a single zero byte, which schedules like the
// all-zero key of the published vectors; blocks are written little-endian.
TEST(KeyScrambling, KnownAnswerWithoutAnInstallKey) {
  auto hive = testing::MemoryHive(/*administrator=*/false);
  KeyScrambler scrambler(*hive, kAdapterKey);
  EXPECT_EQ(scrambler.GetInstallKey(), "");
  EXPECT_EQ(scrambler.Scramble("0000000000", 40, true), "4597F94E78DD9861");
}

TEST(KeyScrambling, CreatesTheInstallKeyOnFirstUse) {
  auto hive = testing::MemoryHive();
  testing::Writer(*hive, kAdapterKey);
  KeyScrambler scrambler(*hive, kAdapterKey);
  const std::string stored = scrambler.Scramble("abcde", 40, false);
  const std::string key = testing::ReadString(*hive, kAdapterKey, "CardCfgId");
  EXPECT_TRUE(std::regex_match(
      key, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << key;
  EXPECT_EQ(scrambler.GetInstallKey(), key);
  EXPECT_EQ(scrambler.Descramble(stored, 40, false), "abcde");
}

TEST(KeyScrambling, WithoutAUuidTheConfiguredFallbackIsStored) {
  auto hive = testing::MemoryHive();
  testing::Writer(*hive, kAdapterKey);
  testing::Writer(*hive, std::string(kFallbackKeyPath))
      .Str(kFallbackKeyValue, "4B2D9E10-73AC-4F58-9A06-D1E5C3B78820");
  KeyScrambler scrambler(*hive, kAdapterKey, [] { return std::optional<std::string>(); });
  EXPECT_EQ(scrambler.GetInstallKey(), "4B2D9E10-73AC-4F58-9A06-D1E5C3B78820");

  // Neither a UUID nor a setting: no key is written, the cipher still works.
  auto bare = testing::MemoryHive();
  testing::Writer(*bare, kAdapterKey);
  KeyScrambler none(*bare, kAdapterKey, [] { return std::optional<std::string>(); });
  EXPECT_EQ(none.GetInstallKey(), "");
  EXPECT_EQ(none.Descramble(none.Scramble("abcde", 40, false), 40, false), "abcde");
}

// Texts that scrambling cannot produce lose the key instead of being misread.
TEST_F(KeyScramblingTest, ForeignStoredTextsGiveAnEmptyKey) {
  const std::string good = scrambler_.Scramble("0123456789", 40, true);
  std::string lower = good;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  const std::string cases[] = {
      good.substr(1),             // odd number of digits
      lower,                      // lower-case digits
      good.substr(0, 14) + "G0",  // foreign character
      good.substr(0, 10),         // not whole blocks
      std::string(242, 'A'),      // longer than any key
      std::string(10'000, '0'),
  };
  for (const auto& stored : cases) EXPECT_EQ(scrambler_.Descramble(stored, 40, true), "") << stored;
  // The longest key there is still comes back.
  const std::string longest(240, '7');
  EXPECT_EQ(scrambler_.Descramble(scrambler_.Scramble(longest, 960, true), 960, true), longest);
}

TEST(KeyScrambling, KeyByteLength) {
  EXPECT_EQ(KeyScrambler::KeyByteLength("", 104), 0);
  EXPECT_EQ(KeyScrambler::KeyByteLength("abc", 104), 13);
}

}  // namespace
}  // namespace tovix::profiles
