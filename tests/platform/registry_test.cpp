/*
 * Checks the registry store from single keys and values up to several connections on one hive
 * file. The RegistryTest cases each get a new hive in memory; the file cases keep one in a scratch
 * folder and open it twice, reopen it or use it from a forked child, to see which commits become
 * visible and what survives. Handles come from creating or opening a key and stay tied to that
 * key, even after it is deleted. Steps that later ones depend on are asserted, the rest only
 * expected. Children open their own connection after the fork and report through their exit
 * status.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/hive_checksums.h"
#include "platform/reg_key.h"
#include "tests/support/temp_folder.h"

namespace tovix::platform {
namespace {

namespace fs = std::filesystem;

// A failed open is recorded with the registry's own message and null is returned; the test is not
// ended here. Cases that expect a refusal call Registry::Open themselves, as this would count it
// as a failure.
std::unique_ptr<Registry> OpenHive(const std::string& path, HiveOptions options = {}) {
  std::string error;
  auto registry = Registry::Open(path, options, &error);
  EXPECT_NE(registry, nullptr) << error;
  return registry;
}

// A scratch folder for hive files.
class TempDir : public test_support::TempFolder {
 public:
  TempDir() : TempFolder("tovix-registry") {}
};

std::string ReadFile(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // A fixed text for a file that is not there lets a caller compare before and after without a
  // special case: missing both times compares equal.
  if (error) return "(missing)";
  std::string bytes(size, '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Replaces what the file held. The stream is a temporary, so the file is flushed and closed when
  // the statement ends and can be opened by the registry right after.
  std::ofstream(path, std::ios::binary) << bytes;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { reg_ = OpenHive(":memory:"); }

  // Makes the missing keys along the path as well, and opens the key when it already exists. The
  // caller owns the handle. On failure the test is marked failed and kNoKey comes back.
  HKey Create(HKey parent, std::string_view path) {
    HKey key = kNoKey;
    EXPECT_EQ(reg_->CreateKey(parent, path, kKeyAllAccess, &key), kErrorSuccess) << path;
    return key;
  }
  // Counts the index up until the first error of whatever kind. A dead handle therefore gives an
  // empty list, just like a key without subkeys; tests that must tell them apart look at the error
  // code.
  std::vector<std::string> Subkeys(HKey key) {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; reg_->EnumKey(key, i, &name) == kErrorSuccess; ++i) {
      names.push_back(name);
    }
    return names;
  }
  // Works like Subkeys, but the order is that in which the values were first set, not a sorted
  // one.
  std::vector<std::string> ValueNames(HKey key) {
    std::vector<std::string> names;
    RegValue value;
    for (std::uint32_t i = 0; reg_->EnumValue(key, i, &value) == kErrorSuccess; ++i) {
      names.push_back(value.name);
    }
    return names;
  }

  std::unique_ptr<Registry> reg_;
};

TEST_F(RegistryTest, KeysMatchWithoutCaseAndKeepTheirCase) {
  bool created = false;
  HKey services = kNoKey;
  ASSERT_EQ(reg_->CreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services", kKeyAllAccess,
                            &services, &created),
            kErrorSuccess);
  EXPECT_TRUE(created);

  // Intermediate keys exist, under any case, with doubled or trailing backslashes.
  for (const char* path : {"system\\currentcontrolset", "SYSTEM\\CURRENTCONTROLSET\\SERVICES\\",
                           "System\\\\CurrentControlSet\\Services"}) {
    HKey key = kNoKey;
    EXPECT_EQ(reg_->OpenKey(kHkeyLocalMachine, path, kKeyRead, &key), kErrorSuccess) << path;
    EXPECT_EQ(reg_->CloseKey(key), kErrorSuccess);
  }
  HKey again = kNoKey;
  ASSERT_EQ(reg_->CreateKey(kHkeyLocalMachine, "system\\CURRENTCONTROLSET\\services", kKeyAllAccess,
                            &again, &created),
            kErrorSuccess);
  EXPECT_FALSE(created);
  // One entry in its first spelling: the second create, in other case, neither added a key nor
  // renamed this one.
  EXPECT_EQ(Subkeys(kHkeyLocalMachine), std::vector<std::string>{"SYSTEM"});

  // An empty subkey opens the same key again.
  HKey same = kNoKey;
  ASSERT_EQ(reg_->OpenKey(services, "", kKeyRead, &same), kErrorSuccess);
  // Each open gives a handle of its own, though both name one key: what is set through the first
  // is read through the second below.
  EXPECT_NE(same, services);
  ASSERT_EQ(reg_->SetDword(services, "Start", 3), kErrorSuccess);
  std::uint32_t start = 0;
  EXPECT_EQ(reg_->GetDword(same, "START", &start), kErrorSuccess);
  EXPECT_EQ(start, 3u);

  // A made-up handle value, to show that a failed open does not write to its out-parameter.
  HKey untouched = 0x1234;
  // It is the middle part of the path that is missing here; opening, unlike creating, does not
  // make it.
  EXPECT_EQ(reg_->OpenKey(kHkeyLocalMachine, "SYSTEM\\Missing\\Services", kKeyRead, &untouched),
            kErrorFileNotFound);
  EXPECT_EQ(untouched, 0x1234u);
  // The roots are separate trees: SYSTEM was made under the machine root, so the user root has
  // none.
  EXPECT_EQ(reg_->OpenKey(kHkeyCurrentUser, "SYSTEM", kKeyRead, &untouched), kErrorFileNotFound);
}

TEST_F(RegistryTest, SubkeysSortByUpperCasedBytesAndValuesKeepCreationOrder) {
  const HKey key = Create(kHkeyCurrentUser, "Order");
  // Made out of order on purpose. "a1" compares as "A1" and so lands between "A" and "b". '_' is
  // 0x5F, above 'Z' at 0x5A but below 'a' at 0x61, so folding to lower case would have put it
  // first.
  for (const char* name : {"b", "_x", "A", "Z", "a1"}) reg_->CloseKey(Create(key, name));
  // '_' sorts after the upper-case letters, as Windows compares upper-cased names.
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"A", "a1", "b", "Z", "_x"}));
  std::string name = "untouched";
  // The five subkeys have the indexes 0 to 4, so 5 is the first one past the end, where the name
  // must stay as it was.
  EXPECT_EQ(reg_->EnumKey(key, 5, &name), kErrorNoMoreItems);
  EXPECT_EQ(name, "untouched");

  for (const char* value : {"zeta", "Alpha", "mid"}) ASSERT_EQ(reg_->SetDword(key, value, 1), 0);
  ASSERT_EQ(reg_->SetDword(key, "ALPHA", 2), kErrorSuccess);  // rewriting keeps place and name
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"zeta", "Alpha", "mid"}));
  // Deleting gives up the place in the order. Setting the value again makes a new one, which also
  // takes the new spelling "zeta".
  ASSERT_EQ(reg_->DeleteValue(key, "ZETA"), kErrorSuccess);
  ASSERT_EQ(reg_->SetDword(key, "zeta", 3), kErrorSuccess);  // a new value goes last
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
  RegValue value;
  EXPECT_EQ(reg_->EnumValue(key, 3, &value), kErrorNoMoreItems);
  EXPECT_EQ(reg_->DeleteValue(key, "zeta"), kErrorSuccess);
  EXPECT_EQ(reg_->DeleteValue(key, "zeta"), kErrorFileNotFound);
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytesExactly) {
  const HKey key = Create(kHkeyClassesRoot, "Types");
  // What is stored is exactly what was passed: no zero is added to a string, a DWORD may have any
  // byte order, an unknown type number is kept, and no data at all is fine. A value name may hold
  // a 0x5C byte, since names of values are not split into paths.
  const struct {
    const char* name;
    RegType type;
    Bytes data;
  } cases[] = {
      {"", kRegSz, {'d', 'e', 'f', 0}},      // the unnamed value
      {"NoTerminator", kRegSz, {'a', 'b'}},  // read back without a zero
      {"Expand", kRegExpandSz, {'%', 'X', '%', 0}},
      {"Binary", kRegBinary, {0x00, 0xFF, 0x80, 0x00}},  // zeros and high bytes
      {"Dword", kRegDword, {1, 2, 3, 4}},
      {"BigEndian", kRegDwordBigEndian, {1, 2, 3, 4}},
      {"Multi", kRegMultiSz, {'a', 0, 'b', 0, 0}},
      {"Link", kRegLink, {'\\', 0}},
      {"None", kRegNone, {}},
      {"EmptySz", kRegSz, {}},
      {"OddType", 0x1234, {9}},
      {"Ansi\x83\x5C\xE9", kRegSz, {0x82, 0xA0, 0xE9, 0}},  // bytes, never UTF-8
  };
  for (const auto& c : cases) {
    ASSERT_EQ(reg_->SetValue(key, c.name, c.type, c.data.data(),
                             static_cast<std::uint32_t>(c.data.size())),
              kErrorSuccess)
        << c.name;
  }
  // Reads begin only after all values are written, so a value that overwrote another under a
  // wrongly matched name would show up.
  for (const auto& c : cases) {
    // Neither the type nor the byte is a result any case expects, so a query that left them alone,
    // above all for the empty values, would fail.
    RegType type = 99;
    Bytes data{7};
    ASSERT_EQ(reg_->QueryValue(key, c.name, &type, &data), kErrorSuccess) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
  // The unnamed value is listed like the others, with an empty name, and comes first because it
  // was set first.
  EXPECT_EQ(ValueNames(key).front(), "");
  std::string text;
  // The string was stored without a zero; reading it as text returns both letters and cuts nothing
  // off.
  EXPECT_EQ(reg_->GetString(key, "NoTerminator", &text), kErrorSuccess);
  EXPECT_EQ(text, "ab");
  // The type decides: binary data is not handed out as text.
  EXPECT_EQ(reg_->GetString(key, "Binary", &text), kErrorInvalidData);
}

TEST_F(RegistryTest, QueryValueWithACallerBuffer) {
  const HKey key = Create(kHkeyCurrentUser, "Buffer");
  ASSERT_EQ(reg_->SetString(key, "Name", "hello"), kErrorSuccess);  // 6 bytes with the zero

  RegType type = 0;
  std::uint32_t size = 0;
  // Without a buffer the call is a question for the size and succeeds. The name is found in
  // another case here.
  EXPECT_EQ(reg_->QueryValue(key, "name", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, 6u);

  std::uint8_t small[4] = {'x', 'x', 'x', 'x'};
  // The size goes in as the room available and comes out as the room needed. Four bytes are too
  // few for six, so the call says so, and a caller can try again with a larger buffer.
  size = sizeof small;
  type = 0;
  EXPECT_EQ(reg_->QueryValue(key, "Name", &type, small, &size), kErrorMoreData);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, kRegSz);

  std::uint8_t exact[6] = {};
  size = sizeof exact;
  // A buffer of exactly the needed size is enough, and a caller not interested in the type may
  // pass null for it.
  EXPECT_EQ(reg_->QueryValue(key, "Name", nullptr, exact, &size), kErrorSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(exact), 6), std::string("hello\0", 6));

  // A missing value leaves every out-parameter alone.
  type = 42;
  size = 4;
  EXPECT_EQ(reg_->QueryValue(key, "Missing", &type, small, &size), kErrorFileNotFound);
  EXPECT_EQ(type, 42u);
  EXPECT_EQ(size, 4u);
  // Still the first filler byte, so neither this call nor the earlier one with too little room
  // wrote to the start of the buffer.
  EXPECT_EQ(small[0], 'x');
  // A buffer without a size is refused, as its length would be unknown.
  EXPECT_EQ(reg_->QueryValue(key, "Name", &type, small, nullptr), kErrorInvalidParameter);
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndMaxima) {
  const HKey key = Create(kHkeyCurrentUser, "Info");
  RegKeyInfo info;
  ASSERT_EQ(reg_->QueryInfoKey(key, &info), kErrorSuccess);
  // All four are unsigned, so adding them up checks at once that a new key reports zero for each.
  EXPECT_EQ(info.subkeys + info.values + info.max_subkey_len + info.max_value_len, 0u);

  // Makes two keys, of which "Deeper" belongs to "Sub" and not to this key. The longest direct
  // name is then "LongerSub" with 9 characters.
  reg_->CloseKey(Create(key, "Sub\\Deeper"));  // only direct subkeys count
  reg_->CloseKey(Create(key, "LongerSub"));
  ASSERT_EQ(reg_->SetBinary(key, "Blob", Bytes(300, 1)), kErrorSuccess);
  ASSERT_EQ(reg_->SetString(key, "ValueName", "x"), kErrorSuccess);
  ASSERT_EQ(reg_->QueryInfoKey(key, &info), kErrorSuccess);
  EXPECT_EQ(info.subkeys, 2u);
  EXPECT_EQ(info.max_subkey_len, 9u);
  EXPECT_EQ(info.values, 2u);
  EXPECT_EQ(info.max_value_name_len, 9u);
  // The blob's 300 bytes beat the two bytes of "x" and its zero. The maxima of names and of data
  // are taken separately, so they may come from different values.
  EXPECT_EQ(info.max_value_len, 300u);
}

// Only ASCII letters fold, and in code page 932 never the second byte of a character,
// which may also be a backslash that separates nothing.
// The key holder: every failure is false and leaves what the caller passed as it was; a
// key is closed once, by whoever holds it last.
TEST_F(RegistryTest, AKeyHolderReportsEveryFailureAndTouchesNothingThen) {
  RegKey root(*reg_);
  ASSERT_TRUE(root.Create(kHkeyLocalMachine, "SOFTWARE\\Holder"));
  // Fails because the holder already has a key, not because the key exists; the handle it holds
  // stays the same.
  EXPECT_FALSE(root.Create(kHkeyLocalMachine, "SOFTWARE\\Holder"));  // one key at a time
  // Negative on purpose: a DWORD has no sign, and the holder has to give back -2 and not a large
  // positive number.
  ASSERT_TRUE(root.WriteDword("Count", -2));
  ASSERT_TRUE(root.WriteString("Name", "Office"));

  // These start values must outlive the three failed reads, so a caller can set a default first
  // and ignore a missing or mistyped value.
  std::int32_t number = 7;
  std::string text = "kept";
  EXPECT_FALSE(root.ReadDword("Name", number));  // not a DWORD
  EXPECT_FALSE(root.ReadString("Count", text));  // not a text
  EXPECT_FALSE(root.ReadDword("Missing", number));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(root.ReadDword("Count", number));
  EXPECT_EQ(number, -2);

  // Subkeys go to holders made without a registry: they take their parent's.
  RegKey missing;
  // After a failed open the holder is still empty and could be used for another key.
  EXPECT_FALSE(root.OpenSub("Missing", missing));
  EXPECT_FALSE(missing.IsOpen());
  RegKey sub;
  ASSERT_TRUE(root.CreateSub("Child", sub));
  EXPECT_TRUE(sub.WriteDword("Here", 1));
  RegKey again;
  ASSERT_TRUE(root.OpenSub("Child", again));
  EXPECT_TRUE(again.ReadDword("Here", number));
  EXPECT_EQ(number, 1);
  std::string name;
  EXPECT_TRUE(root.EnumSubkey(0, name));
  EXPECT_EQ(name, "Child");
  // There is one subkey, so index 1 is past the end; the name found by the call before stays.
  EXPECT_FALSE(root.EnumSubkey(1, name));
  EXPECT_EQ(name, "Child");

  // Moved, the key is the new holder's alone.
  const HKey handle = root.handle();
  RegKey moved = std::move(root);
  EXPECT_FALSE(root.IsOpen());
  // Closing a holder without a key reports false and does no harm to the key that moved away. That
  // is what keeps one handle from being closed twice.
  EXPECT_FALSE(root.Close());
  EXPECT_EQ(moved.handle(), handle);
  EXPECT_TRUE(moved.Close());
  EXPECT_FALSE(moved.Close());
  std::uint32_t dword = 0;
  // Asks the registry itself with the old number: the handle is unknown there, so the holder's
  // Close reached the registry and did not merely forget the key.
  EXPECT_EQ(reg_->GetDword(handle, "Count", &dword), kErrorInvalidHandle);

  RegKey none;
  EXPECT_FALSE(none.Open(kHkeyLocalMachine, "SOFTWARE"));  // no registry to open it in
}

TEST(RegistryNames, FoldAndSplitOnlyWhatTheCodePageSays) {
  // Each row makes a key and a value under the first name and looks both up under the second. In
  // code page 932 the byte 0x83 starts a double-byte character, so a following 0x61 or 0x5C is its
  // second half; in 1252 the same bytes are the letter a and a backslash. In the last row the path
  // therefore splits into two keys, and the listing shows the parent, "\x83".
  const struct {
    std::uint32_t code_page;
    const char* first;
    const char* second;
    bool same;
    const char* listed;  // the key as enumerated
  } cases[] = {
      {1252, "abc", "ABC", true, "abc"},
      {1252, "\xE9t\xE9", "\xC9t\xC9", false, "\xE9t\xE9"},  // accented letters stay apart
      {1252, "\x83\x61", "\x83\x41", true, "\x83\x61"},      // single-byte: 0x61 is 'a'
      {932, "\x83\x61", "\x83\x41", false, "\x83\x61"},      // two different katakana
      {932, "\x83\x41x", "\x83\x41X", true, "\x83\x41x"},
      {932, "a\x83", "A\x83", true, "a\x83"},  // a lead byte at the end
      {932,
       "\x83\x5C"
       "a",
       "\x83\x5C"
       "A",
       true,
       "\x83\x5C"
       "a"},  // 0x5C: half a character
      {1252,
       "\x83\x5C"
       "a",
       "\x83\\A", true, "\x83"},  // ... or a separator
  };
  for (const auto& c : cases) {
    HiveOptions options;
    options.code_page = c.code_page;
    auto reg = OpenHive(":memory:", options);
    HKey key = kNoKey;
    ASSERT_EQ(reg->CreateKey(kHkeyCurrentUser, c.first, kKeyAllAccess, &key), kErrorSuccess);
    // The same bytes name a value too, so the folding of value names is tested along with that of
    // keys. Here a backslash splits nothing, whatever the code page.
    ASSERT_EQ(reg->SetDword(key, c.first, 1), kErrorSuccess);
    HKey other = kNoKey;
    // The key and the value have to agree: both are found, or neither is.
    const WinError want = c.same ? kErrorSuccess : kErrorFileNotFound;
    EXPECT_EQ(reg->OpenKey(kHkeyCurrentUser, c.second, kKeyRead, &other), want) << c.first;
    std::uint32_t value = 0;
    EXPECT_EQ(reg->GetDword(key, c.second, &value), want) << c.first;
    std::string name;
    EXPECT_EQ(reg->EnumKey(kHkeyCurrentUser, 0, &name), kErrorSuccess);
    EXPECT_EQ(name, c.listed);
  }
}

TEST_F(RegistryTest, ClosedAndDeletedHandlesFail) {
  // Two handles, one on the child and one on the parent, are held while the tree is deleted by
  // name from the root. Both have to notice, the child's as well, though it was not named in the
  // call.
  const HKey key = Create(kHkeyCurrentUser, "Gone\\Child");
  const HKey parent = Create(kHkeyCurrentUser, "Gone");
  ASSERT_EQ(reg_->SetDword(key, "v", 1), kErrorSuccess);
  ASSERT_EQ(reg_->DeleteTree(kHkeyCurrentUser, "gone"), kErrorSuccess);

  std::uint32_t dword = 0;
  RegKeyInfo info;
  std::string name;
  RegValue value;
  HKey sub = kNoKey;
  // Two errors are kept apart in this test: "key deleted" for a handle that is still open on a key
  // that is gone, and "invalid handle" for one that is closed or was never given out.
  EXPECT_EQ(reg_->GetDword(key, "v", &dword), kErrorKeyDeleted);
  EXPECT_EQ(reg_->SetDword(key, "v", 2), kErrorKeyDeleted);
  EXPECT_EQ(reg_->DeleteValue(key, "v"), kErrorKeyDeleted);
  EXPECT_EQ(reg_->QueryInfoKey(key, &info), kErrorKeyDeleted);
  EXPECT_EQ(reg_->EnumKey(parent, 0, &name), kErrorKeyDeleted);
  EXPECT_EQ(reg_->EnumValue(key, 0, &value), kErrorKeyDeleted);
  // An empty path would open the same key again; a dead handle cannot be used to get a fresh one.
  EXPECT_EQ(reg_->OpenKey(key, "", kKeyRead, &sub), kErrorKeyDeleted);
  EXPECT_EQ(reg_->OpenKey(parent, "Child", kKeyRead, &sub), kErrorKeyDeleted);
  EXPECT_EQ(reg_->CreateKey(parent, "New", kKeyAllAccess, &sub), kErrorKeyDeleted);
  // Making the key again does not revive the old handle.
  reg_->CloseKey(Create(kHkeyCurrentUser, "Gone\\Child"));
  EXPECT_EQ(reg_->SetDword(key, "v", 2), kErrorKeyDeleted);

  // A handle on a deleted key still has to be closed, and that succeeds once. From then on the
  // number means nothing, and the error changes accordingly.
  EXPECT_EQ(reg_->CloseKey(key), kErrorSuccess);
  EXPECT_EQ(reg_->CloseKey(key), kErrorInvalidHandle);
  EXPECT_EQ(reg_->SetDword(key, "v", 2), kErrorInvalidHandle);
  EXPECT_EQ(reg_->QueryInfoKey(0x4242, &info), kErrorInvalidHandle);
  for (HKey root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine}) {
    // The roots are not opened by anybody, so closing one reports success and changes nothing;
    // code that closes every handle it was given need not treat them apart.
    EXPECT_EQ(reg_->CloseKey(root), kErrorSuccess);
    EXPECT_EQ(reg_->QueryInfoKey(root, &info), kErrorSuccess);  // roots stay usable
  }
}

TEST_F(RegistryTest, DeleteKeyOnlyForLeavesAndDeleteTreeForSubtrees) {
  const HKey top = Create(kHkeyCurrentUser, "Top");
  reg_->CloseKey(Create(top, "Mid\\Leaf"));
  ASSERT_EQ(reg_->SetDword(top, "kept?", 1), kErrorSuccess);

  EXPECT_EQ(reg_->DeleteKey(top, "Mid"), kErrorAccessDenied);  // has a subkey
  EXPECT_EQ(reg_->DeleteKey(top, "Nothing"), kErrorFileNotFound);
  // From the bottom up: once the leaf is gone, "Mid" has no subkey left and the same call that was
  // refused above succeeds.
  EXPECT_EQ(reg_->DeleteKey(top, "MID\\leaf"), kErrorSuccess);
  EXPECT_EQ(reg_->DeleteKey(top, "Mid"), kErrorSuccess);
  EXPECT_TRUE(Subkeys(top).empty());
  for (HKey root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine}) {
    EXPECT_EQ(reg_->DeleteKey(root, ""), kErrorAccessDenied);
    // A lone backslash has no name in it, so the path means the root itself, as an empty one does.
    EXPECT_EQ(reg_->DeleteTree(root, "\\"), kErrorSuccess);  // empties, keeps the root
  }
  EXPECT_TRUE(Subkeys(kHkeyCurrentUser).empty());

  const HKey tree = Create(kHkeyCurrentUser, "Tree");
  reg_->CloseKey(Create(tree, "A\\B\\C"));
  reg_->CloseKey(Create(tree, "D"));
  ASSERT_EQ(reg_->SetDword(tree, "v", 1), kErrorSuccess);
  // The values go as well as the subkeys, which the sum of both counts shows. The handle stays
  // good, and new keys are made through it next.
  ASSERT_EQ(reg_->DeleteTree(tree, ""), kErrorSuccess);  // empties the key itself
  RegKeyInfo info;
  ASSERT_EQ(reg_->QueryInfoKey(tree, &info), kErrorSuccess);
  EXPECT_EQ(info.subkeys + info.values, 0u);
  reg_->CloseKey(Create(tree, "A\\B"));
  // Named from its parent, the key itself is removed too, unlike with an empty path. A second call
  // therefore finds nothing.
  EXPECT_EQ(reg_->DeleteTree(kHkeyCurrentUser, "tree"), kErrorSuccess);
  EXPECT_EQ(reg_->DeleteTree(kHkeyCurrentUser, "tree"), kErrorFileNotFound);
  HKey key = kNoKey;
  EXPECT_EQ(reg_->OpenKey(kHkeyCurrentUser, "Tree\\A", kKeyRead, &key), kErrorFileNotFound);
}

TEST_F(RegistryTest, ReadOnlyHandleCannotWrite) {
  reg_->CloseKey(Create(kHkeyCurrentUser, "Soft\\Sub"));
  HKey key = kNoKey;
  ASSERT_EQ(reg_->OpenKey(kHkeyCurrentUser, "Soft", kKeyRead, &key), kErrorSuccess);
  HKey sub = kNoKey;
  EXPECT_EQ(reg_->SetDword(key, "v", 1), kErrorAccessDenied);
  // There is no value "v" yet, but the answer is about rights: they are checked before the value
  // is looked up.
  EXPECT_EQ(reg_->DeleteValue(key, "v"), kErrorAccessDenied);
  EXPECT_EQ(reg_->CreateKey(key, "New", kKeyAllAccess, &sub), kErrorAccessDenied);
  EXPECT_EQ(reg_->DeleteKey(key, "Sub"), kErrorAccessDenied);
  EXPECT_EQ(reg_->DeleteTree(key, ""), kErrorAccessDenied);
  // Rights belong to the handle and not to the key. The same key opened with just the right to set
  // values takes the write refused a moment ago.
  ASSERT_EQ(reg_->OpenKey(kHkeyCurrentUser, "Soft", kKeySetValue, &key), kErrorSuccess);
  EXPECT_EQ(reg_->SetDword(key, "v", 1), kErrorSuccess);
}

// A non-administrator reads HKEY_LOCAL_MACHINE but cannot change it; the user's own
// roots stay writable.
TEST(RegistryRights, NonAdministratorHasMachineKeysReadOnly) {
  TempDir dir;
  const std::string path = dir.File("hive.db");
  {
    // The administrator's connection is closed at the end of this block, so the user below opens a
    // finished file and gets the rights from the options alone.
    auto admin = OpenHive(path);
    HKey key = kNoKey;
    ASSERT_EQ(admin->CreateKey(kHkeyLocalMachine, "SOFTWARE\\Vendor\\Sub", kKeyAllAccess, &key),
              kErrorSuccess);
    // A value directly on the root, which needs no opened key: the root handle itself must be
    // read-only for the user.
    ASSERT_EQ(admin->SetDword(kHkeyLocalMachine, "RootValue", 7), kErrorSuccess);
    EXPECT_TRUE(admin->IsAdministrator());
  }
  HiveOptions options;
  options.administrator = false;
  auto user = OpenHive(path, options);
  EXPECT_FALSE(user->IsAdministrator());
  HKey key = kNoKey;
  EXPECT_EQ(user->OpenKey(kHkeyLocalMachine, "SOFTWARE\\Vendor", kKeyWrite, &key),
            kErrorAccessDenied);
  EXPECT_EQ(user->OpenKey(kHkeyLocalMachine, "SOFTWARE\\Vendor", kKeyAllAccess, &key),
            kErrorAccessDenied);
  // The key is looked up before the rights are judged, so a missing one is reported as missing
  // even when the access asked for would be refused.
  EXPECT_EQ(user->OpenKey(kHkeyLocalMachine, "SOFTWARE\\Missing", kKeyAllAccess, &key),
            kErrorFileNotFound);
  ASSERT_EQ(user->OpenKey(kHkeyLocalMachine, "SOFTWARE\\Vendor", kKeyRead, &key), kErrorSuccess);
  std::uint32_t value = 0;
  EXPECT_EQ(user->GetDword(kHkeyLocalMachine, "RootValue", &value), kErrorSuccess);

  HKey sub = kNoKey;
  // Runs through the root and a key opened for reading. Below the latter the paths name nothing,
  // and the answer is still a refusal: for changes, the rights come before the lookup.
  for (HKey parent : {kHkeyLocalMachine, key}) {
    EXPECT_EQ(user->CreateKey(parent, "SOFTWARE\\New", kKeyRead, &sub), kErrorAccessDenied);
    // An empty path would only open the existing key, but creating is refused here even then, and
    // even when just reading is asked for.
    EXPECT_EQ(user->CreateKey(parent, "", kKeyRead, &sub), kErrorAccessDenied);
    EXPECT_EQ(user->SetDword(parent, "RootValue", 8), kErrorAccessDenied);
    EXPECT_EQ(user->DeleteValue(parent, "RootValue"), kErrorAccessDenied);
    EXPECT_EQ(user->DeleteKey(parent, "SOFTWARE\\Vendor\\Sub"), kErrorAccessDenied);
    EXPECT_EQ(user->DeleteTree(parent, "SOFTWARE"), kErrorAccessDenied);
  }
  // Confirms that the refusals were real: the value set by the administrator is still 7 after the
  // attempts to write 8, to delete it and to remove keys.
  EXPECT_EQ(user->GetDword(kHkeyLocalMachine, "RootValue", &value), kErrorSuccess);
  EXPECT_EQ(value, 7u);
  for (HKey root : {kHkeyCurrentUser, kHkeyClassesRoot}) {
    ASSERT_EQ(user->CreateKey(root, "Mine", kKeyAllAccess, &sub), kErrorSuccess);
    EXPECT_EQ(user->SetDword(sub, "v", 1), kErrorSuccess);
    EXPECT_EQ(user->DeleteTree(root, "Mine"), kErrorSuccess);
  }
}

TEST_F(RegistryTest, TransactionsCommitRollBackAndNest) {
  const HKey key = Create(kHkeyCurrentUser, "Txn");
  ASSERT_EQ(reg_->SetDword(key, "before", 1), kErrorSuccess);
  std::uint32_t value = 0;

  ASSERT_EQ(reg_->BeginTransaction(), kErrorSuccess);
  ASSERT_EQ(reg_->SetDword(key, "before", 2), kErrorSuccess);
  // Deletes the very key that "key" is open on. After the rollback the handle works again, so its
  // state has to follow the content of the hive and cannot be a mark set once at deletion.
  ASSERT_EQ(reg_->DeleteTree(kHkeyCurrentUser, "Txn"), kErrorSuccess);
  reg_->RollbackTransaction();
  EXPECT_EQ(reg_->GetDword(key, "before", &value), kErrorSuccess);
  EXPECT_EQ(value, 1u);

  // Nested: the inner level is a savepoint of the outer group.
  ASSERT_EQ(reg_->BeginTransaction(), kErrorSuccess);
  ASSERT_EQ(reg_->SetDword(key, "outer", 1), kErrorSuccess);
  ASSERT_EQ(reg_->BeginTransaction(), kErrorSuccess);
  ASSERT_EQ(reg_->SetDword(key, "undone", 1), kErrorSuccess);
  // Undoes the inner level alone. "outer", set before it, is kept, and the group goes on with
  // another inner level.
  reg_->RollbackTransaction();
  ASSERT_EQ(reg_->BeginTransaction(), kErrorSuccess);
  ASSERT_EQ(reg_->SetDword(key, "inner", 1), kErrorSuccess);
  // The first commit closes the inner level and the second the whole group. Each begin needs its
  // own commit or rollback.
  ASSERT_EQ(reg_->CommitTransaction(), kErrorSuccess);
  ASSERT_EQ(reg_->CommitTransaction(), kErrorSuccess);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"before", "outer", "inner"}));
  // Nothing is open any more, so there is nothing to commit.
  EXPECT_EQ(reg_->CommitTransaction(), kErrorInvalidParameter);

  {
    RegistryTransaction txn(*reg_);
    // A constructor cannot return an error, so the result of the begin is kept for the caller to
    // ask.
    ASSERT_EQ(txn.begin_result(), kErrorSuccess);
    ASSERT_EQ(reg_->SetDword(key, "dropped", 1), kErrorSuccess);
  }  // not committed: rolled back
  {
    RegistryTransaction txn(*reg_);
    ASSERT_EQ(reg_->SetDword(key, "kept", 1), kErrorSuccess);
    // After a commit the end of the block must not roll back, or "kept" would be missing from the
    // list below.
    ASSERT_EQ(txn.Commit(), kErrorSuccess);
  }
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"before", "outer", "inner", "kept"}));
}

// A key made inside an undone group is gone, and its handle never comes to name a
// key made afterwards.
TEST_F(RegistryTest, HandleOfAKeyCreatedInARolledBackGroupStaysDead) {
  ASSERT_EQ(reg_->BeginTransaction(), kErrorSuccess);
  const HKey ghost = Create(kHkeyCurrentUser, "Ghost");
  reg_->RollbackTransaction();
  // Made directly after the rollback, when a number freed by the undone key would be the first to
  // be given out again. If that happened, the old handle would write into this key.
  const HKey real = Create(kHkeyCurrentUser, "Real");
  ASSERT_EQ(reg_->SetDword(real, "v", 1), kErrorSuccess);
  EXPECT_EQ(reg_->SetDword(ghost, "v", 2), kErrorKeyDeleted);
  // The listing stops at its first error, so the dead handle shows no values, not the "v" that was
  // set on the other key.
  EXPECT_EQ(ValueNames(ghost), std::vector<std::string>{});
  EXPECT_EQ(Subkeys(kHkeyCurrentUser), std::vector<std::string>{"Real"});
}

TEST(RegistryThreads, OneObjectServesSeveralThreads) {
  auto reg = OpenHive(":memory:");
  std::vector<std::thread> threads;
  // Atomic because all four threads count in it. The result is checked after they have joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value: the loop changes its own copy while the threads are
    // starting. Each thread thus works under a parent key of its own, T0 to T3.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        HKey key = kNoKey;
        const std::string path = "T" + std::to_string(t) + "\\K" + std::to_string(i);
        // The checks run from left to right and stop at the first failure, so a handle that was
        // not obtained is not used.
        if (reg->CreateKey(kHkeyCurrentUser, path, kKeyAllAccess, &key) != kErrorSuccess ||
            reg->SetDword(key, "i", static_cast<std::uint32_t>(i)) != kErrorSuccess ||
            reg->CloseKey(key) != kErrorSuccess) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  RegKeyInfo info;
  HKey key = kNoKey;
  ASSERT_EQ(reg->OpenKey(kHkeyCurrentUser, "T3", kKeyRead, &key), kErrorSuccess);
  ASSERT_EQ(reg->QueryInfoKey(key, &info), kErrorSuccess);
  // A key lost to a race would be missing here even if all calls had reported success: one thread
  // made 50 keys under this parent.
  EXPECT_EQ(info.subkeys, 50u);
}

// Two objects on one hive file, as two processes (or a program and its tool) hold it.
struct SharedHive {
  TempDir dir;
  const std::string path = dir.File("hive.db");
  std::unique_ptr<Registry> first = OpenHive(path);
  std::unique_ptr<Registry> second = OpenHive(path);
};

TEST(RegistryFile, TwoObjectsShareOneFileAndItPersists) {
  SharedHive hive;
  const std::string& path = hive.path;
  // References and not copies, so the resets further down close the connections held by the
  // struct.
  std::unique_ptr<Registry>& first = hive.first;
  std::unique_ptr<Registry>& second = hive.second;
  HKey key = kNoKey;
  ASSERT_EQ(first->CreateKey(kHkeyCurrentUser, "Shared", kKeyAllAccess, &key), kErrorSuccess);
  ASSERT_EQ(first->SetString(key, "Text", "one"), kErrorSuccess);

  HKey seen = kNoKey;
  ASSERT_EQ(second->OpenKey(kHkeyCurrentUser, "SHARED", kKeyAllAccess, &seen), kErrorSuccess);
  std::string text;
  ASSERT_EQ(second->GetString(seen, "text", &text), kErrorSuccess);
  EXPECT_EQ(text, "one");

  // A group open in one object is invisible to the other until it commits.
  ASSERT_EQ(first->BeginTransaction(), kErrorSuccess);
  ASSERT_EQ(first->SetString(key, "Text", "two"), kErrorSuccess);
  ASSERT_EQ(second->GetString(seen, "Text", &text), kErrorSuccess);
  EXPECT_EQ(text, "one");
  ASSERT_EQ(first->CommitTransaction(), kErrorSuccess);
  ASSERT_EQ(second->GetString(seen, "Text", &text), kErrorSuccess);
  EXPECT_EQ(text, "two");

  // A key deleted through one object is deleted for the other's handle.
  ASSERT_EQ(first->DeleteTree(kHkeyCurrentUser, "Shared"), kErrorSuccess);
  // The second object had read through this handle before; what it remembers must not hide a
  // deletion committed by the first.
  EXPECT_EQ(second->GetString(seen, "Text", &text), kErrorKeyDeleted);
  ASSERT_EQ(second->SetDword(kHkeyCurrentUser, "Last", 5), kErrorSuccess);

  // Both connections are closed before the hive is opened again, so what is read next comes from
  // the file and not from either object. With create off, the open would fail if the file were not
  // there.
  first.reset();
  second.reset();
  auto reopened = OpenHive(path, {.administrator = true, .create = false});
  std::uint32_t value = 0;
  EXPECT_EQ(reopened->GetDword(kHkeyCurrentUser, "last", &value), kErrorSuccess);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(reopened->Path(), path);
}

// What was read before stays true only until another connection commits: a key deleted
// and made again under the same name is another key, and paths and lists follow.
TEST(RegistryFile, ReadsFollowAnotherConnectionsCommits) {
  SharedHive hive;
  Registry* writer = hive.first.get();
  Registry* reader = hive.second.get();
  HKey made = kNoKey;
  ASSERT_EQ(writer->CreateKey(kHkeyCurrentUser, "Watched\\Sub", kKeyAllAccess, &made), 0);
  ASSERT_EQ(writer->SetDword(kHkeyCurrentUser, "v", 1), kErrorSuccess);

  HKey watched = kNoKey;
  ASSERT_EQ(reader->OpenKey(kHkeyCurrentUser, "Watched", kKeyRead, &watched), kErrorSuccess);
  std::string name;
  // Read once before the change so that the reader has had the chance to keep the list; the checks
  // after the commit would otherwise prove little about stale copies.
  ASSERT_EQ(reader->EnumKey(watched, 0, &name), kErrorSuccess);
  EXPECT_EQ(name, "Sub");
  std::uint32_t v = 0;
  ASSERT_EQ(reader->GetDword(kHkeyCurrentUser, "v", &v), kErrorSuccess);

  {
    // Deletion and new creation arrive in one commit. The reader gets no chance to see the name
    // missing in between and has to tell by the key's identity, not its name, that the old one is
    // gone.
    RegistryTransaction txn(*writer);
    ASSERT_EQ(writer->DeleteTree(kHkeyCurrentUser, "Watched"), kErrorSuccess);
    HKey again = kNoKey;
    ASSERT_EQ(writer->CreateKey(kHkeyCurrentUser, "watched\\Other", kKeyAllAccess, &again), 0);
    ASSERT_EQ(writer->SetDword(kHkeyCurrentUser, "v", 2), kErrorSuccess);
    ASSERT_EQ(txn.Commit(), kErrorSuccess);
  }
  // A key of this name exists, but it is a different one, so the old handle is dead and does not
  // slide over to it.
  EXPECT_EQ(reader->EnumKey(watched, 0, &name), kErrorKeyDeleted);
  EXPECT_EQ(reader->GetDword(kHkeyCurrentUser, "v", &v), kErrorSuccess);
  EXPECT_EQ(v, 2u);
  HKey sub = kNoKey;
  EXPECT_EQ(reader->OpenKey(kHkeyCurrentUser, "Watched\\Sub", kKeyRead, &sub), kErrorFileNotFound);
  ASSERT_EQ(reader->OpenKey(kHkeyCurrentUser, "Watched\\Other", kKeyRead, &sub), kErrorSuccess);
  std::vector<std::string> listed;
  for (std::uint32_t i = 0; reader->EnumKey(kHkeyCurrentUser, i, &name) == kErrorSuccess; ++i) {
    listed.push_back(name);
  }
  // The lower-case spelling belongs to the new key; the old "Watched" would show that the reader
  // used a list from before the commit.
  EXPECT_EQ(listed, std::vector<std::string>{"watched"});
}

// Inside a group, reads show the group's own writes at once (in place, in order), and a
// rollback brings back what was there, on a file as in memory.
TEST(RegistryFile, ReadsInsideAGroupShowItsWritesUntilItIsUndone) {
  TempDir dir;
  // The same steps run on a hive in memory and on a file, as both have to behave alike inside a
  // group.
  for (const std::string& path : {std::string(":memory:"), dir.File("hive.db")}) {
    SCOPED_TRACE(path);
    auto reg = OpenHive(path);
    HKey group = kNoKey;
    HKey key = kNoKey;
    ASSERT_EQ(reg->CreateKey(kHkeyCurrentUser, "Group", kKeyAllAccess, &group), kErrorSuccess);
    ASSERT_EQ(reg->CreateKey(group, "Key", kKeyAllAccess, &key), kErrorSuccess);
    ASSERT_EQ(reg->SetDword(key, "first", 1), kErrorSuccess);
    ASSERT_EQ(reg->SetDword(key, "second", 2), kErrorSuccess);
    // Lists value names or subkey names, as the flag says, and ends at the first error. It takes
    // the key as an argument so that one helper serves both the parent and the child.
    auto names = [&](HKey k, bool values) {
      std::vector<std::string> out;
      RegValue value;
      std::string name;
      for (std::uint32_t i = 0;; ++i) {
        if ((values ? reg->EnumValue(k, i, &value) : reg->EnumKey(k, i, &name)) != kErrorSuccess) {
          return out;
        }
        out.push_back(values ? value.name : name);
      }
    };
    const std::vector<std::string> before_values{"first", "second"};
    ASSERT_EQ(names(key, true), before_values);
    ASSERT_EQ(names(group, false), std::vector<std::string>{"Key"});

    ASSERT_EQ(reg->BeginTransaction(), kErrorSuccess);
    // Other case, same value: it gets the number 10 but keeps its first place and its spelling
    // "first" in the list.
    ASSERT_EQ(reg->SetDword(key, "FIRST", 10), kErrorSuccess);
    ASSERT_EQ(reg->SetString(key, "third", "three"), kErrorSuccess);
    HKey sub = kNoKey;
    ASSERT_EQ(reg->CreateKey(group, "Another\\Deeper", kKeyAllAccess, &sub), kErrorSuccess);
    // Sorted by upper-cased names, AAA comes before ANOTHER and KEY, though it was made last.
    ASSERT_EQ(reg->CreateKey(group, "aaa", kKeyAllAccess, &sub), kErrorSuccess);
    std::uint32_t value = 0;
    ASSERT_EQ(reg->GetDword(key, "first", &value), kErrorSuccess);
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(names(key, true), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(names(group, false), (std::vector<std::string>{"aaa", "Another", "Key"}));
    RegKeyInfo info;
    ASSERT_EQ(reg->QueryInfoKey(key, &info), kErrorSuccess);
    EXPECT_EQ(info.values, 3u);
    // "three" and its zero are 6 bytes, more than the 4 of a DWORD, so the maximum has to count
    // the value written in this group.
    EXPECT_EQ(info.max_value_len, 6u);
    ASSERT_EQ(reg->OpenKey(group, "ANOTHER\\deeper", kKeyRead, &sub), kErrorSuccess);
    reg->RollbackTransaction();

    // From here on the reads are the same as before the group and must give the old answers,
    // although newer ones were handed out in between.
    ASSERT_EQ(reg->GetDword(key, "first", &value), kErrorSuccess);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(names(key, true), before_values);
    EXPECT_EQ(names(group, false), std::vector<std::string>{"Key"});
    EXPECT_EQ(reg->OpenKey(group, "Another", kKeyRead, &sub), kErrorFileNotFound);
  }
}

// An older hive's index by creation order is dropped at open; what the hive holds, and
// the order of its values, stay as they were.
TEST(RegistryFile, AnOlderHivesIndexGoesAndItsContentStays) {
  TempDir dir;
  const std::string path = dir.File("hive.db");
  {
    auto reg = OpenHive(path);
    // Neither in alphabetical order nor in its reverse, so that a listing by name could not pass
    // for the order of creation.
    for (const char* name : {"zeta", "alpha", "mid"}) {
      ASSERT_EQ(reg->SetDword(kHkeyCurrentUser, name, 1), kErrorSuccess);
    }
  }
  // Counts the index with a plain SQLite connection of its own, closed again each time, so the
  // answer comes from the file and not from a Registry object.
  auto indexes = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name='vals_by_seq'", -1, &stmt,
                       nullptr);
    sqlite3_step(stmt);
    const int count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
  };
  {
    // Written as the program writes its hives: every page with its checksum.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, HiveChecksumVfs()),
              SQLITE_OK);
    // Puts back the index an older hive would have. It covers the columns by which the values of a
    // key are ordered, which is why the order is checked after it is dropped.
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE INDEX vals_by_seq ON vals(key, seq)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(indexes(), 1);
  auto reg = OpenHive(path);
  EXPECT_EQ(indexes(), 0);
  std::vector<std::string> names;
  RegValue value;
  for (std::uint32_t i = 0; reg->EnumValue(kHkeyCurrentUser, i, &value) == kErrorSuccess; ++i) {
    names.push_back(value.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  // New values must still go to the end without the index: three exist, so this one is found at
  // place 3.
  ASSERT_EQ(reg->SetDword(kHkeyCurrentUser, "last", 1), kErrorSuccess);
  ASSERT_EQ(reg->EnumValue(kHkeyCurrentUser, 3, &value), kErrorSuccess);
  EXPECT_EQ(value.name, "last");
}

// Writes "b" then "a", both to the round number, each pair in one group, round after round
// until `stop` becomes readable.
int WriteCountersInChild(const std::string& path, int stop) {
  std::string error;
  auto reg = Registry::Open(path, {}, &error);
  if (!reg) return 10;
  HKey key = kNoKey;
  if (reg->CreateKey(kHkeyCurrentUser, "Counters", kKeyAllAccess, &key) != kErrorSuccess) return 11;
  // Rounds start at 1, so that the first pair already differs from the 0 the parent starts with.
  for (std::uint32_t i = 1;; ++i) {
    pollfd p{stop, POLLIN, 0};
    // A timeout of 0 only looks and does not wait. A closed pipe counts as well: if the parent
    // ends without writing, the child still stops, because it has closed its own copy of the
    // writing end.
    if (::poll(&p, 1, 0) > 0) return 0;
    RegistryTransaction txn(*reg);
    // The order, "b" before "a", is what the parent's check relies on. On a failure the group is
    // left uncommitted and is undone when the function returns.
    if (reg->SetDword(key, "b", i) != kErrorSuccess ||
        reg->SetDword(key, "a", i) != kErrorSuccess || txn.Commit() != kErrorSuccess) {
      return 12;
    }
  }
}

TEST(RegistryFile, ParentReadsWhileAChildProcessWrites) {
  TempDir dir;
  const std::string path = dir.File("hive.db");
  // Makes the hive and closes it at once. The file is ready for both processes, and no open
  // connection is carried through the fork.
  OpenHive(path);
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(stop[1]);
    // Leaves without running destructors, so the child does not clean up the scratch folder, of
    // which it has a copy and which the parent still uses.
    _exit(WriteCountersInChild(path, stop[0]));
  }
  ::close(stop[0]);

  // Opened after the fork: a connection must never cross into a child.
  auto reg = OpenHive(path);
  // The child writes until the parent has seen the counters move often enough: reads
  // that see new values were made while the writes went on.
  constexpr int kChanges = 100;
  int reads = 0;
  int changes = 0;
  int torn = 0;
  std::uint32_t last = 0;
  // A limit for the case that the child fails and the counters stop moving; the count of changes
  // checked below then tells.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (changes < kChanges && std::chrono::steady_clock::now() < end) {
    HKey key = kNoKey;
    // The child may not have made the key yet, so a failure here is no error but a reason to try
    // again.
    if (reg->OpenKey(kHkeyCurrentUser, "Counters", kKeyRead, &key) != kErrorSuccess) continue;
    // "b" is read first and written first: a group seen half done would show a < b.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (reg->GetDword(key, "b", &b) == kErrorSuccess &&
        reg->GetDword(key, "a", &a) == kErrorSuccess) {
      ++reads;
      // The two reads are separate, so "a" may be newer: b read as 7, a commit, then a read as 8
      // is fine. The reverse, b as 8 and a as 7, can only come from half a group.
      if (a < b) ++torn;
      if (b != last) ++changes;
      last = b;
    }
    reg->CloseKey(key);
  }
  // Tells the child to stop before it is waited for; the other way round both would wait for each
  // other.
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  ::close(stop[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(changes, kChanges) << "reads while the child wrote, of " << reads << " reads";
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  HKey key = kNoKey;
  ASSERT_EQ(reg->OpenKey(kHkeyCurrentUser, "Counters", kKeyRead, &key), kErrorSuccess);
  EXPECT_EQ(reg->GetDword(key, "a", &a), kErrorSuccess);
  EXPECT_EQ(reg->GetDword(key, "b", &b), kErrorSuccess);
  // With the writer gone the two can no longer change between the reads, so they must be equal,
  // and not older than the last value seen while it ran.
  EXPECT_EQ(a, b);
  EXPECT_GE(a, last);
}

TEST(RegistryFile, ChildDyingInsideAGroupLeavesThePreviousContent) {
  TempDir dir;
  const std::string path = dir.File("hive.db");
  {
    // Closed at the end of the block, before the fork, so the old content is committed and the
    // child inherits no connection.
    auto reg = OpenHive(path);
    HKey key = kNoKey;
    ASSERT_EQ(reg->CreateKey(kHkeyCurrentUser, "Store\\Profile1", kKeyAllAccess, &key), 0);
    ASSERT_EQ(reg->SetString(key, "Name", "old"), kErrorSuccess);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    auto reg = Registry::Open(path, {}, &error);
    if (!reg || reg->BeginTransaction() != kErrorSuccess) _exit(10);
    // Inside the group even the old profile is deleted, so the parent can only find it again if
    // the whole group is undone.
    reg->DeleteTree(kHkeyCurrentUser, "Store");
    for (int i = 0; i < 2000; ++i) {  // enough to spill pages into the log
      HKey key = kNoKey;
      reg->CreateKey(kHkeyCurrentUser, "Store\\P" + std::to_string(i), kKeyAllAccess, &key);
      reg->SetBinary(key, "Data", Bytes(2000, 0xAB));
    }
    // No destructor runs, so nothing rolls the group back in the child. Undoing it is left to the
    // next open of the file.
    _exit(0);  // dies with the group open
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 shows that the child came to the end of its loop and did not fail at opening the hive
  // or beginning the group.
  ASSERT_EQ(WEXITSTATUS(status), 0);

  auto reg = OpenHive(path);
  HKey store = kNoKey;
  ASSERT_EQ(reg->OpenKey(kHkeyCurrentUser, "Store", kKeyRead, &store), kErrorSuccess);
  RegKeyInfo info;
  ASSERT_EQ(reg->QueryInfoKey(store, &info), kErrorSuccess);
  // Just the old profile: neither the deletion nor any of the 2000 new keys has come through.
  EXPECT_EQ(info.subkeys, 1u);
  HKey key = kNoKey;
  ASSERT_EQ(reg->OpenKey(store, "Profile1", kKeyRead, &key), kErrorSuccess);
  std::string name;
  EXPECT_EQ(reg->GetString(key, "Name", &name), kErrorSuccess);
  EXPECT_EQ(name, "old");
  // And the hive takes writes again: the dead writer's lock is gone.
  EXPECT_EQ(reg->SetDword(kHkeyCurrentUser, "After", 1), kErrorSuccess);
}

// Files that are not hives are refused with a message naming them, and left as they were.
TEST(RegistryFile, RefusesFilesThatAreNotHivesAndLeavesThemAlone) {
  TempDir dir;
  const std::string random = dir.File("random.bin");
  std::string noise;
  // Computed and not random, so each run tests the same bytes. The first is 13, which is not how
  // an SQLite file begins.
  for (int i = 0; i < 8192; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
  WriteFile(random, noise);

  const std::string foreign = dir.File("foreign.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    // A sound SQLite database, but with a table that is not a hive's. It must not be taken over
    // and filled with the registry's own tables.
    sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
  }

  const std::string damaged = dir.File("damaged.db");
  {
    auto reg = OpenHive(damaged);
    // Gives the file enough content to be longer than four blocks of 4096 bytes, which the size
    // check below makes sure of.
    for (int i = 0; i < 300; ++i) {
      HKey key = kNoKey;
      reg->CreateKey(kHkeyCurrentUser, "Key" + std::to_string(i), kKeyAllAccess, &key);
      reg->SetBinary(key, "Data", Bytes(100, 0x55));
    }
  }
  std::string bytes = ReadFile(damaged);
  ASSERT_GT(bytes.size(), 4u * 4096);
  // Overwrites the bytes from 12288 to 16383. The start of the file stays intact, so it still
  // looks like a hive and the damage has to be found further in.
  for (std::size_t i = 3 * 4096; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  WriteFile(damaged, bytes);

  const std::string newer = dir.File("newer.db");
  { auto reg = OpenHive(newer); }
  {
    sqlite3* db = nullptr;
    // Opened with the checksum layer so that the changed page gets a valid checksum. Otherwise the
    // hive would be refused as damaged and the version would not be what is tested.
    ASSERT_EQ(sqlite3_open_v2(newer.c_str(), &db, SQLITE_OPEN_READWRITE, HiveChecksumVfs()),
              SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version=9", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  const std::string empty = dir.File("empty.db");
  // SQLite takes an empty file for a new database, so the refusal has to come from the registry
  // when it is not allowed to create one.
  WriteFile(empty, "");

  const struct {
    std::string path;
    HiveOptions options;
    const char* fault;
  } cases[] = {
      {random, {}, "not an SQLite database"},
      {foreign, {}, "another application"},
      {damaged, {}, "damaged"},
      {newer, {}, "layout version 9"},
      {dir.File("missing.db"), {.administrator = true, .create = false}, "does not exist"},
      {empty, {.administrator = true, .create = false}, "empty"},
  };
  for (const auto& c : cases) {
    // The whole content is compared, so even a change to the file's header would be noticed. The
    // missing file reads as the same fixed text both times.
    const std::string before = ReadFile(c.path);
    std::string error;
    EXPECT_EQ(Registry::Open(c.path, c.options, &error), nullptr) << c.path;
    // The message has to name the file in quotes, so that a user with several hives knows which
    // one is meant.
    EXPECT_NE(error.find("\"" + c.path + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    EXPECT_EQ(ReadFile(c.path), before) << c.path;
  }
  // The failed open must not have left an empty file behind, as opening a database can do.
  EXPECT_FALSE(fs::exists(dir.File("missing.db")));
}

TEST(RegistryFile, CodePageIsFixedWhenTheHiveIsMade) {
  TempDir dir;
  const std::string path = dir.File("ja.db");
  // The returned object is dropped at once, so the hive is made and closed before the next open.
  OpenHive(path, {.administrator = true, .create = true, .code_page = 932});
  EXPECT_NE(OpenHive(path), nullptr);  // 0 takes the hive's own
  std::string error;
  EXPECT_EQ(
      Registry::Open(path, {.administrator = true, .create = true, .code_page = 1252}, &error),
      nullptr);
  EXPECT_NE(error.find("code page 932, not 1252"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovix::platform

namespace tovix::platform {
namespace {

// A group of reads sees the commit it began at, whatever another connection commits
// meanwhile, and the reads after it see the newest one (no stale copy kept).
TEST(RegistryRead, AGroupSeesOneCommit) {
  TempDir dir;
  const std::string path = dir.File("hive.db");
  auto reader = OpenHive(path);
  auto writer = OpenHive(path);
  HKey w = kNoKey;
  ASSERT_EQ(writer->CreateKey(kHkeyLocalMachine, "S", kKeyAllAccess, &w), kErrorSuccess);
  ASSERT_EQ(writer->SetDword(w, "a", 1), kErrorSuccess);
  ASSERT_EQ(writer->SetDword(w, "b", 1), kErrorSuccess);
  HKey r = kNoKey;
  ASSERT_EQ(reader->OpenKey(kHkeyLocalMachine, "S", kKeyRead, &r), kErrorSuccess);
  // Reads through the handle opened before the groups. A failed read marks the test as failed and
  // gives 0, which none of the checks expects.
  auto read = [&](const char* name) {
    std::uint32_t v = 0;
    EXPECT_EQ(reader->GetDword(r, name, &v), kErrorSuccess) << name;
    return v;
  };
  EXPECT_EQ(read("a"), 1u);  // cached before the group
  {
    // Lasts to the end of the block; until then the reader stays at the commit where both values
    // are 1.
    const RegistryRead group(*reader);
    EXPECT_EQ(read("a"), 1u);
    {
      // One commit changes both values and adds a subkey, so seeing any one of the three inside
      // the group would show that the reader had moved on.
      RegistryTransaction t(*writer);
      writer->SetDword(w, "a", 2);
      writer->SetDword(w, "b", 2);
      HKey sub = kNoKey;
      writer->CreateKey(w, "new", kKeyAllAccess, &sub);
      writer->CloseKey(sub);
      ASSERT_EQ(t.Commit(), kErrorSuccess);
    }
    // "b" was not read before the other connection's commit, so its old value cannot come from a
    // copy: the group itself has to hold on to the older state.
    EXPECT_EQ(read("b"), 1u);
    EXPECT_EQ(read("a"), 1u);
    std::string name;
    EXPECT_EQ(reader->EnumKey(r, 0, &name), kErrorNoMoreItems);
    // A group inside a group does not begin anew at the newest commit; it shares the state of the
    // outer one.
    const RegistryRead nested(*reader);
    EXPECT_EQ(read("b"), 1u);
  }
  // Read as 1 three times before, so the kept value has to be given up when the group ends.
  EXPECT_EQ(read("a"), 2u);
  EXPECT_EQ(read("b"), 2u);
  std::string name;
  EXPECT_EQ(reader->EnumKey(r, 0, &name), kErrorSuccess);

  // Begun while the commit ran on another connection: still one of the two states.
  {
    RegistryTransaction t(*writer);
    writer->SetDword(w, "a", 3);
    // Begins while the writer has 3 in an uncommitted group. The reader's state is the last
    // commit, with 2, and the commit that follows does not change that.
    const RegistryRead group(*reader);
    ASSERT_EQ(t.Commit(), kErrorSuccess);
    EXPECT_EQ(read("a"), 2u);
    // A second commit, outside any group of the writer, is not seen either: the reader does not
    // move with each one.
    writer->SetDword(w, "b", 3);
    EXPECT_EQ(read("b"), 2u);
  }
  EXPECT_EQ(read("a"), 3u);
  EXPECT_EQ(read("b"), 3u);

  // A write through the reading object (another thread of the program) neither fails nor
  // waits: it ends the group, and what follows sees the newest commit.
  {
    const RegistryRead group(*reader);
    EXPECT_EQ(read("a"), 3u);
    // The reader's group now stands on an older commit than the newest, which is the harder case
    // for the write through the same object that follows.
    writer->SetDword(w, "a", 4);
    HKey own = kNoKey;
    ASSERT_EQ(reader->CreateKey(kHkeyLocalMachine, "S\\own", kKeyAllAccess, &own), kErrorSuccess);
    EXPECT_EQ(reader->SetDword(own, "x", 1), kErrorSuccess);
    reader->CloseKey(own);
    // A whole transaction must work there too, although the object of the reading group still
    // exists.
    RegistryTransaction t(*reader);
    EXPECT_EQ(t.begin_result(), kErrorSuccess);
    EXPECT_EQ(t.Commit(), kErrorSuccess);
    // Still inside the block, yet the new value is seen: the write has ended the group, and its
    // remaining object no longer holds the reader back.
    EXPECT_EQ(read("a"), 4u);
  }
  // The end of the block comes after the group was already ended by the write; reading goes on as
  // usual.
  EXPECT_EQ(read("a"), 4u);
  reader->CloseKey(r);
  writer->CloseKey(w);
}

}  // namespace
}  // namespace tovix::platform
