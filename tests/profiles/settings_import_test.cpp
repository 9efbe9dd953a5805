#include "profiles/settings_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "profiles/settings_export.h"
#include "tests/profiles/fixture.h"
#include "tests/profiles/settings_fixture.h"

namespace tovix::profiles {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ReadFile;

// The main sheet's side as the program does it: reload and save the stores, save the
// two settings; the rest is noted.
class RecordingHost : public ImportHost {
 public:
  explicit RecordingHost(platform::Registry& hive) : hive_(hive) {}
  void SwitchRadio(bool on) override { calls.push_back(on ? "RadioOn" : "RadioOff"); }
  void ReloadAndSaveStores() override {
    calls.push_back("ReloadAndSave");
    ProfileStore store;
    store.Load(hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
    store.Save(hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  }
  void ApplySettings(std::uint32_t ip_switching, std::uint32_t auto_profile,
                     std::optional<std::uint32_t> notifications) override {
    calls.push_back("Settings " + std::to_string(ip_switching) + " " +
                    std::to_string(auto_profile) +
                    (notifications ? " notifications " + std::to_string(*notifications) : ""));
    platform::HKey key = platform::kNoKey;
    hive_.CreateKey(kHkeyCurrentUser, kSettingsKeyPath, platform::kKeyAllAccess, &key);
    hive_.SetDword(key, "IpSwitching", ip_switching);
    hive_.SetDword(key, "AutoProfile", auto_profile);
    hive_.CloseKey(key);
  }
  void RearmGroupWatch() override { calls.push_back("GroupWatch"); }

  std::vector<std::string> calls;

 private:
  platform::Registry& hive_;
};

class SettingsImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/tovix-import-test-XXXXXX";
    dir_ = mkdtemp(templ);
    testing::WriteSampleSettings(*hive_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Export(const std::string& name) {
    const std::string file = dir_ + "/" + name;
    EXPECT_TRUE(
        ExportSettings(*hive_, file, [] { return std::vector<std::string>{testing::kInstance}; }));
    return file;
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string file = dir_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  ImportResult Import(const std::string& file) { return ImportSettings(*hive_, file, host_); }
  // Everything the import could touch.
  std::string Dump() {
    std::string out;
    ExportKey(*hive_, kHkeyLocalMachine, "HKEY_LOCAL_MACHINE", "SYSTEM", out);
    ExportKey(*hive_, kHkeyCurrentUser, "HKEY_CURRENT_USER", "SOFTWARE", out);
    return out;
  }
  std::uint32_t DriverRadioEnable() {
    platform::HKey key = platform::kNoKey;
    std::uint32_t value = 99;
    hive_->OpenKey(kHkeyLocalMachine, testing::SampleAdapterKey(), platform::kKeyRead, &key);
    hive_->GetDword(key, "radioEnable", &value);
    hive_->CloseKey(key);
    return value;
  }

  std::unique_ptr<platform::Registry> hive_ = testing::MemoryHive();
  RecordingHost host_{*hive_};
  std::string dir_;
};

TEST_F(SettingsImportTest, ExportChangeImportExportGivesTheFirstFileBack) {
  const std::string first = Export("first.reg");
  ProfileStore changed;
  changed.Load(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  changed.profiles.pop_back();
  changed.profiles[0].NetworkName = "elsewhere";
  changed.groups.clear();
  changed.Save(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  host_.ApplySettings(0, 0, std::nullopt);
  host_.calls.clear();
  ASSERT_NE(ReadFile(Export("changed.reg")), ReadFile(first));

  ASSERT_EQ(Import(first), ImportResult::kDone);
  EXPECT_THAT(host_.calls, ElementsAre("RadioOn", "ReloadAndSave", "Settings 1 1", "GroupWatch"));
  EXPECT_EQ(ReadFile(Export("again.reg")), ReadFile(first));
}

TEST_F(SettingsImportTest, TodaysSecurityTravelsThroughTheFileWithItsSecretsScrambled) {
  ProfileStore store;
  store.Load(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  WlanProfile& p = store.profiles[0];
  p.SecuritySuite = 3;
  p.Passphrase = "espresso-doppio";
  p.PassphraseLength = 15 * 8;
  store.Save(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  const std::string file = Export("today.reg");
  EXPECT_NE(ReadFile(file).find("\"SecuritySuite\"=dword:00000003"), std::string::npos);
  EXPECT_EQ(ReadFile(file).find("espresso"), std::string::npos);

  ProfileStore changed = store;
  changed.profiles[0].Passphrase = "something else";
  changed.Save(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  ASSERT_EQ(Import(file), ImportResult::kDone);
  ProfileStore loaded;
  loaded.Load(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  EXPECT_EQ(loaded.profiles[0].SecuritySuite, 3);
  EXPECT_EQ(loaded.profiles[0].Passphrase, "espresso-doppio");
}

TEST_F(SettingsImportTest, SettingsValuesAndTheRadio) {
  const std::string exported = ReadFile(Export("store.reg"));
  const std::string store = exported.substr(exported.find("\r\n\r\n") + 4);
  const std::string file = Write("in.reg",
                                 "[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\]\n"
                                 "\"IpSwitching\"=dword:0000000A\n"
                                 "\"IpSwitching\"=\"7\"\n"  // a quoted value changes nothing
                                 "\"autoprofile\"=dword:1\n"
                                 "\"radioEnable\"=dword:00000000\n"
                                 "\"Notifications\"=dword:00000002\n"
                                 "\"Other\"=hex:01,02,\\\n"
                                 "  03\n"
                                 "\n" +
                                     store);
  ASSERT_EQ(Import(file), ImportResult::kDone);
  EXPECT_THAT(host_.calls, ElementsAre("RadioOff", "ReloadAndSave", "Settings 10 1 notifications 2",
                                          "GroupWatch"));
  EXPECT_EQ(DriverRadioEnable(), 0u);
}

TEST_F(SettingsImportTest, SettingsAloneTouchNoStoreAndNoRadio) {
  const std::string file = Write("in.reg",
                                 "[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\]\r\n"
                                 "\"IpSwitching\"=dword:00000001\r\n\r\n");
  ASSERT_EQ(Import(file), ImportResult::kDone);
  EXPECT_THAT(host_.calls, ElementsAre("ReloadAndSave", "Settings 1 0", "GroupWatch"));
}

TEST_F(SettingsImportTest, FilesThatCannotBeOpened) {
  EXPECT_EQ(Import(dir_ + "/missing.reg"), ImportResult::kCannotOpen);
  EXPECT_EQ(Import(dir_), ImportResult::kCannotOpen);
  EXPECT_THAT(host_.calls, IsEmpty());
}

// Whatever is wrong, nothing is written and the host hears nothing.
TEST_F(SettingsImportTest, HostileFilesChangeNothing) {
  const std::string good = ReadFile(Export("good.reg"));
  const std::size_t store_at = good.find("[HKEY_LOCAL_MACHINE");
  const std::string settings = good.substr(0, store_at);
  const std::string machine = "[HKEY_LOCAL_MACHINE\\";
  const std::string class_key = machine + std::string(kNetClassKeyPath) + "\\";
  std::string garbage(4096, '\0');
  std::mt19937 random(7);
  for (char& c : garbage) c = static_cast<char>(random());
  std::string garbage_no_zero = garbage;
  for (char& c : garbage_no_zero) c = c == '\0' ? 'z' : c;
  const std::string block = "\"x\"=dword:00000001\r\n\r\n";

  struct Case {
    const char* what;
    std::string text;
    ImportResult result;
  } cases[] = {
      {"first line not the Settings header", "REGEDIT4\r\n\r\n" + good, ImportResult::kFormatError},
      {"empty file", "", ImportResult::kFormatError},
      {"a service key", good + machine + "SYSTEM\\CurrentControlSet\\Services\\Tcpip]\r\n" + block,
       ImportResult::kKeyRefused},
      {"a software key", good + machine + "SOFTWARE\\Run]\r\n" + block, ImportResult::kKeyRefused},
      {"another user key", good + "[HKEY_CURRENT_USER\\Software\\Run]\r\n" + block,
       ImportResult::kKeyRefused},
      {"the adapter key itself", good + class_key + "0001]\r\n" + block, ImportResult::kKeyRefused},
      {"beside the store", good + class_key + "0001\\CustomParams]\r\n" + block,
       ImportResult::kKeyRefused},
      {"a key whose name extends the store's",
       good + class_key + "0001\\CustomParams\\ConfigurationsXY]\r\n" + block,
       ImportResult::kKeyRefused},
      {"an odd instance", good + class_key + "..\\CustomParams\\Configurations]\r\n" + block,
       ImportResult::kKeyRefused},
      {"an empty component",
       good + class_key + "0001\\CustomParams\\Configurations\\\\Cfg9]\r\n" + block,
       ImportResult::kKeyRefused},
      {"a store subkey before its store",
       settings + class_key + "0001\\CustomParams\\Configurations\\Cfg9]\r\n" + block,
       ImportResult::kFormatError},
      {"a missing adapter after a good store",
       good + class_key + "0002\\CustomParams\\Configurations]\r\n" + block,
       ImportResult::kKeyRefused},
      {"cut in the middle of a line", good.substr(0, good.size() / 2), ImportResult::kFormatError},
      {"cut at the end of a line inside a block",
       good.substr(0, good.rfind("\r\n\r\n") - 20) + "\r\n", ImportResult::kFormatError},
      {"a 10 MB line",
       good + class_key + "0001\\CustomParams\\Configurations\\Cfg0]\r\n\"x\"=\"" +
           std::string(10 << 20, 'a') + "\"\r\n\r\n",
       ImportResult::kFormatError},
      {"binary garbage", garbage, ImportResult::kFormatError},
      {"garbage inside a block", good.substr(0, good.size() - 2) + garbage_no_zero + "\r\n\r\n",
       ImportResult::kFormatError},
      {"a zero byte", good + std::string(1, '\0'), ImportResult::kFormatError},
      {"a dword of nine digits", good.substr(0, store_at - 2) + "\"x\"=dword:000000001\r\n\r\n",
       ImportResult::kFormatError},
      {"an open quote", good.substr(0, good.size() - 2) + "\"x\"=\"open\r\n\r\n",
       ImportResult::kFormatError},
      {"a header without its bracket", good + class_key + "0001\\CustomParams\\Configurations\r\n",
       ImportResult::kFormatError},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    EXPECT_EQ(Import(Write("hostile.reg", c.text)), c.result) << c.what;
    EXPECT_EQ(Dump(), before) << c.what;
  }
  EXPECT_THAT(host_.calls, IsEmpty());
}

TEST(SettingsScript, QuotedTextsComeBackUnescapedInEitherCodePage) {
  const std::string text =
      "[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\" +
      std::string(kNetClassKeyPath) +
      "\\0001\\CustomParams\\Configurations]\r\n"
      "@=\"d\"\r\n"
      "\"a\\\"b\"=\"\x95\x5C\\\"\"\r\n"
      "\r\n";
  ImportPlan plan;
  ASSERT_EQ(ParseSettingsScript(text, 932, plan), ImportResult::kDone);
  ASSERT_EQ(plan.keys.size(), 1u);
  ASSERT_EQ(plan.keys[0].values.size(), 2u);
  EXPECT_EQ(plan.keys[0].values[0].name, "");
  EXPECT_EQ(plan.keys[0].values[1].name, "a\"b");
  const platform::Bytes want{0x95, 0x5C, '"', 0};
  EXPECT_EQ(plan.keys[0].values[1].data, want);
  EXPECT_EQ(plan.keys[0].adapter_key, std::string(kNetClassKeyPath) + "\\0001");
  // In code page 1252 the same bytes are a character and an escaped quote: the text ends early.
  EXPECT_EQ(ParseSettingsScript(text, 1252, plan), ImportResult::kFormatError);
}

}  // namespace
}  // namespace tovix::profiles
