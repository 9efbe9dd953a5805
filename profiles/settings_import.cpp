#include "profiles/settings_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/reg_key.h"
#include "platform/reg_script.h"
#include "profiles/profile_store.h"
#include "profiles/settings_export.h"

namespace tovix::profiles {

using platform::kErrorSuccess;

namespace {

constexpr std::string_view kSettingsHeader =
    "[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\]";
constexpr std::string_view kMachineRoot = "[HKEY_LOCAL_MACHINE\\";
constexpr std::string_view kStoreSuffix = "\\CustomParams\\Configurations";
constexpr std::size_t kMaxInstanceKey = 16;

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexDigitValue(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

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
  bool empty = true;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsDbcsLeadByte(code_page, static_cast<std::uint8_t>(path[i]))) {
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
  continues = !data.empty() && data.back() == '\\';
  if (continues) data.remove_suffix(1);
  for (const char c : data)
    if (!IsHexDigit(c) && c != ',') return false;
  return true;
}

class Parser {
 public:
  Parser(std::uint32_t code_page, ImportPlan& plan) : code_page_(code_page), plan_(plan) {}

  ImportResult Line(std::string_view line) {
    if (line.size() > kMaxImportLine) return ImportResult::kFormatError;
    if (first_) {
      first_ = false;
      if (!EndsWithIgnoreCase(line, kSettingsHeader)) return ImportResult::kFormatError;
      block_ = Block::kSettings;
      return ImportResult::kDone;
    }
    if (continues_) {
      if (line.find_first_not_of(' ') == std::string_view::npos) return ImportResult::kFormatError;
      return HexData(line.substr(line.find_first_not_of(' ')), continues_)
                 ? ImportResult::kDone
                 : ImportResult::kFormatError;
    }
    if (block_ != Block::kNone) {
      if (line.empty()) {
        block_ = Block::kNone;
        return ImportResult::kDone;
      }
      return ValueLine(line);
    }
    if (!line.empty() && line.front() == '[') return Header(line);
    return ImportResult::kDone;  // other lines between blocks are passed over
  }

  ImportResult End() const {
    return first_ || block_ != Block::kNone || continues_ ? ImportResult::kFormatError
                                                          : ImportResult::kDone;
  }

 private:
  enum class Block { kNone, kSettings, kSettingsSubkey, kMachine };

  ImportResult Header(std::string_view line) {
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
      for (const ImportedKey& earlier : plan_.keys)
        under_named_store |= !earlier.adapter_key.empty() &&
                             EqualsIgnoreCase(earlier.path, path.substr(0, store_length));
      if (!under_named_store) return ImportResult::kFormatError;
    }
    plan_.keys.push_back(std::move(key));
    block_ = Block::kMachine;
    return ImportResult::kDone;
  }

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
      value.data.push_back(0);
    } else if (StartsWithIgnoreCase(data, "dword:")) {
      const std::string_view digits = data.substr(6);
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
      return HexList(data.substr(3)) ? ImportResult::kDone : ImportResult::kFormatError;
    } else {
      return ImportResult::kFormatError;
    }
    Take(std::move(value));
    return ImportResult::kDone;
  }

  // "hex:" or "hex(n):" and the list; the import writes strings and DWORDs only.
  bool HexList(std::string_view after_hex) {
    if (!after_hex.empty() && after_hex.front() == '(') {
      const std::size_t close = after_hex.find(')');
      if (close == std::string_view::npos || close == 1 || close > 9) return false;
      for (const char c : after_hex.substr(1, close - 1))
        if (!IsHexDigit(c)) return false;
      after_hex.remove_prefix(close + 1);
    }
    if (after_hex.empty() || after_hex.front() != ':') return false;
    return HexData(after_hex.substr(1), continues_);
  }

  void Take(ImportedValue value) {
    if (block_ == Block::kMachine) {
      plan_.keys.back().values.push_back(std::move(value));
      return;
    }
    if (block_ != Block::kSettings || value.type != platform::kRegDword) return;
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
  bool first_ = true;
  bool continues_ = false;
  Block block_ = Block::kNone;
};

ImportResult ReadWhole(const std::string& file, std::string& text) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ImportResult::kCannotOpen;
  struct stat st {};
  ImportResult result = ImportResult::kDone;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = ImportResult::kCannotOpen;
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxImportFile) {
    result = ImportResult::kFormatError;
  } else {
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

platform::WinError DeleteSubkeys(platform::Registry& registry, platform::HKey key) {
  std::vector<std::string> names;
  std::string name;
  for (std::uint32_t i = 0; registry.EnumKey(key, i, &name) == kErrorSuccess; ++i)
    names.push_back(name);
  for (const std::string& n : names)
    if (const platform::WinError e = registry.DeleteTree(key, n); e != kErrorSuccess) return e;
  return kErrorSuccess;
}

}  // namespace

ImportResult ParseSettingsScript(std::string_view text, std::uint32_t code_page, ImportPlan& plan) {
  if (text.size() > kMaxImportFile || text.find('\0') != std::string_view::npos)
    return ImportResult::kFormatError;
  plan = ImportPlan();
  Parser parser(code_page, plan);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const ImportResult r = parser.Line(line); r != ImportResult::kDone) return r;
  }
  return parser.End();
}

ImportResult WriteImportPlan(platform::Registry& registry, const ImportPlan& plan,
                             bool& driver_key_written) {
  driver_key_written = false;
  platform::RegistryTransaction transaction(registry);
  if (transaction.begin_result() != kErrorSuccess) return ImportResult::kFailed;
  bool first_store = true;
  for (const ImportedKey& key : plan.keys) {
    const bool store = !key.adapter_key.empty();
    platform::HKey raw = platform::kNoKey;
    const platform::WinError opened =
        store
            ? registry.OpenKey(platform::kHkeyLocalMachine, key.path, platform::kKeyAllAccess, &raw)
            : registry.CreateKey(platform::kHkeyLocalMachine, key.path, platform::kKeyAllAccess,
                                 &raw);
    if (opened != kErrorSuccess) return ImportResult::kKeyRefused;
    const platform::RegKey held(registry, raw);
    if (store && DeleteSubkeys(registry, raw) != kErrorSuccess) return ImportResult::kFailed;
    if (WriteValues(registry, raw, key.values) != kErrorSuccess) return ImportResult::kFailed;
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
  if (transaction.Commit() != kErrorSuccess) {
    driver_key_written = false;
    return ImportResult::kFailed;
  }
  return ImportResult::kDone;
}

ImportResult ImportSettings(platform::Registry& registry, const std::string& file,
                            ImportHost& host) {
  std::string text;
  if (const ImportResult r = ReadWhole(file, text); r != ImportResult::kDone) return r;
  ImportPlan plan;
  if (const ImportResult r = ParseSettingsScript(text, registry.CodePage(), plan);
      r != ImportResult::kDone)
    return r;
  bool driver_key_written = false;
  if (const ImportResult r = WriteImportPlan(registry, plan, driver_key_written);
      r != ImportResult::kDone)
    return r;
  if (driver_key_written) host.SwitchRadio(plan.radioEnable == 1);
  host.ReloadAndSaveStores();
  host.ApplySettings(plan.IpSwitching, plan.AutoProfile, plan.Notifications);
  host.RearmGroupWatch();
  return ImportResult::kDone;
}

}  // namespace tovix::profiles
