#include "profiles/settings_export.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/profiles/fixture.h"
#include "tests/profiles/settings_fixture.h"

namespace tovix::profiles {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;
using testing::ReadFile;

class ScratchDir {
 public:
  ScratchDir() {
    char templ[] = "/tmp/tovix-export-test-XXXXXX";
    path_ = mkdtemp(templ);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ExportKeyTest : public ::testing::Test {
 protected:
  // The block of a fresh key holding the one value.
  std::string Block(platform::RegType type, const std::string& name, const platform::Bytes& data) {
    platform::HKey key = platform::kNoKey;
    hive_->CreateKey(kHkeyCurrentUser, "K", platform::kKeyAllAccess, &key);
    hive_->SetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
    hive_->CloseKey(key);
    std::string out;
    ExportKey(*hive_, kHkeyCurrentUser, "HKEY_CURRENT_USER", "K", out);
    hive_->DeleteTree(kHkeyCurrentUser, "K");
    hive_->DeleteKey(kHkeyCurrentUser, "K");
    return out;
  }
  std::unique_ptr<platform::Registry> hive_ = testing::MemoryHive();
};

platform::Bytes Text(std::string_view text) {
  return platform::Bytes(text.begin(), text.end());
}

TEST_F(ExportKeyTest, ValueLinesByType) {
  const std::string head = "[HKEY_CURRENT_USER\\K]\r\n";
  struct Case {
    platform::RegType type;
    std::string name;
    platform::Bytes data;
    std::string line;  // "" when the value is left out
  } cases[] = {
      {platform::kRegDword, "RefreshInterval", {10, 0, 0, 0}, "\"RefreshInterval\"=dword:0000000a"},
      {platform::kRegDword, "Big", {0xFE, 0xFF, 0xFF, 0xFF}, "\"Big\"=dword:fffffffe"},
      {platform::kRegSz, "Path", Text(std::string("say \"hi\" C:\\x") + '\0'),
       "\"Path\"=\"say \\\"hi\\\" C:\\\\x\""},
      {platform::kRegSz, "", Text(std::string("default") + '\0'), "@=\"default\""},
      {platform::kRegSz, "a\"b", Text(std::string("cut") + '\0' + "after"), "\"a\\\"b\"=\"cut\""},
      {platform::kRegMultiSz,
       "List",
       {0x61, 0x62, 0, 0},
       "\"List\"=hex(7):61,00,62,00,00,00,00,00"},
      {platform::kRegBinary, "Empty", {}, "\"Empty\"=hex:"},
      {platform::kRegExpandSz, "Expand", Text(std::string("%PATH%") + '\0'), ""},
      {platform::kRegNone, "None", {1}, ""},
      {platform::kRegDwordBigEndian, "BigEndian", {0, 0, 0, 1}, ""},
  };
  for (const Case& c : cases) {
    const std::string want = head + (c.line.empty() ? "" : c.line + "\r\n") + "\r\n";
    EXPECT_EQ(Block(c.type, c.name, c.data), want) << c.name;
  }
}

// The column starts at the name part + "=" + "hex:" (12 + 1 + 4 = 17); each "," adds 3,
// and the separator that brings it to 77 or more ends the line: after the 20th byte here.
TEST_F(ExportKeyTest, LongBinaryDataWrapsAtColumnSeventySeven) {
  platform::Bytes data;
  for (std::uint8_t i = 0; i < 30; ++i) data.push_back(i);
  EXPECT_EQ(Block(platform::kRegBinary, "BinaryData", data),
            "[HKEY_CURRENT_USER\\K]\r\n"
            "\"BinaryData\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,\\\r\n"
            "  14,15,16,17,18,19,1a,1b,1c,1d\r\n"
            "\r\n");
  // Exactly 21 bytes: the wrap after the 20th is followed by the last byte alone.
  data.resize(21);
  EXPECT_EQ(Block(platform::kRegBinary, "BinaryData", data),
            "[HKEY_CURRENT_USER\\K]\r\n"
            "\"BinaryData\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,\\\r\n"
            "  14\r\n"
            "\r\n");
}

TEST(EscapeRegText, DoubleByteCharactersAreKeptWholeInCodePage932) {
  // 0x95 0x5C is one character whose second byte is a backslash.
  EXPECT_EQ(EscapeRegText("\x95\x5C\"", 932), "\x95\x5C\\\"");
  EXPECT_EQ(EscapeRegText("\xE0\"x", 932), "\xE0\"x");
  EXPECT_EQ(EscapeRegText("a\x81", 932), "a\x81");  // a lead byte at the end alone
  EXPECT_EQ(EscapeRegText("caf\xE9\"", 1252), "caf\xE9\\\"");
  EXPECT_EQ(EscapeRegText("\x95\x5C", 1252), "\x95\\\\");
}

TEST(ExportKey, AKeyThatCannotBeOpenedWritesNothing) {
  auto hive = testing::MemoryHive();
  std::string out;
  ExportKey(*hive, kHkeyLocalMachine, "HKEY_LOCAL_MACHINE", ExportedStorePath("0009"), out);
  EXPECT_EQ(out, "");
}

class ExportSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::WriteSampleSettings(*hive_); }
  bool Export(const std::string& file) {
    return ExportSettings(*hive_, file,
                          [] { return std::vector<std::string>{testing::kInstance}; });
  }
  std::unique_ptr<platform::Registry> hive_ = testing::MemoryHive();
  ScratchDir dir_;
};

// The Settings key's block (its path keeps the trailing backslash), then the store and
// its Cfg and GRP subkeys, compared with a file checked by hand.
TEST_F(ExportSettingsTest, MatchesTheCheckedFileByteForByte) {
  const std::string file = dir_ / "settings.reg";
  ASSERT_TRUE(Export(file));
  EXPECT_EQ(ReadFile(file), ReadFile(TOVIX_PROFILES_TEST_DATA "/settings_export.reg"));
}

TEST_F(ExportSettingsTest, SettingsSubkeysFollowWithADoubleBackslash) {
  platform::HKey key = platform::kNoKey;
  hive_->CreateKey(kHkeyCurrentUser, std::string(kSettingsKeyPath) + "Sub", platform::kKeyAllAccess,
                   &key);
  hive_->SetDword(key, "x", 1);
  hive_->CloseKey(key);
  std::string out;
  ExportKey(*hive_, kHkeyCurrentUser, "HKEY_CURRENT_USER", std::string(kSettingsKeyPath), out);
  EXPECT_NE(out.find("\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\\\Sub]\r\n"
                     "\"x\"=dword:00000001\r\n\r\n"),
            std::string::npos);
}

TEST_F(ExportSettingsTest, TheFileIsTheOwnersAloneAndReplacesAnOldOne) {
  const std::string file = dir_ / "settings.reg";
  { std::ofstream(file) << "old"; }
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  const std::string elsewhere = dir_ / "elsewhere";
  { std::ofstream(elsewhere) << "keep"; }
  const std::string link = dir_ / "link.reg";
  ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);

  ASSERT_TRUE(Export(file));
  ASSERT_TRUE(Export(link));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(file).substr(0, 1), "[");
  // A symbolic link in the file's place is replaced, not followed.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(elsewhere), "keep");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ / ""))
    ++entries;
  EXPECT_EQ(entries, 3);  // no temporary file left behind
}

TEST_F(ExportSettingsTest, AFileThatCannotBeCreatedFailsAndLeavesNothing) {
  EXPECT_FALSE(Export(dir_ / "missing/settings.reg"));
  EXPECT_FALSE(Export("\t" + (dir_ / "x.reg")));  // "002" + tab: the name begins with the tab
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / ""));
}

}  // namespace
}  // namespace tovix::profiles
