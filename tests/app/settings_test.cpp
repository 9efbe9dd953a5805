/*
 * Checks how settings are read from and saved to the registry, and how SettingsStore reports
 * changes. The registry tests work on a hive in memory. WriteDword and ReadDword go to the
 * settings key directly, so a load is tested against values the save code did not write, and a
 * save against what is really stored. The store's test needs no registry.
 */
#include "appcore/settings.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/app/registry_fixture.h"

namespace tovix::app {
namespace {

using platform::HKey;
using testing::MemoryHive;

// A failed ASSERT_EQ leaves only this helper, not the test that called it.
void WriteDword(platform::Registry& hive, const char* name, std::uint32_t value) {
  HKey key = platform::kNoKey;
  ASSERT_EQ(hive.CreateKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyAllAccess, &key),
            platform::kErrorSuccess);
  hive.SetDword(key, name, value);
  hive.CloseKey(key);
}

// A missing key, a missing value and a failed read all give nullopt. The key is opened, not
// created, so looking does not change the hive.
std::optional<std::uint32_t> ReadDword(platform::Registry& hive, const char* name) {
  HKey key = platform::kNoKey;
  if (hive.OpenKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyRead, &key) != 0)
    return std::nullopt;
  std::uint32_t value = 0;
  const bool ok = hive.GetDword(key, name, &value) == platform::kErrorSuccess;
  hive.CloseKey(key);
  return ok ? std::optional(value) : std::nullopt;
}

struct ReadCase {
  const char* name;
  std::optional<std::uint32_t> stored;  // nothing: value missing
  // A member pointer, so that one loop can check a different field in each row.
  std::int32_t SettingsSnapshot::*field;
  std::int32_t expected;
};

TEST(AppSettings, ReadRulesOfTheNumbers) {
  using S = SettingsSnapshot;
  // Two rules for numbers out of range: disp_interval_time moves to the nearer limit of 1 to 30,
  // so 45 becomes 30, while AutoProfileCount (1 to 20) and AutoProfileCheckTImer (20 to 180) fall
  // back to their defaults 5 and 60. Taken as signed, 0xFFFFFFFF would be -1 and end at 1 instead
  // of 30.
  const ReadCase cases[] = {
      {"disp_interval_time", 0, &S::disp_interval_time, 1},
      {"disp_interval_time", 45, &S::disp_interval_time, 30},
      {"disp_interval_time", std::nullopt, &S::disp_interval_time, 2},
      {"disp_interval_time", 30, &S::disp_interval_time, 30},
      {"disp_interval_time", 0xFFFFFFFF, &S::disp_interval_time, 30},  // compared unsigned
      {"AutoProfileCount", 0, &S::AutoProfileCount, 5},
      {"AutoProfileCount", 21, &S::AutoProfileCount, 5},
      {"AutoProfileCount", 1, &S::AutoProfileCount, 1},
      {"AutoProfileCount", 20, &S::AutoProfileCount, 20},
      {"AutoProfileCount", 0xFFFFFFFF, &S::AutoProfileCount, 5},
      {"AutoProfileCheckTImer", 19, &S::AutoProfileCheckTImer, 60},
      {"AutoProfileCheckTImer", 181, &S::AutoProfileCheckTImer, 60},
      {"AutoProfileCheckTImer", 20, &S::AutoProfileCheckTImer, 20},
      {"AutoProfileCheckTImer", 180, &S::AutoProfileCheckTImer, 180},
      {"GrpRefreshInterval", 0, &S::GrpRefreshInterval, 0},  // taken as read
      {"GrpDisplaySpan", 7, &S::GrpDisplaySpan, 7},
  };
  for (const auto& c : cases) {
    auto hive = MemoryHive();
    if (c.stored) WriteDword(*hive, c.name, *c.stored);
    const AppSettings s = LoadAppSettings(*hive);
    EXPECT_EQ(s.values.*c.field, c.expected)
        << c.name << " = " << (c.stored ? std::to_string(*c.stored) : "missing");
  }
}

TEST(AppSettings, ReadRulesOfTheSwitches) {
  struct Case {
    const char* name;
    std::uint32_t stored;
    bool SettingsSnapshot::*field;
    bool expected;
  };
  using S = SettingsSnapshot;
  // DataDisplay is on for a value other than 0, such as 7. IpSwitching, AutoProfile and
  // Notifications are on for exactly 1, so a 2 or 3 turns them off.
  const Case cases[] = {
      {"DataDisplay", 0, &S::DataDisplay, false},
      {"DataDisplay", 7, &S::DataDisplay, true},
      {"IpSwitching", 1, &S::IpSwitching, true},
      {"IpSwitching", 2, &S::IpSwitching, false},
      {"11aNeverNortice", 1, &S::NeverNortice11a, true},
      {"AutoProfile", 1, &S::AutoProfile, true},
      {"AutoProfile", 3, &S::AutoProfile, false},
      {"Notifications", 1, &S::Notifications, true},
      {"Notifications", 0, &S::Notifications, false},
      {"Notifications", 2, &S::Notifications, false},
  };
  for (const auto& c : cases) {
    auto hive = MemoryHive();
    WriteDword(*hive, c.name, c.stored);
    EXPECT_EQ(LoadAppSettings(*hive).values.*c.field, c.expected) << c.name << " " << c.stored;
  }
}

TEST(AppSettings, DefaultsWithoutKeyAndForValuesOfAnotherType) {
  auto hive = MemoryHive();
  EXPECT_EQ(LoadAppSettings(*hive).values, SettingsSnapshot{});
  EXPECT_EQ(ReadDword(*hive, "GrpRefreshInterval"), std::nullopt) << "loading creates nothing";

  HKey key = platform::kNoKey;
  hive->CreateKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyAllAccess, &key);
  hive->SetString(key, "disp_interval_time", "9");
  // As a little-endian number these bytes are 7, which is within 1 to 20. Getting the default 5
  // below therefore shows that the type decides, not the contents; the string "9" does the same
  // for disp_interval_time.
  hive->SetBinary(key, "AutoProfileCount", {7, 0, 0, 0});
  hive->CloseKey(key);
  const AppSettings s = LoadAppSettings(*hive);
  EXPECT_EQ(s.values.disp_interval_time, 2);
  EXPECT_EQ(s.values.AutoProfileCount, 5);
  EXPECT_EQ(s.radioEnable, -1);
}

TEST(AppSettings, SaveWritesTheSavedValuesOnly) {
  auto hive = MemoryHive();
  SettingsSnapshot v;
  v.GrpRefreshInterval = 5;
  v.GrpDisplaySpan = 3;
  v.IpSwitching = true;
  v.NeverNortice11a = true;
  v.AutoProfile = true;
  v.Notifications = false;
  // Differs from the default 2, so its absence after the save shows that this value is never
  // written, not that it was skipped as unchanged.
  v.disp_interval_time = 9;
  ASSERT_TRUE(SaveAppSettings(*hive, v));
  EXPECT_EQ(ReadDword(*hive, "GrpRefreshInterval"), 5u);
  EXPECT_EQ(ReadDword(*hive, "GrpDisplaySpan"), 3u);
  EXPECT_EQ(ReadDword(*hive, "IpSwitching"), 1u);
  EXPECT_EQ(ReadDword(*hive, "11aNeverNortice"), 1u);
  EXPECT_EQ(ReadDword(*hive, "AutoProfile"), 1u);
  // A switch that is off is stored as 0, not left out.
  EXPECT_EQ(ReadDword(*hive, "Notifications"), 0u);
  EXPECT_EQ(ReadDword(*hive, "disp_interval_time"), std::nullopt);
  EXPECT_EQ(ReadDword(*hive, "AutoProfileCount"), std::nullopt);
}

TEST(AppSettings, AFailedSaveLeavesTheRegistryAsItWas) {
  auto inner = MemoryHive();
  WriteDword(*inner, "GrpRefreshInterval", 4);
  testing::FailingRegistry hive(*inner);
  // The counter goes 2, 1, 0 over the writes: two pass, the third is refused and leaves it at -1,
  // so writes that undo the first two succeed again. The WriteDword above went to the inner hive
  // and does not count.
  hive.fail_after = 2;  // the third value fails
  SettingsSnapshot v;
  v.GrpRefreshInterval = 9;
  v.GrpDisplaySpan = 9;
  EXPECT_FALSE(SaveAppSettings(hive, v));
  EXPECT_EQ(ReadDword(*inner, "GrpRefreshInterval"), 4u);
  // A value that did not exist before must be gone again, not left behind as 0.
  EXPECT_EQ(ReadDword(*inner, "GrpDisplaySpan"), std::nullopt);
}

TEST(SettingsStore, ReportsWhatChanged) {
  SettingsStore store;
  SettingsSnapshot v = store.Get();
  v.GrpDisplaySpan = 9;
  auto change = store.Set(v);
  // The span is a change too, but neither flag stands for it.
  EXPECT_FALSE(change.poll_period);
  EXPECT_FALSE(change.data_display);
  v.pollPeriod = 500;
  v.DataDisplay = false;
  // The comparison is with the snapshot of the previous Set, not with the defaults.
  change = store.Set(v);
  EXPECT_TRUE(change.poll_period);
  EXPECT_TRUE(change.data_display);
  EXPECT_EQ(store.Get(), v);
}

}  // namespace
}  // namespace tovix::app
