/*
 * Runs registry commands against hives in memory and checks the exit status, the text on both
 * streams and what the hive holds afterwards. The fixture fills a new hive for each of its tests,
 * and its Run empties both streams before it hands the arguments to RunRegCommand, so a check sees
 * the text of one command alone. The add and delete steps share one hive and build on each other,
 * so their order matters. Tests that need other rights or another code page open a hive of their
 * own, and the last one calls the data parser directly.
 */
#include "platform/reg_tool.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tovix::platform {
namespace {

class RegToolTest : public ::testing::Test {
 protected:
  // Values are listed in the order they are set here, while subkeys are sorted: "Sub" is made
  // before "Another" and listed after it. The expected texts of the query and export tests depend
  // on both.
  void SetUp() override {
    std::string error;
    reg_ = Registry::Open(":memory:", {}, &error);
    ASSERT_NE(reg_, nullptr) << error;
    HKey key = kNoKey;
    ASSERT_EQ(reg_->CreateKey(kHkeyLocalMachine, "SOFTWARE\\Vendor", kKeyAllAccess, &key), 0);
    reg_->SetString(key, "", "def");
    reg_->SetString(key, "Name", "Card \"A\"");
    reg_->SetDword(key, "Count", 10);
    reg_->SetBinary(key, "Blob", {0x01, 0x02, 0xAB});
    // Two strings with a zero each and one more zero that ends the list: five bytes, printed by a
    // query as a\0b.
    const Bytes multi{'a', 0, 'b', 0, 0};
    reg_->SetValue(key, "List", kRegMultiSz, multi.data(), 5);
    HKey sub = kNoKey;
    ASSERT_EQ(reg_->CreateKey(key, "Sub", kKeyAllAccess, &sub), 0);
    reg_->SetDword(sub, "x", 1);
    // The variable is used again for the next key, so this handle has to be closed before it is
    // overwritten.
    reg_->CloseKey(sub);
    ASSERT_EQ(reg_->CreateKey(key, "Another", kKeyAllAccess, &sub), 0);
    reg_->CloseKey(sub);
    reg_->CloseKey(key);
  }

  // Returns the exit status, 0 or 1 in these tests. The hive is not reset, so changes made by one
  // call are there for the next within a test.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunRegCommand(*reg_, args, out_, err_);
  }

  std::unique_ptr<Registry> reg_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(RegToolTest, QueryPrintsLikeRegExe) {
  // Commands, roots, paths and switches match in any case, and a switch may start with a dash. The
  // root is printed under its full name, the rest of the path as typed. With /s each key is
  // followed by an empty line, without it the subkeys are only named at the end.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // a part of the message
  } cases[] = {
      {{"query", "HKLM\\SOFTWARE\\Vendor"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\n"
       "    (Default)    REG_SZ    def\n"
       "    Name    REG_SZ    Card \"A\"\n"
       "    Count    REG_DWORD    0xa\n"
       "    Blob    REG_BINARY    0102AB\n"
       "    List    REG_MULTI_SZ    a\\0b\n"
       "\n"
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Another\n"
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub\n",
       ""},
      {{"QUERY", "hkey_local_machine\\software\\vendor\\", "-V", "count"},
       0,
       "\nHKEY_LOCAL_MACHINE\\software\\vendor\n    count    REG_DWORD    0xa\n\n",  // as typed
       ""},
      {{"query", "HKLM\\SOFTWARE\\Vendor\\Sub", "/ve"}, 1, "", "unable to find"},
      {{"query", "HKLM\\SOFTWARE\\Vendor\\Sub", "/s"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub\n    x    REG_DWORD    0x1\n\n",
       ""},
      {{"query", "HKLM\\SOFTWARE", "/s"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\n\n"
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\n"
       "    (Default)    REG_SZ    def\n"
       "    Name    REG_SZ    Card \"A\"\n"
       "    Count    REG_DWORD    0xa\n"
       "    Blob    REG_BINARY    0102AB\n"
       "    List    REG_MULTI_SZ    a\\0b\n\n"
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Another\n\n"
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub\n    x    REG_DWORD    0x1\n\n",
       ""},
      {{"query", "HKCU\\Missing"}, 1, "", "unable to find"},
      {{"query", "HKXX\\SOFTWARE"}, 1, "", "Invalid key name"},
      {{"query", "HKLM", "/t", "REG_SZ"}, 1, "", "Invalid syntax"},
      {{"query", "HKLM", "/v"}, 1, "", "Invalid syntax"},
      {{"query"}, 1, "", "Invalid syntax"},
      {{"frob", "HKLM"}, 1, "", "Invalid syntax"},
  };
  for (const auto& c : cases) {
    // One row has a single argument, so the second is looked at only when it is there.
    EXPECT_EQ(Run(c.args), c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(out_.str(), c.out);
    // An empty expected part is found at position 0 of whatever was printed.
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
  }
}

// A session of changes, each step checked by what it prints and then by a query.
TEST_F(RegToolTest, AddAndDeleteChangeTheHive) {
  // D starts as 0x10, which is 16. Adding it again without /f is refused, with /f it becomes 17,
  // printed as 0x11. 4294967296 is one more than 32 bits hold. For the list, /s makes "#" the
  // separator, so x#y is stored as two strings. Deleting with /va removes the values and leaves
  // the subkey Deep, which goes only when the key itself is deleted.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string printed;  // a part of out (or of err on failure)
  } steps[] = {
      {{"add", "HKCU\\Software\\New\\Deep"}, 0, "completed successfully"},
      {{"add", "HKCU\\Software\\New", "/v", "D", "/t", "REG_DWORD", "/d", "0x10"}, 0, ""},
      {{"add", "HKCU\\Software\\New", "/v", "D", "/t", "reg_dword", "/d", "17"}, 1, "/f"},
      {{"add", "HKCU\\Software\\New", "/v", "D", "/t", "REG_DWORD", "/d", "17", "/f"}, 0, ""},
      {{"query", "HKCU\\Software\\New", "/v", "d"}, 0, "d    REG_DWORD    0x11"},
      {{"add", "HKCU\\Software\\New", "/v", "M", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "x#y"},
       0,
       ""},
      {{"query", "HKCU\\Software\\New", "/v", "M"}, 0, "M    REG_MULTI_SZ    x\\0y"},
      {{"add", "HKCU\\Software\\New", "/ve", "/d", "text"}, 0, ""},
      {{"query", "HKCU\\Software\\New", "/ve"}, 0, "(Default)    REG_SZ    text"},
      {{"add", "HKCU\\Software\\New", "/v", "B", "/t", "REG_DWORD", "/d", "4294967296"},
       1,
       "not valid"},
      {{"add", "HKCU\\Software\\New", "/v", "B", "/t", "REG_BINARY", "/d", "0g"}, 1, "not valid"},
      {{"add", "HKCU\\Software\\New", "/v", "B", "/t", "REG_LINK", "/d", "x"}, 1, "not valid"},
      {{"add", "HKCU\\Software\\New", "/v", "B", "/t", "REG_FOO"}, 1, "Invalid syntax"},
      {{"delete", "HKCU\\Software\\New", "/v", "D"}, 1, "/f"},
      {{"delete", "HKCU\\Software\\New", "/v", "D", "/f"}, 0, "completed successfully"},
      {{"delete", "HKCU\\Software\\New", "/v", "D", "/f"}, 1, "unable to find"},
      {{"delete", "HKCU\\Software\\New", "/va", "/f"}, 0, ""},
      {{"query", "HKCU\\Software\\New"},
       0,
       "\nHKEY_CURRENT_USER\\Software\\New\nHKEY_CURRENT_USER"},
      {{"delete", "HKCU\\Software\\New", "/f"}, 0, ""},
      {{"query", "HKCU\\Software\\New\\Deep"}, 1, "unable to find"},
      {{"delete", "HKCU", "/f"}, 1, "Access is denied"},
      {{"delete", "HKLM\\SOFTWARE\\Vendor", "/v", "x", "/va", "/f"}, 1, "Invalid syntax"},
  };
  for (const auto& step : steps) {
    // Both arguments are read unchecked for the message, so a new step needs at least two. A
    // failed step does not end the loop, and the steps after it may then fail as a consequence.
    EXPECT_EQ(Run(step.args), step.status) << step.args[0] << " " << step.args[1];
    // Failures are explained on the error stream, successes on the normal one.
    const std::string printed = step.status == 0 ? out_.str() : err_.str();
    EXPECT_NE(printed.find(step.printed), std::string::npos) << printed;
  }
}

TEST_F(RegToolTest, NonAdministratorCannotChangeMachineKeys) {
  // The rights come from the hive: opened for a user, it refuses the change.
  std::string error;
  HiveOptions options;
  options.administrator = false;
  auto user = Registry::Open(":memory:", options, &error);
  ASSERT_NE(user, nullptr) << error;
  // Called without Run, so the streams are not emptied between the two commands; the message of
  // the first is checked before the second adds its own.
  EXPECT_EQ(RunRegCommand(*user, {"add", "HKLM\\SOFTWARE\\X"}, out_, err_), 1);
  EXPECT_NE(err_.str().find("Access is denied"), std::string::npos);
  // The query fails too, which shows that the refused add left no key behind.
  EXPECT_EQ(RunRegCommand(*user, {"query", "HKLM\\SOFTWARE\\X"}, out_, err_), 1);
}

TEST_F(RegToolTest, ExportWritesARegistryScript) {
  HKey key = kNoKey;
  ASSERT_EQ(reg_->CreateKey(kHkeyCurrentUser, "Exp\\Child", kKeyAllAccess, &key), 0);
  // Long enough to be wrapped: the first line takes 20 bytes, 00 to 13 in hex, and ends in a
  // backslash; the other ten follow on a line indented by two spaces.
  Bytes thirty(30);
  for (std::size_t i = 0; i < thirty.size(); ++i) thirty[i] = static_cast<std::uint8_t>(i);
  reg_->SetBinary(key, "BinaryData", thirty);
  reg_->SetString(key, "Path", "C:\\dir \"q\"");
  // Not a plain string, so it is written as hex with its type number 2: three characters and the
  // zero.
  reg_->SetString(key, "Expand", "%A%", kRegExpandSz);
  const Bytes odd{'a', 'b'};  // a string without its zero is kept exactly, so as hex
  reg_->SetValue(key, "Odd", kRegSz, odd.data(), 2);
  reg_->SetValue(key, "Empty", kRegNone, nullptr, 0);
  reg_->SetDword(key, "RefreshInterval", 10);
  reg_->CloseKey(key);

  ASSERT_EQ(Run({"export", "HKCU\\Exp"}), 0) << err_.str();
  // The parent key has no values and still gets its heading, ahead of its child. In quoted text
  // both backslashes and quotes gain a backslash.
  EXPECT_EQ(out_.str(),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Exp]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Exp\\Child]\r\n"
            "\"BinaryData\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,\\\r\n"
            "  14,15,16,17,18,19,1a,1b,1c,1d\r\n"
            "\"Path\"=\"C:\\\\dir \\\"q\\\"\"\r\n"
            "\"Expand\"=hex(2):25,41,25,00\r\n"
            "\"Odd\"=hex(1):61,62\r\n"
            "\"Empty\"=hex(0):\r\n"
            "\"RefreshInterval\"=dword:0000000a\r\n"
            "\r\n");

  ASSERT_EQ(Run({"export", "HKLM\\SOFTWARE\\Vendor\\Sub"}), 0);
  EXPECT_EQ(out_.str(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub]\r\n"
            "\"x\"=dword:00000001\r\n\r\n");
  EXPECT_EQ(Run({"export", "HKLM\\SOFTWARE\\Vendor"}), 0);
  // The unnamed value is written as @ without quotes.
  EXPECT_NE(out_.str().find("@=\"def\"\r\n\"Name\"=\"Card \\\"A\\\"\"\r\n"), std::string::npos);
  EXPECT_NE(out_.str().find("\"List\"=hex(7):61,00,62,00,00\r\n"), std::string::npos);
  EXPECT_EQ(Run({"export", "HKCU\\Nothing"}), 1);
}

// In code page 932 a backslash byte inside a double-byte character is not escaped.
TEST(RegToolExport, KeepsDoubleByteCharactersWhole) {
  std::string error;
  auto reg =
      Registry::Open(":memory:", {.administrator = true, .create = true, .code_page = 932}, &error);
  ASSERT_NE(reg, nullptr) << error;
  // 0x83 and 0x95 are lead bytes in this code page, so the 0x5C after each is half a character and
  // stays single. The last backslash of the value stands alone and is doubled.
  reg->SetString(kHkeyCurrentUser, "\x83\x5C", "\x95\x5C\\");
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunRegCommand(*reg, {"export", "HKCU"}, out, err), 0);
  EXPECT_EQ(out.str(),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\"\x83\x5C\"=\"\x95\x5C\\\\\"\r\n\r\n");
}

TEST(RegToolData, ParsesTextByType) {
  // Strings gain their closing zero, and an empty list is one zero. An empty number is 0;
  // 0x01020304 is stored low byte first, or high byte first for the big-endian type. Signs,
  // blanks, trailing letters and an odd count of hex digits are refused.
  const struct {
    RegType type;
    std::string text;
    bool ok;
    Bytes data;
  } cases[] = {
      {kRegSz, "ab", true, {'a', 'b', 0}},
      {kRegSz, "", true, {0}},
      {kRegMultiSz, "a\\0b", true, {'a', 0, 'b', 0, 0}},
      {kRegMultiSz, "", true, {0}},
      {kRegDword, "", true, {0, 0, 0, 0}},
      {kRegDword, "0x01020304", true, {4, 3, 2, 1}},
      {kRegDwordBigEndian, "0x01020304", true, {1, 2, 3, 4}},
      {kRegDword, "4294967295", true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {kRegDword, "-1", false, {}},
      {kRegDword, " 1", false, {}},
      {kRegDword, "12x", false, {}},
      {kRegBinary, "00fFa0", true, {0x00, 0xFF, 0xA0}},
      {kRegBinary, "abc", false, {}},
      {kRegNone, "", true, {}},
      {kRegLink, "x", false, {}},
  };
  for (const auto& c : cases) {
    // Starts with a byte in it, so that a parser which appended to the result rather than
    // replacing it would be noticed.
    Bytes data{0x77};
    // The separator passed here is two characters, a backslash and the digit 0, not a zero byte.
    EXPECT_EQ(ParseRegData(c.type, c.text, "\\0", &data), c.ok) << c.type << " " << c.text;
    if (c.ok) {
      EXPECT_EQ(data, c.data) << c.type << " " << c.text;
    }
  }
}

}  // namespace
}  // namespace tovix::platform
