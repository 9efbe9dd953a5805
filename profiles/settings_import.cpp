/*
 * Reads a registry script in the layout the export writes and puts it into the registry as one
 * transaction. The text is first parsed line by line into an ImportPlan, so a malformed file is
 * refused before the registry is touched. The plan is then written in file order, the stores are
 * read back and checked, and the settings join the same transaction before it commits. The host is
 * told to reload and apply only after that commit. Parser state carries over from line to line, so
 * lines must be fed in order and End asked last.
 */
#include "profiles/settings_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/reg_key.h"
#include "platform/reg_script.h"
#include "profiles/profile_store.h"
#include "profiles/settings_export.h"
#include "profiles/settings_key.h"

namespace tovix::profiles {

using platform::kErrorSuccess;

namespace {

// The backslash before the closing bracket is part of the match. The header of a subkey therefore
// shows two backslashes in a row after "Settings", which is what Header looks for.
constexpr std::string_view kSettingsHeader =
    "[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\]";
constexpr std::string_view kMachineRoot = "[HKEY_LOCAL_MACHINE\\";
constexpr std::string_view kStoreSuffix = "\\CustomParams\\Configurations";
// Longest instance key name accepted between the class key and the store suffix; "0003" uses four
// of the sixteen characters.
constexpr std::size_t kMaxInstanceKey = 16;

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// Changes only a to z. Its result is the key of the per-store counter, so that headers spelling
// one store in different case share a count.
std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that IsHexDigit accepted; others give a meaningless number. Setting bit 0x20
// folds upper case to lower: 'F' (0x46) becomes 'f' (0x66), and 0x66 - 0x61 + 10 = 15.
unsigned HexDigitValue(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Accepts 1 to 16 ASCII letters and digits. Because a lead byte of a double-byte character fails
// here, the split at the first backslash in MachineKey cannot have fallen inside such a character.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxInstanceKey) return false;
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Whether the backslash path has an empty component, reading it as the registry does (in
// code page 932 a backslash after a lead byte belongs to the character).
bool HasEmptyComponent(std::string_view path, std::uint32_t code_page) {
  // True while the current component has no character yet. It starts true and is returned at the
  // end, so an empty path, a leading or doubled backslash and a trailing one all count: "a\b"
  // gives false, "a\\b" and "a\" give true.
  bool empty = true;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsDbcsLeadByte(code_page, static_cast<std::uint8_t>(path[i]))) {
      // Steps over the trail byte, which may have the value of a backslash without being a
      // separator.
      ++i;
      empty = false;
    } else if (path[i] == '\\') {
      if (empty) return true;
      empty = true;
    } else {
      empty = false;
    }
  }
  return empty;
}

// "hex:" or "hex(n):" data, or a continuation line of it: digits and commas, and a final
// backslash when another line follows. Returns false on anything else.
bool HexData(std::string_view data, bool& continues) {
  // Set before the characters are checked, because the backslash has to come off first; anywhere
  // but at the end it is refused. The placing of commas is not checked here: HexLine does that for
  // the lists that are kept.
  continues = !data.empty() && data.back() == '\\';
  if (continues) data.remove_suffix(1);
  for (const char c : data)
    if (!IsHexDigit(c) && c != ',') return false;
  return true;
}

// A state machine fed one line at a time, without its line break. first_ demands the Settings
// header, continues_ says the next line belongs to an open hex list, and block_ tells which kind
// of key the values belong to. The plan is held by reference and filled as lines arrive, so after
// any result but kDone it may be half filled and is not to be used.
class Parser {
 public:
  Parser(std::uint32_t code_page, ImportPlan& plan) : code_page_(code_page), plan_(plan) {}

  ImportResult Line(std::string_view line) {
    if (line.size() > kMaxImportLine) return ImportResult::kFormatError;
    if (first_) {
      first_ = false;
      // Only the end of the first line is compared, so bytes ahead of the header, such as a byte
      // order mark, do not matter. Later headers must match from their first character.
      if (!EndsWithIgnoreCase(line, kSettingsHeader)) return ImportResult::kFormatError;
      block_ = Block::kSettings;
      return ImportResult::kDone;
    }
    // Tested before the block state, because a continuation line would otherwise be taken for a
    // value line. Leading spaces are dropped; a blank line here means the list was cut off and is
    // an error rather than the end of the block.
    if (continues_) {
      if (line.find_first_not_of(' ') == std::string_view::npos) return ImportResult::kFormatError;
      return HexLine(line.substr(line.find_first_not_of(' ')));
    }
    if (block_ != Block::kNone) {
      // An empty line is the only thing that closes a block. A header that follows values directly
      // therefore reaches ValueLine and is refused there, since it starts with neither '@' nor a
      // quote.
      if (line.empty()) {
        block_ = Block::kNone;
        return ImportResult::kDone;
      }
      return ValueLine(line);
    }
    if (!line.empty() && line.front() == '[') return Header(line);
    return ImportResult::kDone;  // other lines between blocks are passed over
  }

  const std::string& refusal() const { return refusal_; }

  // Catches text that stops too early. An empty text never clears first_, a list ending in a
  // backslash leaves continues_ set, and a last block without its closing empty line leaves block_
  // set; the export ends each block's values with such a line.
  ImportResult End() const {
    return first_ || block_ != Block::kNone || continues_ ? ImportResult::kFormatError
                                                          : ImportResult::kDone;
  }

 private:
  enum class Block { kNone, kSettings, kSettingsSubkey, kMachine };

  ImportResult Header(std::string_view line) {
    // Line has checked that the line starts with '[', so back() has a character to read. The
    // bracket found here is the one cut off when the machine path is taken out below.
    if (line.back() != ']') return ImportResult::kFormatError;
    if (EqualsIgnoreCase(line, kSettingsHeader)) {
      block_ = Block::kSettings;
      return ImportResult::kDone;
    }
    // A subkey of the Settings key, as the export names it: read and passed over.
    if (StartsWithIgnoreCase(line, kSettingsHeader.substr(0, kSettingsHeader.size() - 1)) &&
        line.size() > kSettingsHeader.size() + 1 && line[kSettingsHeader.size() - 1] == '\\') {
      block_ = Block::kSettingsSubkey;
      return ImportResult::kDone;
    }
    if (!StartsWithIgnoreCase(line, kMachineRoot)) return ImportResult::kKeyRefused;
    const std::string_view path =
        line.substr(kMachineRoot.size(), line.size() - kMachineRoot.size() - 1);
    return MachineKey(path);
  }

  // Only the stores' trees: <class key>\<instance>\CustomParams\Configurations[\...].
  ImportResult MachineKey(std::string_view path) {
    // Splits the path by lengths. For instance "0003" the class key with its backslash takes 78
    // characters, the instance 4 and the suffix 28, so store_length is 110. A path of exactly 110
    // is the store itself and its adapter_key is the first 82 characters; a longer one must go on
    // with a backslash, so "ConfigurationsX" is refused. An empty adapter_key is how the rest of
    // the import recognises a key below a store.
    const std::string class_key = std::string(kNetClassKeyPath) + "\\";
    if (!StartsWithIgnoreCase(path, class_key)) return ImportResult::kKeyRefused;
    const std::string_view rest = path.substr(class_key.size());
    const std::size_t slash = rest.find('\\');
    if (slash == std::string_view::npos || !IsPlainName(rest.substr(0, slash)))
      return ImportResult::kKeyRefused;
    const std::string_view after = rest.substr(slash);
    if (!StartsWithIgnoreCase(after, kStoreSuffix)) return ImportResult::kKeyRefused;
    const std::size_t store_length = class_key.size() + slash + kStoreSuffix.size();
    ImportedKey key;
    key.path = std::string(path);
    if (path.size() == store_length) {
      key.adapter_key = std::string(path.substr(0, class_key.size() + slash));
    } else {
      const std::string_view below = path.substr(store_length);
      if (below.front() != '\\' || HasEmptyComponent(below.substr(1), code_page_))
        return ImportResult::kKeyRefused;
      // A key below a store belongs to a store named before it, which the import empties.
      bool under_named_store = false;
      // Order matters because WriteImportPlan follows the plan and deletes a store's subkeys on
      // reaching the store. Subkeys listed ahead of it would be written and then lost.
      for (const ImportedKey& earlier : plan_.keys)
        under_named_store |= !earlier.adapter_key.empty() &&
                             EqualsIgnoreCase(earlier.path, path.substr(0, store_length));
      if (!under_named_store) return ImportResult::kFormatError;
      // A store keeps no more profiles and groups than the commands let it grow to; the
      // bound holds before anything is written or read back.
      if (++keys_below_[ToUpperAscii(path.substr(0, store_length))] >
          static_cast<std::size_t>(kMaxProfilesAndGroups)) {
        refusal_ = "the file holds more than " + std::to_string(kMaxProfilesAndGroups) +
                   " keys below the store " + std::string(path.substr(0, store_length)) +
                   " (a store keeps at most " + std::to_string(kMaxProfiles) + " profiles and " +
                   std::to_string(kMaxGroups) + " groups)";
        return ImportResult::kFormatError;
      }
    }
    // The key has to be in the plan before its value lines arrive, because Take appends to the
    // last key.
    plan_.keys.push_back(std::move(key));
    block_ = Block::kMachine;
    return ImportResult::kDone;
  }

  // Line passes no empty line here, so front() is valid. '@' stands for the unnamed value and
  // leaves the name empty; otherwise ReadRegQuoted moves pos past the closing quote, where '='
  // must follow at once.
  ImportResult ValueLine(std::string_view line) {
    std::size_t pos = 0;
    std::string name;
    if (line.front() == '@') {
      pos = 1;
    } else if (!platform::ReadRegQuoted(line, pos, code_page_, name)) {
      return ImportResult::kFormatError;
    }
    if (pos >= line.size() || line[pos] != '=') return ImportResult::kFormatError;
    const std::string_view data = line.substr(pos + 1);

    ImportedValue value;
    value.name = std::move(name);
    if (!data.empty() && data.front() == '"') {
      std::size_t end = 0;
      std::string text;
      if (!platform::ReadRegQuoted(data, end, code_page_, text) || end != data.size())
        return ImportResult::kFormatError;
      value.type = platform::kRegSz;
      value.data.assign(text.begin(), text.end());
      // The stored string carries its terminating zero, as the strings built by HexLine do.
      value.data.push_back(0);
    } else if (StartsWithIgnoreCase(data, "dword:")) {
      const std::string_view digits = data.substr(6);
      // Eight digits fill 32 bits, so the shift below cannot push any out. Fewer are accepted too:
      // "dword:5a" gives 0x5a, stored lowest byte first as 5a 00 00 00.
      if (digits.empty() || digits.size() > 8) return ImportResult::kFormatError;
      std::uint32_t number = 0;
      for (const char c : digits) {
        if (!IsHexDigit(c)) return ImportResult::kFormatError;
        number = number << 4 | HexDigitValue(c);
      }
      value.type = platform::kRegDword;
      for (int i = 0; i < 4; ++i)
        value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    } else if (StartsWithIgnoreCase(data, "hex")) {
      return HexList(data.substr(3), std::move(value));
    } else {
      return ImportResult::kFormatError;
    }
    Take(std::move(value));
    return ImportResult::kDone;
  }

  // "hex:" or "hex(n):" and the list. The import writes strings and DWORDs only: a string's
  // bytes ("hex(1):", widened, as the export writes a text the quoted form cannot carry)
  // are kept, any other list is read and passed over.
  ImportResult HexList(std::string_view after_hex, ImportedValue value) {
    bool text = false;
    if (!after_hex.empty() && after_hex.front() == '(') {
      const std::size_t close = after_hex.find(')');
      // The parentheses must hold one to eight hex digits: for "(7)" the closing one is at index
      // 2, and for eight digits at index 9.
      if (close == std::string_view::npos || close == 1 || close > 9)
        return ImportResult::kFormatError;
      const std::string_view kind = after_hex.substr(1, close - 1);
      for (const char c : kind)
        if (!IsHexDigit(c)) return ImportResult::kFormatError;
      // Leading zeros are ignored, so "hex(1)" and "hex(00000001)" both mean a string. "hex(0)"
      // has no digit other than zero and is passed over like the remaining types.
      text = kind.find_first_not_of('0') != std::string_view::npos &&
             kind.substr(kind.find_first_not_of('0')) == "1";
      after_hex.remove_prefix(close + 1);
    }
    if (after_hex.empty() || after_hex.front() != ':') return ImportResult::kFormatError;
    // Clears what an earlier list left. An empty hex_value_ is the sign by which HexLine checks a
    // list's characters and drops it, over all its continuation lines.
    hex_value_.reset();
    hex_digits_.clear();
    if (text) hex_value_ = std::move(value);
    return HexLine(after_hex.substr(1));
  }

  // One line of a list: its first or a continuation.
  ImportResult HexLine(std::string_view data) {
    if (!HexData(data, continues_)) return ImportResult::kFormatError;
    if (!hex_value_) return ImportResult::kDone;
    // Bounds the joined list as a whole; the check in Line limits only single lines.
    if (hex_digits_.size() + data.size() > kMaxImportLine) return ImportResult::kFormatError;
    hex_digits_ += continues_ ? data.substr(0, data.size() - 1) : data;
    if (continues_) return ImportResult::kDone;
    ImportedValue value = std::move(*hex_value_);
    hex_value_.reset();
    // Two-digit bytes in pairs, each character's high byte zero, ending in the terminator.
    platform::Bytes wide;
    // Each step takes two digits and a comma, the last one without the comma. "41,00,00,00" has 11
    // characters and is read at 0, 3, 6 and 9. Using <= makes an empty list or a trailing comma
    // start one more step, which then finds no digits and fails.
    for (std::size_t at = 0; at <= hex_digits_.size(); at += 3) {
      if (at + 2 > hex_digits_.size() || !IsHexDigit(hex_digits_[at]) ||
          !IsHexDigit(hex_digits_[at + 1]) ||
          (at + 2 < hex_digits_.size() && hex_digits_[at + 2] != ','))
        return ImportResult::kFormatError;
      wide.push_back(static_cast<std::uint8_t>(HexDigitValue(hex_digits_[at]) << 4 |
                                               HexDigitValue(hex_digits_[at + 1])));
    }
    // Requires whole pairs with the last one zero; the high byte of that pair is checked in the
    // loop. 41 00 00 00 becomes 41 00, the letter and its terminator, and 00 00 alone is an empty
    // string. A zero character before the end is refused, as is a high byte other than zero.
    if (wide.size() < 2 || wide.size() % 2 != 0 || wide[wide.size() - 2] != 0)
      return ImportResult::kFormatError;
    value.type = platform::kRegSz;
    for (std::size_t i = 0; i < wide.size(); i += 2) {
      if (wide[i + 1] != 0 || (wide[i] == 0 && i + 2 != wide.size()))
        return ImportResult::kFormatError;
      value.data.push_back(wide[i]);
    }
    Take(std::move(value));
    return ImportResult::kDone;
  }

  // Files a finished value by the open block. Under a machine key it joins the key last added to
  // the plan. Under Settings only four DWORD names are picked up and the rest is ignored, as is
  // everything in a Settings subkey; a name given twice keeps its later number.
  void Take(ImportedValue value) {
    if (block_ == Block::kMachine) {
      plan_.keys.back().values.push_back(std::move(value));
      return;
    }
    if (block_ != Block::kSettings || value.type != platform::kRegDword) return;
    // Four bytes are certain here, because only the dword branch of ValueLine makes this type.
    // They are put together lowest byte first, the order in which that branch stored them.
    const std::uint32_t number = static_cast<std::uint32_t>(value.data[0]) |
                                 static_cast<std::uint32_t>(value.data[1]) << 8 |
                                 static_cast<std::uint32_t>(value.data[2]) << 16 |
                                 static_cast<std::uint32_t>(value.data[3]) << 24;
    if (EqualsIgnoreCase(value.name, "IpSwitching")) plan_.IpSwitching = number;
    if (EqualsIgnoreCase(value.name, "AutoProfile")) plan_.AutoProfile = number;
    if (EqualsIgnoreCase(value.name, "radioEnable")) plan_.radioEnable = number;
    if (EqualsIgnoreCase(value.name, "Notifications")) plan_.Notifications = number;
  }

  const std::uint32_t code_page_;
  ImportPlan& plan_;
  std::map<std::string, std::size_t> keys_below_;  // by the store's upper-cased path
  std::optional<ImportedValue> hex_value_;         // a string in "hex(1):" form being read
  std::string hex_digits_;                         // its list so far, without continuations
  bool first_ = true;
  bool continues_ = false;
  Block block_ = Block::kNone;
  // Text for the user, set when a store has too many keys; it stays empty for other errors.
  std::string refusal_;
};

ImportResult ReadWhole(const std::string& file, std::string& text) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a pipe. The type is
  // then checked on the open descriptor, so the test applies to the very file that is read.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ImportResult::kCannotOpen;
  struct stat st {};
  ImportResult result = ImportResult::kDone;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = ImportResult::kCannotOpen;
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxImportFile) {
    result = ImportResult::kFormatError;
  } else {
    // Reads no more than the size just checked, even if the file grows meanwhile. If it shrinks,
    // read returns 0 early and the text is cut to the bytes that came.
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0) {
        result = ImportResult::kCannotOpen;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  close(fd);
  return result;
}

platform::WinError WriteValues(platform::Registry& registry, platform::HKey key,
                               const std::vector<ImportedValue>& values) {
  for (const ImportedValue& v : values) {
    const platform::WinError e = registry.SetValue(key, v.name, v.type, v.data.data(),
                                                   static_cast<std::uint32_t>(v.data.size()));
    if (e != kErrorSuccess) return e;
  }
  return kErrorSuccess;
}

// Empties a key of its subkeys but leaves the key's own values. The names are collected first,
// because deleting while enumerating would shift the indexes and skip subkeys.
platform::WinError DeleteSubkeys(platform::Registry& registry, platform::HKey key) {
  std::vector<std::string> names;
  std::string name;
  for (std::uint32_t i = 0; registry.EnumKey(key, i, &name) == kErrorSuccess; ++i)
    names.push_back(name);
  for (const std::string& n : names)
    if (const platform::WinError e = registry.DeleteTree(key, n); e != kErrorSuccess) return e;
  return kErrorSuccess;
}

// Why the program could not use the store of `adapter_key` as it now reads; "" when it can.
std::string CheckStore(platform::Registry& registry, const std::string& adapter_key) {
  ProfileStore store;
  store.Load(registry, platform::kHkeyLocalMachine, adapter_key);
  const std::string where = "the store of " + adapter_key;
  if (store.profiles.size() > static_cast<std::size_t>(kMaxProfiles))
    return where + " holds " + std::to_string(store.profiles.size()) + " profiles; at most " +
           std::to_string(kMaxProfiles) + " are kept";
  if (store.groups.size() > static_cast<std::size_t>(kMaxGroups))
    return where + " holds " + std::to_string(store.groups.size()) + " groups; at most " +
           std::to_string(kMaxGroups) + " are kept";
  // ProfileCount is signed and comes from the imported data, so both ends of the range are tested.
  for (const ProfileGroup& group : store.groups)
    if (group.ProfileCount < 0 || group.ProfileCount > kMaxProfiles)
      return where + " has a group \"" + group.GroupName + "\" of " +
             std::to_string(group.ProfileCount) + " members; a group lists at most " +
             std::to_string(kMaxProfiles);
  // An adapter without its selected profile is not listed: the card and every profile
  // would be out of reach.
  if (!store.selectedFound)
    return where + " selects the profile \"" + store.selectedName +
           "\", which is not among its profiles";
  return {};
}

// The settings' switches as the program saves them after the import (1 on, else off).
platform::WinError WriteSettings(platform::Registry& registry, const ImportPlan& plan) {
  platform::HKey raw = platform::kNoKey;
  platform::WinError e = registry.CreateKey(platform::kHkeyCurrentUser, kSettingsKeyPath,
                                            platform::kKeyAllAccess, &raw);
  if (e != kErrorSuccess) return e;
  const platform::RegKey held(registry, raw);
  // 1 stays 1 and any other number, 2 for example, is saved as 0.
  const auto on_off = [](std::uint32_t value) { return value == 1 ? 1u : 0u; };
  e = registry.SetDword(raw, "IpSwitching", on_off(plan.IpSwitching));
  if (e == kErrorSuccess) e = registry.SetDword(raw, "AutoProfile", on_off(plan.AutoProfile));
  // Without a Notifications value in the file the one in the registry stays as it is. radioEnable
  // is not saved here: WriteImportPlan puts it in an adapter's key.
  if (e == kErrorSuccess && plan.Notifications)
    e = registry.SetDword(raw, "Notifications", on_off(*plan.Notifications));
  return e;
}

}  // namespace

ImportResult ParseSettingsScript(std::string_view text, std::uint32_t code_page, ImportPlan& plan,
                                 std::string* refusal) {
  // A zero byte anywhere refuses the text, which also rules out UTF-16 scripts, as their ASCII
  // characters contain zero bytes. The caller's plan is still unchanged at this point.
  if (text.size() > kMaxImportFile || text.find('\0') != std::string_view::npos)
    return ImportResult::kFormatError;
  plan = ImportPlan();
  Parser parser(code_page, plan);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Drops the line with its break; a last line without one takes all that is left. One CR before
    // the break is removed, so CR LF and plain LF files parse alike.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const ImportResult r = parser.Line(line); r != ImportResult::kDone) {
      if (refusal != nullptr) *refusal = parser.refusal();
      return r;
    }
  }
  return parser.End();
}

ImportResult WriteImportPlan(platform::Registry& registry, const ImportPlan& plan,
                             bool& driver_key_written, std::string* refusal) {
  driver_key_written = false;
  // Everything below runs inside this transaction, and Commit is reached only when each write and
  // check before it has passed. Returning early leaves without committing.
  platform::RegistryTransaction transaction(registry);
  if (transaction.begin_result() != kErrorSuccess) return ImportResult::kFailed;
  bool first_store = true;
  for (const ImportedKey& key : plan.keys) {
    const bool store = !key.adapter_key.empty();
    platform::HKey raw = platform::kNoKey;
    // A store must already exist, so an import does not make one for an adapter this machine
    // lacks. Keys below it are created, since the store has just been emptied.
    const platform::WinError opened =
        store
            ? registry.OpenKey(platform::kHkeyLocalMachine, key.path, platform::kKeyAllAccess, &raw)
            : registry.CreateKey(platform::kHkeyLocalMachine, key.path, platform::kKeyAllAccess,
                                 &raw);
    if (opened != kErrorSuccess) return ImportResult::kKeyRefused;
    const platform::RegKey held(registry, raw);
    if (store && DeleteSubkeys(registry, raw) != kErrorSuccess) return ImportResult::kFailed;
    if (WriteValues(registry, raw, key.values) != kErrorSuccess) return ImportResult::kFailed;
    // radioEnable goes only to the adapter of the first store in the plan. If that adapter key
    // cannot be opened the import goes on without it, no later store is tried, and the flag stays
    // false so that the radio is not switched.
    if (!store || !first_store) continue;
    first_store = false;
    platform::HKey adapter = platform::kNoKey;
    if (registry.OpenKey(platform::kHkeyLocalMachine, key.adapter_key, platform::kKeyAllAccess,
                         &adapter) != kErrorSuccess)
      continue;
    const platform::RegKey adapter_held(registry, adapter);
    if (registry.SetDword(adapter, "radioEnable", plan.radioEnable) != kErrorSuccess)
      return ImportResult::kFailed;
    driver_key_written = true;
  }
  // Read back as the program will read it: a store the program would not show, or one
  // larger than the commands make, is refused with the whole import.
  for (const ImportedKey& key : plan.keys) {
    if (key.adapter_key.empty()) continue;
    if (std::string why = CheckStore(registry, key.adapter_key); !why.empty()) {
      driver_key_written = false;
      if (refusal != nullptr) *refusal = std::move(why);
      return ImportResult::kFormatError;
    }
  }
  // The settings go in with the stores, so that no end of the program between the two
  // leaves one imported without the other.
  if (WriteSettings(registry, plan) != kErrorSuccess) {
    driver_key_written = false;
    return ImportResult::kFailed;
  }
  if (transaction.Commit() != kErrorSuccess) {
    driver_key_written = false;
    return ImportResult::kFailed;
  }
  return ImportResult::kDone;
}

ImportResult ImportSettings(platform::Registry& registry, const std::string& file, ImportHost& host,
                            std::string* refusal) {
  std::string text;
  if (const ImportResult r = ReadWhole(file, text); r != ImportResult::kDone) return r;
  ImportPlan plan;
  if (const ImportResult r = ParseSettingsScript(text, registry.CodePage(), plan, refusal);
      r != ImportResult::kDone)
    return r;
  bool driver_key_written = false;
  if (const ImportResult r = WriteImportPlan(registry, plan, driver_key_written, refusal);
      r != ImportResult::kDone)
    return r;
  // From here on the import is committed, and the host calls bring the running program in line
  // with the registry. The radio is switched only if its value reached an adapter key.
  if (driver_key_written) host.SwitchRadio(plan.radioEnable == 1);
  host.ReloadAndSaveStores();
  host.ApplySettings(plan.IpSwitching, plan.AutoProfile, plan.Notifications);
  host.RearmGroupWatch();
  return ImportResult::kDone;
}

}  // namespace tovix::profiles
