/*
 * Checks that importing a settings file either restores what was exported or changes nothing at
 * all. Most tests fill an in-memory hive with the sample settings, export or hand-write a file,
 * import it, and then compare the hive, a second export or the calls noted by a fake host. The
 * expected order of those calls is the radio if the file sets it, the stores, the settings, then
 * the group watch. The test of killed imports uses a hive on disk and child processes instead,
 * since the data has to outlive the process that wrote it. The last test parses a script directly,
 * without a hive.
 */
#include "profiles/settings_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // Keeps a reference only, so the hive must outlive the host.
  explicit RecordingHost(platform::Registry& hive) : hive_(hive) {}
  void SwitchRadio(bool on) override { calls.push_back(on ? "RadioOn" : "RadioOff"); }
  // Loading and saving again has to leave an imported store as it was, or the export taken after
  // an import would differ from the file.
  void ReloadAndSaveStores() override {
    calls.push_back("ReloadAndSave");
    ProfileStore store;
    store.Load(hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
    store.Save(hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  }
  void ApplySettings(std::uint32_t ip_switching, std::uint32_t auto_profile,
                     std::optional<std::uint32_t> notifications) override {
    // Gives for example "Settings 10 1 notifications 2", or just "Settings 1 0" when the file has
    // no such value.
    calls.push_back("Settings " + std::to_string(ip_switching) + " " +
                    std::to_string(auto_profile) +
                    (notifications ? " notifications " + std::to_string(*notifications) : ""));
    // Notifications are noted above but not written here, so this host does not stand in for the
    // import's own write of them.
    platform::HKey key = platform::kNoKey;
    hive_.CreateKey(kHkeyCurrentUser, kSettingsKeyPath, platform::kKeyAllAccess, &key);
    hive_.SetDword(key, "IpSwitching", ip_switching);
    hive_.SetDword(key, "AutoProfile", auto_profile);
    hive_.CloseKey(key);
  }
  void RearmGroupWatch() override { calls.push_back("GroupWatch"); }

  // In the order received; tests compare the whole list, so an extra or misplaced call fails them.
  std::vector<std::string> calls;

 private:
  platform::Registry& hive_;
};

class SettingsImportTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X characters in place, so the template must be a writable array and not a
  // literal.
  void SetUp() override {
    char templ[] = "/tmp/tovix-import-test-XXXXXX";
    dir_ = mkdtemp(templ);
    testing::WriteSampleSettings(*hive_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A failed export is reported but does not stop the test here; the path is returned all the
  // same.
  std::string Export(const std::string& name) {
    const std::string file = dir_ + "/" + name;
    EXPECT_TRUE(
        ExportSettings(*hive_, file, [] { return std::vector<std::string>{testing::kInstance}; }));
    return file;
  }
  // The temporary stream is destroyed at the end of its statement, so the file is flushed and
  // closed before the path is returned. Binary mode passes zero bytes and mixed line ends through
  // unchanged.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string file = dir_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  ImportResult Import(const std::string& file) { return ImportSettings(*hive_, file, host_); }
  // Everything the import could touch.
  std::string Dump() {
    // Both trees are gathered in one string, so a single comparison covers stores and settings.
    // Value types the exporter leaves out, such as kRegExpandSz, do not show up in it.
    std::string out;
    ExportKey(*hive_, kHkeyLocalMachine, "HKEY_LOCAL_MACHINE", "SYSTEM", out);
    ExportKey(*hive_, kHkeyCurrentUser, "HKEY_CURRENT_USER", "SOFTWARE", out);
    return out;
  }
  std::uint32_t DriverRadioEnable() {
    platform::HKey key = platform::kNoKey;
    // The tests write 0 or 1 here, so 99 in a result means that the value was not read.
    std::uint32_t value = 99;
    hive_->OpenKey(kHkeyLocalMachine, testing::SampleAdapterKey(), platform::kKeyRead, &key);
    hive_->GetDword(key, "radioEnable", &value);
    hive_->CloseKey(key);
    return value;
  }

  // Must stay above host_: members are initialized in order of declaration, and host_ dereferences
  // this pointer.
  std::unique_ptr<platform::Registry> hive_ = testing::MemoryHive();
  RecordingHost host_{*hive_};
  std::string dir_;
};

// Drops the LEAP profile and the group, renames a network and turns both settings off, so the
// import has to bring back deleted keys as well as changed values.
TEST_F(SettingsImportTest, ExportChangeImportExportGivesTheFirstFileBack) {
  const std::string first = Export("first.reg");
  ProfileStore changed;
  changed.Load(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  changed.profiles.pop_back();
  changed.profiles[0].NetworkName = "elsewhere";
  changed.groups.clear();
  changed.Save(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  host_.ApplySettings(0, 0, std::nullopt);
  // The direct call above was noted too; without this the list checked below would start with it.
  host_.calls.clear();
  // Proves that the changes reach an export; otherwise the final comparison could pass with an
  // import that does nothing.
  ASSERT_NE(ReadFile(Export("changed.reg")), ReadFile(first));

  ASSERT_EQ(Import(first), ImportResult::kDone);
  // The sample's radioEnable of 1 gives RadioOn, and its IpSwitching and AutoProfile give the two
  // ones.
  EXPECT_THAT(host_.calls, ElementsAre("RadioOn", "ReloadAndSave", "Settings 1 1", "GroupWatch"));
  EXPECT_EQ(ReadFile(Export("again.reg")), ReadFile(first));
}

TEST_F(SettingsImportTest, TodaysSecurityTravelsThroughTheFileWithItsSecretsScrambled) {
  ProfileStore store;
  store.Load(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  WlanProfile& p = store.profiles[0];
  p.SecuritySuite = 3;
  p.Passphrase = "espresso-doppio";
  // In bits: "espresso-doppio" has 15 characters, so 120.
  p.PassphraseLength = 15 * 8;
  store.Save(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  const std::string file = Export("today.reg");
  EXPECT_NE(ReadFile(file).find("\"SecuritySuite\"=dword:00000003"), std::string::npos);
  // Only the first part is searched for, so a passphrase left readable just in part is caught as
  // well.
  EXPECT_EQ(ReadFile(file).find("espresso"), std::string::npos);

  // The hive now holds another passphrase, so finding the old one after the import shows that it
  // came from the file.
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
  // The first blank line ends the Settings block; skipping its 4 bytes leaves text that begins
  // with the store's header.
  const std::string store = exported.substr(exported.find("\r\n\r\n") + 4);
  // Hand-written forms the exporter does not produce: bare \n line ends before a store with \r\n,
  // an upper-case hex digit, a dword of one digit and a value name in another letter case. The
  // unknown value "Other", continued over two lines, has to be skipped whole without upsetting the
  // lines after it.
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
  // 0000000A is hexadecimal, hence 10; the quoted "7" after it did not replace it.
  EXPECT_THAT(host_.calls, ElementsAre("RadioOff", "ReloadAndSave", "Settings 10 1 notifications 2",
                                       "GroupWatch"));
  // The host's SwitchRadio only notes its call, so that call is not what turned the sample's 1
  // into 0 in the adapter key.
  EXPECT_EQ(DriverRadioEnable(), 0u);
}

TEST_F(SettingsImportTest, SettingsAloneTouchNoStoreAndNoRadio) {
  const std::string file = Write("in.reg",
                                 "[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\]\r\n"
                                 "\"IpSwitching\"=dword:00000001\r\n\r\n");
  ASSERT_EQ(Import(file), ImportResult::kDone);
  // AutoProfile is 1 in the hive but absent from the file, and the host gets 0: a missing setting
  // is not filled in from the hive. The stores are still reloaded and saved although the file has
  // none.
  EXPECT_THAT(host_.calls, ElementsAre("ReloadAndSave", "Settings 1 0", "GroupWatch"));
}

TEST_F(SettingsImportTest, FilesThatCannotBeOpened) {
  EXPECT_EQ(Import(dir_ + "/missing.reg"), ImportResult::kCannotOpen);
  // A directory can often be opened like a file and fails only when read, so it has to give the
  // same result as a missing file.
  EXPECT_EQ(Import(dir_), ImportResult::kCannotOpen);
  EXPECT_THAT(host_.calls, IsEmpty());
}

// Whatever is wrong, nothing is written and the host hears nothing.
TEST_F(SettingsImportTest, HostileFilesChangeNothing) {
  const std::string good = ReadFile(Export("good.reg"));
  // Splits the good file at its first store header: what comes before is the Settings block with
  // its closing blank line, used to build files whose store part is wrong.
  const std::size_t store_at = good.find("[HKEY_LOCAL_MACHINE");
  const std::string settings = good.substr(0, store_at);
  const std::string machine = "[HKEY_LOCAL_MACHINE\\";
  const std::string class_key = machine + std::string(kNetClassKeyPath) + "\\";
  std::string garbage(4096, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (char& c : garbage) c = static_cast<char>(random());
  // A zero byte is refused by itself, as a case below shows. Replacing them makes the parser judge
  // the rest of the garbage.
  std::string garbage_no_zero = garbage;
  for (char& c : garbage_no_zero) c = c == '\0' ? 'z' : c;
  // A well-formed body, so that in the cases using it the header above it is what gets the file
  // refused.
  const std::string block = "\"x\"=dword:00000001\r\n\r\n";

  // Many cases put the bad part after a complete good store: an import that wrote while it parsed
  // would already have changed the hive by then. Keys outside a store give kKeyRefused, while
  // broken syntax, or a subkey ahead of its store, gives kFormatError.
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
  // Copied to a vector so that the generated cases below can join the fixed ones.
  std::vector<Case> more(std::begin(cases), std::end(cases));
  // A string's bytes: two digits each, widened, terminated, and nothing else.
  for (const char* list : {"61,00,62", "61,00,62,00", "61,01,00,00", "61,00,00,00,62,00,00,00",
                           "6,00,00,00", "61,,00,00,00", "", "61,00,00,00,"}) {
    // Dropping the last 2 bytes removes the blank line that closes the final block, so the new
    // line falls inside it. For comparison, "ab" would be 61,00,62,00,00,00. The lists break this
    // form in turn: half a character, no terminator, a high byte that is not zero, text after the
    // terminator, a single digit, an empty item, no bytes, a trailing comma.
    std::string text = good.substr(0, good.size() - 2) + "\"x\"=hex(1):" + list + "\r\n\r\n";
    more.push_back({list, text, ImportResult::kFormatError});
  }
  // Taken once and never refreshed: the cases share one hive, so a change made by one of them
  // would show in those after it too.
  const std::string before = Dump();
  for (const Case& c : more) {
    EXPECT_EQ(Import(Write("hostile.reg", c.text)), c.result) << c.what;
    EXPECT_EQ(Dump(), before) << c.what;
  }
  EXPECT_THAT(host_.calls, IsEmpty());
}

// The export of `store` (with the sample settings) from a hive of its own.
std::string ExportOf(const ProfileStore& store, const std::string& file) {
  // A separate hive lets a test export a store without touching the one it imports into.
  auto other = testing::MemoryHive();
  testing::WriteSampleSettings(*other);
  // Written over the sample store, so the file describes only `store`; the case without profiles
  // depends on the sample's profiles being gone.
  store.Save(*other, kHkeyLocalMachine, testing::SampleAdapterKey());
  EXPECT_TRUE(
      ExportSettings(*other, file, [] { return std::vector<std::string>{testing::kInstance}; }));
  return file;
}

// Makes profiles P0, P1 and so on, and groups G0, G1 and so on that repeat "P0" `members` times.
// Repeating one name lets a group exceed the member limit without needing as many profiles. P0 is
// selected even when there are no profiles, which makes such a store one to refuse.
ProfileStore StoreOf(int profiles, int groups, int members = 1) {
  ProfileStore store;
  for (int i = 0; i < profiles; ++i) {
    store.profiles.emplace_back();
    store.profiles.back().ConfigurationName = "P" + std::to_string(i);
  }
  for (int j = 0; j < groups; ++j) {
    // The last field is the member count and has to agree with the list filled below.
    ProfileGroup group{"G" + std::to_string(j), {}, members};
    for (int k = 0; k < members; ++k) group.members.push_back("P0");
    store.groups.push_back(group);
  }
  store.currentName = "P0";
  store.currentIndex = 0;
  return store;
}

// Whatever bytes a store's texts hold (a scanned SSID is any 32 bytes), its export imports
// back to the same store: a text the quoted form cannot carry goes as its bytes.
TEST_F(SettingsImportTest, EveryExportImportsBackToTheSameStore) {
  // 0x81 is a lead byte in 932 and a character by itself in 1252, so the same texts take different
  // paths through escaping.
  for (const std::uint32_t code_page : {1252u, 932u}) {
    std::string error;
    auto hive = platform::Registry::Open(":memory:", {true, true, code_page}, &error);
    ASSERT_TRUE(hive) << error;
    testing::WriteSampleSettings(*hive);
    ProfileStore store = testing::SampleStore();
    store.profiles[0].NetworkName = "a\x01\a\nb\r";
    // The group's member list and the selected name refer to this profile by name, so they are
    // changed to "\n" as well.
    store.profiles[0].ConfigurationName = "\n";
    store.profiles[1].NetworkName = "\r\n\"\\\x81";  // ends in a lead byte of code page 932
    store.profiles[1].HotspotURL = std::string("\x81\n", 2);
    store.groups[0].members = {"\n", "Campus LEAP"};
    store.currentName = "\n";
    store.Save(*hive, kHkeyLocalMachine, testing::SampleAdapterKey());
    const std::string file = dir_ + "/bytes.reg";
    ASSERT_TRUE(
        ExportSettings(*hive, file, [] { return std::vector<std::string>{testing::kInstance}; }));
    const std::string text = ReadFile(file);
    // 0a,00 is the newline widened to two bytes, and 00,00 ends the text.
    EXPECT_NE(text.find("\"ConfigurationName\"=hex(1):0a,00,00,00\r\n"), std::string::npos);
    // The seven pairs are a, 01, the bell 07, the newline 0a, b, the return 0d and the terminator.
    EXPECT_NE(text.find("\"NetworkName\"=hex(1):61,00,01,00,07,00,0a,00,62,00,0d,00,00,00\r\n"),
              std::string::npos)
        << text;
    // The byte form is used per value: a plain text in the same file stays quoted.
    EXPECT_NE(text.find("\"ConfigurationName\"=\"Campus LEAP\"\r\n"), std::string::npos);

    // Opened with the same code page as the source, since the file's bytes are read according to
    // it.
    auto fresh = platform::Registry::Open(":memory:", {true, true, code_page}, &error);
    testing::WriteSampleSettings(*fresh);
    // The fixture's host_ writes to hive_, so this hive needs a host of its own.
    RecordingHost host(*fresh);
    std::string why;
    ASSERT_EQ(ImportSettings(*fresh, file, host, &why), ImportResult::kDone) << why;
    ProfileStore before, after;
    // Compared with what the source hive gives back rather than with `store`, so that only
    // differences made by the export and the import count.
    before.Load(*hive, kHkeyLocalMachine, testing::SampleAdapterKey());
    after.Load(*fresh, kHkeyLocalMachine, testing::SampleAdapterKey());
    EXPECT_EQ(after.profiles, before.profiles) << code_page;
    EXPECT_EQ(after.groups, before.groups) << code_page;
    EXPECT_EQ(after.selectedName, "\n");
    EXPECT_TRUE(after.selectedFound);
  }
}

// A file the program could not use as it stands is refused whole, and says why: a store
// that selects a profile it does not hold (the card would not be listed), or one larger
// than the commands let a store grow.
TEST_F(SettingsImportTest, StoresTheProgramCouldNotUseAreRefused) {
  ProfileStore selects_none = StoreOf(2, 0);
  selects_none.currentName = "NoSuch";
  ProfileStore selects_none_empty = StoreOf(2, 0);
  selects_none_empty.currentName = "";
  ProfileStore no_profiles = StoreOf(0, 1);
  no_profiles.currentName = "P0";
  // The limits are 16 profiles, 8 groups and 16 members, and the counts here are one over each.
  // Profiles and groups have a key each, so 16 + 8 gives the 24 keys allowed below a store; 25
  // profiles go over that number, and the reason given is the key count, not the profile count.
  struct Case {
    const char* what;
    ProfileStore store;
    const char* why;
  } cases[] = {
      {"a selected profile it does not hold", selects_none,
       "selects the profile \"NoSuch\", which is not among its profiles"},
      {"no selected profile", selects_none_empty, "selects the profile \"\""},
      {"groups but no profile", no_profiles, "selects the profile \"P0\""},
      {"17 profiles", StoreOf(17, 0), "holds 17 profiles; at most 16 are kept"},
      {"9 groups", StoreOf(2, 9), "holds 9 groups; at most 8 are kept"},
      {"a group of 17 members", StoreOf(2, 1, 17), "a group \"G0\" of 17 members"},
      {"25 profiles", StoreOf(25, 0), "more than 24 keys below the store"},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    std::string why;
    // ExportOf builds the file in another hive, so the dump below can differ only through the
    // import itself.
    EXPECT_EQ(ImportSettings(*hive_, ExportOf(c.store, dir_ + "/refused.reg"), host_, &why),
              ImportResult::kFormatError)
        << c.what;
    EXPECT_THAT(why, ::testing::HasSubstr(c.why)) << c.what;
    EXPECT_EQ(Dump(), before) << c.what;
  }
  EXPECT_THAT(host_.calls, IsEmpty());

  // At the limits, and with the selected name in another letter case, it is taken.
  ProfileStore full = StoreOf(16, 8, 16);
  // The profile is called "P15", the last of 16, so index 15 is right and only the letter case of
  // the name differs.
  full.currentName = "p15";
  full.currentIndex = 15;
  std::string why;
  ASSERT_EQ(ImportSettings(*hive_, ExportOf(full, dir_ + "/full.reg"), host_, &why),
            ImportResult::kDone)
      << why;
  ProfileStore loaded;
  loaded.Load(*hive_, kHkeyLocalMachine, testing::SampleAdapterKey());
  EXPECT_EQ(loaded.profiles.size(), 16u);
  EXPECT_EQ(loaded.groups.size(), 8u);
  EXPECT_TRUE(loaded.selectedFound);
}

// The store and the settings are one transaction: by the time the program hears of the
// import (and might end before it saves its settings), the hive holds both.
TEST_F(SettingsImportTest, TheSettingsAreWrittenWithTheStores) {
  std::string text = ReadFile(Export("settings.reg"));
  // The sample has this set to 1 and has no Notifications. The file gets 0 for one and adds the
  // other, so both values differ from what the hive held before.
  const std::string on = "\"IpSwitching\"=dword:00000001";
  ASSERT_NE(text.find(on), std::string::npos);
  text.replace(text.find(on), on.size(),
               "\"IpSwitching\"=dword:00000000\r\n\"Notifications\"=dword:00000000");
  struct Watching : RecordingHost {
    using RecordingHost::RecordingHost;
    // This is the first call the host receives when the file sets the radio, so whatever is in the
    // hive now was written by the import and not by a later step of the program.
    void SwitchRadio(bool) override {
      platform::HKey key = platform::kNoKey;
      hive->OpenKey(kHkeyCurrentUser, kSettingsKeyPath, platform::kKeyRead, &key);
      hive->GetDword(key, "IpSwitching", &ip_switching);
      hive->GetDword(key, "Notifications", &notifications);
      hive->CloseKey(key);
    }
    // Set after construction, because the inherited constructor takes only the registry and the
    // base class keeps its reference private.
    platform::Registry* hive = nullptr;
    // The file writes 0 to both, so a 7 left over means that the value was not there to read.
    std::uint32_t ip_switching = 7, notifications = 7;
  } watching(*hive_);
  watching.hive = hive_.get();
  ASSERT_EQ(ImportSettings(*hive_, Write("in.reg", text), watching), ImportResult::kDone);
  EXPECT_EQ(watching.ip_switching, 0u);
  EXPECT_EQ(watching.notifications, 0u);
}

// A process killed (SIGKILL) anywhere in an import leaves the stores and the settings of
// one file together: the child imports two files in turn, with the program's steps after
// each (the stores saved again, the settings saved in a transaction of their own); the
// parent kills it after a few imports, and once right after an import's own write.
TEST(ImportFile, AKilledImportLeavesStoresAndSettingsTogether) {
  // The process id keeps test runs at the same time apart. The directory is emptied first because
  // an id can come up again.
  const std::string dir = ::testing::TempDir() + "/killed-import-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/hive.db";
  const std::string files[2] = {dir + "/a.reg", dir + "/b.reg"};
  // Marks each file twice: a.reg has profile names starting with A and Notifications 0, b.reg has
  // B and 1. A hive that mixes the two files is then recognized by comparing these marks.
  for (int i = 0; i < 2; ++i) {
    ProfileStore store = StoreOf(16, 8, 2);
    for (WlanProfile& p : store.profiles) p.ConfigurationName.insert(0, i == 0 ? "A" : "B");
    // The selected name has to follow the new prefix or the import refuses the store. The groups
    // keep naming "P0", which does not get a file refused.
    store.currentName = store.profiles[0].ConfigurationName;
    auto scratch = testing::MemoryHive();
    testing::WriteSampleSettings(*scratch);
    platform::HKey key = platform::kNoKey;
    scratch->CreateKey(kHkeyCurrentUser, kSettingsKeyPath, platform::kKeyAllAccess, &key);
    scratch->SetDword(key, "Notifications", static_cast<std::uint32_t>(i));
    scratch->CloseKey(key);
    store.Save(*scratch, kHkeyLocalMachine, testing::SampleAdapterKey());
    ASSERT_TRUE(ExportSettings(*scratch, files[i],
                               [] { return std::vector<std::string>{testing::kInstance}; }));
  }
  std::string error;
  {
    // Closed at the end of this block, so that no child inherits an open hive through fork.
    auto hive = platform::Registry::Open(file, {}, &error);
    ASSERT_NE(hive, nullptr) << error;
    testing::WriteSampleSettings(*hive);
  }
  // What the main sheet does after the import's write.
  struct ProgramHost : ImportHost {
    explicit ProgramHost(platform::Registry& h, bool die) : hive(h), die_after_write(die) {}
    void SwitchRadio(bool) override {}
    void ReloadAndSaveStores() override {
      // SwitchRadio does nothing here, so the process ends with the import's own write as the last
      // one. _exit skips destructors, so nothing is tidied up or written on the way out.
      if (die_after_write) _exit(0);
      ProfileStore store;
      store.Load(hive, kHkeyLocalMachine, testing::SampleAdapterKey());
      store.Save(hive, kHkeyLocalMachine, testing::SampleAdapterKey());
    }
    void ApplySettings(std::uint32_t ip, std::uint32_t autoprofile,
                       std::optional<std::uint32_t> notifications) override {
      // Either all of these values are stored or none, so a kill between two lines cannot leave
      // half of them.
      platform::RegistryTransaction transaction(hive);
      platform::HKey key = platform::kNoKey;
      hive.CreateKey(kHkeyCurrentUser, kSettingsKeyPath, platform::kKeyAllAccess, &key);
      hive.SetDword(key, "IpSwitching", ip);
      hive.SetDword(key, "AutoProfile", autoprofile);
      if (notifications) hive.SetDword(key, "Notifications", *notifications);
      hive.CloseKey(key);
      transaction.Commit();
    }
    void RearmGroupWatch() override {}
    platform::Registry& hive;
    bool die_after_write;
  };
  // Round 0 ends itself after the first write; rounds 1 to 7 are killed after 2 to 8 reported
  // imports. The hive file is carried from round to round, so later rounds also start from what a
  // kill left behind.
  for (int round = 0; round < 8; ++round) {
    const bool die_after_write = round == 0;
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so it never goes on to run the parent's checks or the
    // test runner's code. The distinct codes tell which step failed.
    if (child == 0) {
      ::close(done[0]);
      auto hive = platform::Registry::Open(file, {}, &error);
      if (!hive) _exit(10);
      ProgramHost host(*hive, die_after_write);
      // Starting at 1 makes b.reg the first import, which the check for 'B' in round 0 relies on.
      for (int i = 1;; ++i) {
        if (ImportSettings(*hive, files[i % 2], host) != ImportResult::kDone) _exit(11);
        // One byte per finished import lets the parent count them. The child does not wait for an
        // answer and goes straight on with the next file.
        if (::write(done[1], "i", 1) != 1) _exit(12);
      }
    }
    ::close(done[1]);
    // The parent has closed its write end above, so if the child dies early the read returns 0 and
    // fails the test instead of blocking forever.
    if (!die_after_write)
      for (int imports = 0; imports < 1 + round; ++imports) {
        char c = 0;
        ASSERT_EQ(::read(done[0], &c, 1), 1) << "the importing child stopped, round " << round;
      }
    // Lands wherever the child has got to in a later import, which is why several rounds are run.
    if (!die_after_write) ::kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone before the hive file is opened again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::close(done[0]);
    // Had an import failed, the child would have exited with 11 and not by a signal, so this also
    // catches errors before the kill.
    ASSERT_TRUE(die_after_write ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                : WIFSIGNALED(status))
        << round;

    auto hive = platform::Registry::Open(file, {}, &error);
    ASSERT_NE(hive, nullptr) << error;
    ProfileStore loaded;
    ASSERT_TRUE(loaded.Load(*hive, kHkeyLocalMachine, testing::SampleAdapterKey()));
    platform::HKey key = platform::kNoKey;
    // Neither file writes 7, so a setting that is missing fails the comparison below.
    std::uint32_t notifications = 7;
    hive->OpenKey(kHkeyCurrentUser, kSettingsKeyPath, platform::kKeyRead, &key);
    hive->GetDword(key, "Notifications", &notifications);
    hive->CloseKey(key);
    // at() throws when the store has no profiles or the name is empty, so a lost store fails the
    // test with no undefined access.
    const char tag = loaded.profiles.at(0).ConfigurationName.at(0);
    // The hive started with "Office WEP", so 'B' can only come from the import.
    if (round == 0) EXPECT_EQ(tag, 'B') << "the first import was written";
    // 'A' goes with 0 and 'B' with 1; 'A' with 1 would be the store of one file beside the
    // settings of the other.
    EXPECT_EQ(notifications, tag == 'A' ? 0u : 1u) << "round " << round << ", store " << tag;
  }
  std::filesystem::remove_all(dir);
}

TEST(SettingsScript, QuotedTextsComeBackUnescapedInEitherCodePage) {
  // The value's bytes are 95 5C 5C 22 22. In 932 they read as one character, an escaped quote and
  // the closing quote. In 1252 they read as 95, an escaped backslash and the closing quote, with a
  // stray quote left over.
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
  // Only the store's key is listed; the Settings block adds no entry here.
  ASSERT_EQ(plan.keys.size(), 1u);
  ASSERT_EQ(plan.keys[0].values.size(), 2u);
  // The line starting with "@" is the key's default value, whose name is empty.
  EXPECT_EQ(plan.keys[0].values[0].name, "");
  EXPECT_EQ(plan.keys[0].values[1].name, "a\"b");
  // The escape is undone and the text gets its terminating zero, as the registry stores it.
  const platform::Bytes want{0x95, 0x5C, '"', 0};
  EXPECT_EQ(plan.keys[0].values[1].data, want);
  // The path up to the instance, without the CustomParams part of the header.
  EXPECT_EQ(plan.keys[0].adapter_key, std::string(kNetClassKeyPath) + "\\0001");
  // In code page 1252 the same bytes are a character and an escaped quote: the text ends early.
  EXPECT_EQ(ParseSettingsScript(text, 1252, plan), ImportResult::kFormatError);
}

}  // namespace
}  // namespace tovix::profiles
