/*
 * Runs one registry command line: RunRegCommand checks the operation, its switches, the key name
 * and, for add, the data, then hands over to RegQuery, RegAdd, RegDelete or RegExport. Wrong
 * arguments are answered before the registry is touched. Values and Subkeys turn indexed
 * enumeration into lists; the recursive query and the export both go through Walk and differ only
 * in the visitor that prints a key. Results travel up as WinError codes, which RunRegCommand turns
 * into a message and an exit status. Writes that take several steps run inside a
 * RegistryTransaction, so an early return undoes them.
 */
#include "platform/reg_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <ostream>

#include "platform/reg_key.h"
#include "platform/reg_script.h"

namespace tovix::platform {
namespace {

// Either name is accepted on input, but the long one is what ends up in RegKeyName::root_name and
// so in all printed key names.
struct Root {
  std::string_view short_name;
  std::string_view long_name;
  HKey key;
};
constexpr Root kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", kHkeyLocalMachine},
    {"HKCU", "HKEY_CURRENT_USER", kHkeyCurrentUser},
    {"HKCR", "HKEY_CLASSES_ROOT", kHkeyClassesRoot},
};

// Indexed by type number.
constexpr std::string_view kTypeNames[] = {
    "REG_NONE", "REG_SZ",       "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN",
    "REG_LINK", "REG_MULTI_SZ",
};

constexpr const char* kUsage =
    "REG QUERY KEY [/v NAME | /ve] [/s]\n"
    "REG ADD KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "REG DELETE KEY [/v NAME | /ve | /va] /f\n"
    "REG EXPORT KEY\n"
    "  KEY   ROOT[\\SUBKEY], ROOT: HKLM, HKCU, HKCR or their long names\n"
    "  TYPE  REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_DWORD_BIG_ENDIAN,\n"
    "        REG_BINARY, REG_NONE (default REG_SZ)\n";

constexpr const char* kDone = "The operation completed successfully.\n";

// Folds only ASCII letters, whatever the locale: bytes above 0x7F have to match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// Takes the lowest four bits first and puts each digit in front of the earlier ones. The loop body
// runs at least once, so 0 gives "0"; `width` is a minimum, padded with zeros: 10 with width 8
// gives "0000000a".
std::string HexNumber(std::uint32_t value, const char* digits, int width) {
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(text.size()) < width);
  return text;
}

// Needs at least four bytes; the callers check for exactly four. Bytes 0A 00 00 00 give 10 in
// little-endian order, and 00 00 00 0A give 10 with `big_endian`.
std::uint32_t Dword(const Bytes& data, bool big_endian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(data[big_endian ? 3 - i : i]) << (8 * i);
  }
  return value;
}

// The data column of `reg query`.
std::string ShowData(RegType type, const Bytes& data) {
  std::string text;
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      for (std::uint8_t byte : data) {
        // The text ends at the first zero, so bytes stored after it are not shown; data without a
        // terminator is shown whole.
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
      }
      return text;
    case kRegMultiSz: {
      std::size_t end = data.size();
      while (end > 0 && data[end - 1] == 0) --end;  // the list's terminators
      // Zeros still inside the trimmed range separate elements and are shown as a backslash and a
      // 0: the bytes of "a", 0, "b", 0, 0 print as a\0b.
      for (std::size_t i = 0; i < end; ++i) {
        if (data[i] == 0) {
          text += "\\0";
        } else {
          text.push_back(static_cast<char>(data[i]));
        }
      }
      return text;
    }
    case kRegDword:
    case kRegDwordBigEndian:
      // Dword reads four bytes, so data of another size leaves the switch and is dumped as hex
      // digits below.
      if (data.size() == 4)
        return "0x" + HexNumber(Dword(data, type == kRegDwordBigEndian), kHexLower, 1);
      break;
    default:
      break;
  }
  for (std::uint8_t byte : data) {
    text.push_back(kHexUpper[byte >> 4]);
    text.push_back(kHexUpper[byte & 0xF]);
  }
  return text;
}

void PrintValue(std::ostream& out, const RegValue& value) {
  out << "    " << (value.name.empty() ? "(Default)" : value.name) << "    "
      << RegTypeName(value.type) << "    " << ShowData(value.type, value.data) << "\n";
}

// `*key` is assigned only after a successful open, so on failure the caller's RegKey stays as it
// was.
WinError OpenForRead(Registry& registry, HKey parent, std::string_view path, RegKey* key) {
  HKey raw = kNoKey;
  const WinError e = registry.OpenKey(parent, path, kKeyRead, &raw);
  if (e == kErrorSuccess) *key = RegKey(registry, raw);
  return e;
}

// Every value, in the key's order.
WinError Values(Registry& registry, HKey key, std::vector<RegValue>* values) {
  RegValue value;
  WinError e = kErrorSuccess;
  // The loop ends with the first result that is not success. Running past the last index is the
  // normal end and becomes success below; another error is returned, with the values read so far
  // left in the list.
  for (std::uint32_t i = 0; (e = registry.EnumValue(key, i, &value)) == kErrorSuccess; ++i) {
    values->push_back(value);
  }
  return e == kErrorNoMoreItems ? kErrorSuccess : e;
}

WinError Subkeys(Registry& registry, HKey key, std::vector<std::string>* names) {
  std::string name;
  WinError e = kErrorSuccess;
  for (std::uint32_t i = 0; (e = registry.EnumKey(key, i, &name)) == kErrorSuccess; ++i) {
    names->push_back(name);
  }
  return e == kErrorNoMoreItems ? kErrorSuccess : e;
}

// Calls `visit(key, full name)` for `key` and then, depth first in enumeration order,
// for each subkey. A subkey that vanishes meanwhile is passed over.
template <typename Visit>
WinError Walk(Registry& registry, HKey key, const std::string& full, Visit& visit) {
  if (WinError e = visit(key, full); e != kErrorSuccess) return e;
  // The names are collected before the first descent, so the enumeration index is not in use while
  // the visitor and the deeper calls run.
  std::vector<std::string> names;
  if (WinError e = Subkeys(registry, key, &names); e != kErrorSuccess) return e;
  for (const std::string& name : names) {
    RegKey sub;
    // An open error leaves out this subtree and goes on with the next sibling, while an error from
    // inside an opened subkey ends the whole walk.
    if (OpenForRead(registry, key, name, &sub) != kErrorSuccess) continue;
    if (WinError e = Walk(registry, sub.handle(), full + "\\" + name, visit); e != kErrorSuccess) {
      return e;
    }
  }
  return kErrorSuccess;
}

// --- REGEDIT4 text

// A REG_SZ that a quoted string gives back exactly: one terminating zero, no other
// zero, and nothing that would break the line.
bool IsPlainString(const Bytes& data) {
  if (data.empty() || data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0 || data[i] == '\r' || data[i] == '\n') return false;
  }
  return true;
}

// Picks the most readable form that still gives back the exact type and bytes: a quoted string,
// then dword:, then hex. A REG_DWORD of 4 bytes holding 10 becomes dword:0000000a; with another
// size it becomes hex(4): and its raw bytes.
std::string ExportLine(const RegValue& value, std::uint32_t code_page) {
  std::string line = value.name.empty() ? "@" : "\"" + EscapeRegText(value.name, code_page) + "\"";
  line += '=';
  if (value.type == kRegSz && IsPlainString(value.data)) {
    // One byte shorter than the data, to leave out the terminator, which the quoted form implies.
    const std::string_view text(reinterpret_cast<const char*>(value.data.data()),
                                value.data.size() - 1);
    return line + "\"" + EscapeRegText(text, code_page) + "\"";
  }
  if (value.type == kRegDword && value.data.size() == 4) {
    return line + "dword:" + HexNumber(Dword(value.data, false), kHexLower, 8);
  }
  // Only REG_BINARY has the bare form; other types carry their number in hex, so REG_MULTI_SZ
  // starts with hex(7):.
  line += value.type == kRegBinary ? "hex:" : "hex(" + HexNumber(value.type, kHexLower, 1) + "):";
  // Long data continues on indented lines, as the registry editor writes it.
  AppendRegHex(line, value.data.data(), value.data.size());
  return line;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// The position in the table is the type number. REG_LINK is found here too, but ParseRegData then
// refuses it. Without a match `*type` is left alone.
bool ParseType(std::string_view text, RegType* type) {
  for (RegType t = 0; t < std::size(kTypeNames); ++t) {
    if (EqualsNoCase(text, kTypeNames[t])) {
      *type = t;
      return true;
    }
  }
  return false;
}

std::string Describe(WinError e) {
  switch (e) {
    case kErrorFileNotFound:
      return "ERROR: The system was unable to find the specified registry key or value.";
    case kErrorAccessDenied:
      return "ERROR: Access is denied.";
    case kErrorAlreadyExists:
      return "ERROR: The value exists already; add /f to overwrite it.";
    default:
      return "ERROR: The registry call failed with error " + std::to_string(e) + ".";
  }
}

// The command line after the key.
struct Switches {
  bool has_value = false;
  std::string value;  // "" with /ve
  bool all_values = false;
  bool recursive = false;
  bool force = false;
  std::string type = "REG_SZ";
  std::string data;
  // Two characters, a backslash and a 0, not a zero byte.
  std::string separator = "\\0";
};

// Which switches each operation takes; "s" means recursion for query, the separator for add.
bool ParseSwitches(std::string_view op, const std::vector<std::string>& args, Switches* s) {
  // The spaces around each name make the search match whole words: "a" is not found although "va"
  // is listed. Export has no names, so it refuses every switch.
  const std::string allowed = op == "query"    ? " v ve s "
                              : op == "add"    ? " v ve t s d f "
                              : op == "delete" ? " v ve va f "
                                               : " ";
  int value_switches = 0;
  // The first two arguments are the operation and the key.
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    const std::string name = Lower(arg.substr(1));
    if (allowed.find(" " + name + " ") == std::string::npos) return false;
    const bool takes_text =
        name == "v" || name == "t" || name == "d" || (name == "s" && op == "add");
    if (takes_text && i + 1 == args.size()) return false;
    // The next argument is taken as it stands, even if it looks like a switch: `/d -f` stores the
    // text "-f" and does not set `force`.
    const std::string text = takes_text ? args[++i] : std::string();
    if (name == "v" || name == "ve" || name == "va") {
      // Counts /v, /ve and /va together. More than one of them, even the same one twice, fails at
      // the end, so `has_value` and `all_values` are not both set on success.
      ++value_switches;
      s->has_value = name != "va";
      s->all_values = name == "va";
      s->value = text;
    } else if (name == "s" && op == "query") {
      s->recursive = true;
    } else if (name == "s") {
      // A separator given by the user is exactly one character; only the default has two.
      if (text.size() != 1) return false;
      s->separator = text;
    } else if (name == "t") {
      s->type = text;
    } else if (name == "d") {
      s->data = text;
    } else if (name == "f") {
      s->force = true;
    }
  }
  // /v and /s together would be reg.exe's search, which this tool does not do.
  return value_switches <= 1 && !(s->has_value && s->recursive);
}

}  // namespace

// A root alone gets no trailing backslash, so callers can append "\\" and a subkey name.
std::string RegKeyName::Full() const {
  return path.empty() ? root_name : root_name + "\\" + path;
}

// "hklm\SOFTWARE\" gives the root name HKEY_LOCAL_MACHINE and the path "SOFTWARE". Backslashes are
// trimmed only at the ends of the path. An unknown root returns false with `*name` unchanged.
bool ParseRegKeyName(std::string_view text, RegKeyName* name) {
  const std::size_t slash = text.find('\\');
  const std::string_view root = text.substr(0, slash);
  for (const Root& r : kRoots) {
    if (!EqualsNoCase(root, r.short_name) && !EqualsNoCase(root, r.long_name)) continue;
    // Without a backslash `slash` is npos, and npos + 1 wraps to 0, which would make the root's
    // own name the path; hence the separate case.
    std::string_view path = slash == std::string_view::npos ? "" : text.substr(slash + 1);
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    name->root = r.key;
    name->root_name = r.long_name;
    name->path = path;
    return true;
  }
  return false;
}

std::string RegTypeName(RegType type) {
  if (type < std::size(kTypeNames)) return std::string(kTypeNames[type]);
  return "0x" + HexNumber(type, kHexLower, 1);
}

// The result is built in `bytes` and moved out at the end, so `*data` is unchanged on failure.
// Empty text is valid for every type handled here: a lone terminator for strings and lists, 0 for
// DWORDs, no bytes for binary.
bool ParseRegData(RegType type, std::string_view text, std::string_view separator, Bytes* data) {
  Bytes bytes;
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      break;
    case kRegMultiSz:
      // An empty separator would be found at position 0 each time, and the loop would never get
      // through the text.
      if (separator.empty()) return false;
      while (!text.empty()) {
        // "a\0b" with the default separator becomes 61 00 62 00, and the zero added after the loop
        // closes the list. The last element has no separator behind it, so both the search result
        // and the length to remove are capped at the text's size. A separator at the very end adds
        // no element.
        const std::size_t end = std::min(text.find(separator), text.size());
        bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end));
        bytes.push_back(0);
        text.remove_prefix(std::min(end + separator.size(), text.size()));
      }
      bytes.push_back(0);
      break;
    case kRegDword:
    case kRegDwordBigEndian: {
      std::uint32_t value = 0;
      if (!text.empty()) {
        const std::string number(text);
        // The base is chosen here and not left to strtoull, which with base 0 would read "010" as
        // octal 8; here it is 10. A bare "0x" counts as decimal and fails, because parsing stops
        // at the x.
        const bool hex = number.size() > 2 && number[0] == '0' && (number[1] | 0x20) == 'x';
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an older error
        // would otherwise look like a bad number.
        errno = 0;
        const unsigned long long parsed = std::strtoull(number.c_str(), &end, hex ? 16 : 10);
        // strtoull itself accepts leading spaces and signs, and would wrap "-1" to a huge number;
        // requiring a digit first rules these out. 4294967295 is the largest number accepted.
        if (number[0] < '0' || number[0] > '9' || *end != '\0' || errno != 0 ||
            parsed > 0xFFFFFFFFull) {
          return false;
        }
        value = static_cast<std::uint32_t>(parsed);
      }
      for (int i = 0; i < 4; ++i) {
        // 10 is stored as 0A 00 00 00 for REG_DWORD and as 00 00 00 0A for the big-endian type.
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (type == kRegDword ? i : 3 - i))));
      }
      break;
    }
    case kRegBinary:
    case kRegNone: {
      // An even length guarantees that `text[i + 1]` exists in the loop below.
      if (text.size() % 2 != 0) return false;
      auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        // Setting bit 0x20 maps A-F onto a-f, so "0aFF" gives the bytes 0A FF.
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
        return -1;
      };
      for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
      }
      break;
    }
    default:
      return false;
  }
  *data = std::move(bytes);
  return true;
}

WinError RegQuery(Registry& registry, const RegKeyName& key, const std::string* value,
                  bool recursive, std::ostream& out) {
  RegKey open;
  if (WinError e = OpenForRead(registry, key.root, key.path, &open); e != kErrorSuccess) return e;
  // A named value takes precedence: `recursive` is not looked at then. The name is printed as the
  // caller spelled it, not as the hive stores it.
  if (value != nullptr) {
    RegValue found{*value, kRegNone, {}};
    const WinError e = registry.QueryValue(open.handle(), *value, &found.type, &found.data);
    if (e != kErrorSuccess) return e;
    out << "\n" << key.Full() << "\n";
    PrintValue(out, found);
    out << "\n";
    return kErrorSuccess;
  }
  if (recursive) {
    // Each key of the subtree with its values, then an empty line.
    out << "\n";
    // Keys are printed as the walk reaches them, so after an error the output already holds the
    // keys before it.
    auto visit = [&](HKey k, const std::string& full) {
      std::vector<RegValue> values;
      if (WinError e = Values(registry, k, &values); e != kErrorSuccess) return e;
      out << full << "\n";
      for (const RegValue& v : values) PrintValue(out, v);
      out << "\n";
      return kErrorSuccess;
    };
    return Walk(registry, open.handle(), key.Full(), visit);
  }
  // Both lists are read before anything is printed, so a failure here leaves `out` untouched.
  std::vector<RegValue> values;
  std::vector<std::string> subkeys;
  if (WinError e = Values(registry, open.handle(), &values); e != kErrorSuccess) return e;
  if (WinError e = Subkeys(registry, open.handle(), &subkeys); e != kErrorSuccess) return e;
  out << "\n" << key.Full() << "\n";
  for (const RegValue& v : values) PrintValue(out, v);
  if (!values.empty()) out << "\n";
  for (const std::string& name : subkeys) out << key.Full() << "\\" << name << "\n";
  return kErrorSuccess;
}

WinError RegAdd(Registry& registry, const RegKeyName& key, const std::string* value, RegType type,
                const Bytes& data, bool force, std::ostream& out) {
  // A new key is not left behind when its value cannot be set.
  RegistryTransaction txn(registry);
  // `txn` is declared before `open`, so on each early return below `open` is destroyed first and
  // the rollback follows.
  if (txn.begin_result() != kErrorSuccess) return txn.begin_result();
  HKey raw = kNoKey;
  if (WinError e = registry.CreateKey(key.root, key.path, kKeyAllAccess, &raw);
      e != kErrorSuccess) {
    return e;
  }
  const RegKey open(registry, raw);
  // Without a value only the key is created, and `type` and `data` are not used.
  if (value != nullptr) {
    // Asks only whether the value exists. "Not found" is the way on for a new value; another error
    // ends the call, even with `force`.
    const WinError exists = registry.QueryValue(open.handle(), *value, nullptr, nullptr, nullptr);
    if (exists == kErrorSuccess && !force) return kErrorAlreadyExists;
    if (exists != kErrorSuccess && exists != kErrorFileNotFound) return exists;
    const WinError e = registry.SetValue(open.handle(), *value, type, data.data(),
                                         static_cast<std::uint32_t>(data.size()));
    if (e != kErrorSuccess) return e;
  }
  if (WinError e = txn.Commit(); e != kErrorSuccess) return e;
  out << kDone;
  return kErrorSuccess;
}

WinError RegDelete(Registry& registry, const RegKeyName& key, const std::string* value,
                   bool all_values, std::ostream& out) {
  WinError e = kErrorSuccess;
  // DeleteTree with an empty subkey would empty the root itself, so an empty path is refused
  // before the call.
  if (value == nullptr && !all_values) {
    // A root stays: reg.exe refuses it too.
    e = key.path.empty() ? kErrorAccessDenied : registry.DeleteTree(key.root, key.path);
  } else {
    HKey raw = kNoKey;
    // Read access is for enumerating the values, kKeySetValue for deleting them.
    e = registry.OpenKey(key.root, key.path, kKeyRead | kKeySetValue, &raw);
    if (e != kErrorSuccess) return e;
    const RegKey open(registry, raw);
    if (value != nullptr) {
      e = registry.DeleteValue(open.handle(), *value);
    } else {
      RegistryTransaction txn(registry);
      // Collected before the first deletion, because deleting while counting through indexes could
      // skip values that move down.
      std::vector<RegValue> values;
      e = txn.begin_result();
      if (e == kErrorSuccess) e = Values(registry, open.handle(), &values);
      // Stops at the first failure. Commit is then skipped, and the transaction's destructor
      // brings back the values already deleted.
      for (std::size_t i = 0; e == kErrorSuccess && i < values.size(); ++i) {
        e = registry.DeleteValue(open.handle(), values[i].name);
      }
      if (e == kErrorSuccess) e = txn.Commit();
    }
  }
  if (e == kErrorSuccess) out << kDone;
  return e;
}

WinError RegExport(Registry& registry, const RegKeyName& key, std::ostream& out) {
  RegKey open;
  if (WinError e = OpenForRead(registry, key.root, key.path, &open); e != kErrorSuccess) return e;
  // Escaping has to know the code page: in 932 the second byte of a character can be 0x5C, the
  // same byte as a backslash.
  const std::uint32_t code_page = registry.CodePage();
  out << "REGEDIT4\r\n\r\n";
  // A key without values still gets its bracketed line, so importing the script creates it.
  auto visit = [&](HKey k, const std::string& full) {
    std::vector<RegValue> values;
    if (WinError e = Values(registry, k, &values); e != kErrorSuccess) return e;
    out << "[" << full << "]\r\n";
    for (const RegValue& v : values) out << ExportLine(v, code_page) << "\r\n";
    out << "\r\n";
    return kErrorSuccess;
  };
  return Walk(registry, open.handle(), key.Full(), visit);
}

int RunRegCommand(Registry& registry, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err) {
  if (!args.empty() && (args[0] == "/?" || args[0] == "-?")) {
    out << kUsage;
    return 0;
  }
  const std::string op = args.empty() ? "" : Lower(args[0]);
  Switches s;
  RegType type = kRegSz;
  const bool known = op == "query" || op == "add" || op == "delete" || op == "export";
  // The order matters: the size test guarantees `args[1]` for the key name. The type is parsed
  // only for add, the one operation that uses it.
  if (!known || args.size() < 2 || !ParseSwitches(op, args, &s) ||
      (op == "add" && !ParseType(s.type, &type))) {
    err << "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n";
    return 1;
  }
  RegKeyName key;
  if (!ParseRegKeyName(args[1], &key)) {
    err << "ERROR: Invalid key name.\nType \"REG /?\" for usage.\n";
    return 1;
  }
  // Points into `s`, which outlives the calls below. Null means that no value was named, while /ve
  // gives a pointer to an empty string.
  const std::string* value = s.has_value ? &s.value : nullptr;
  WinError e = kErrorSuccess;
  if (op == "query") {
    e = RegQuery(registry, key, value, s.recursive, out);
  } else if (op == "add") {
    Bytes data;
    // Without /d the text is empty, so a REG_SZ becomes an empty string and a REG_DWORD becomes 0.
    if (!ParseRegData(type, s.data, s.separator, &data)) {
      err << "ERROR: The data \"" << s.data << "\" is not valid for " << RegTypeName(type) << ".\n";
      return 1;
    }
    e = RegAdd(registry, key, value, type, data, s.force, out);
  } else if (op == "delete") {
    if (!s.force) {
      // reg.exe would ask; this tool asks nothing and deletes only when told to.
      err << "ERROR: Nothing deleted: add /f to delete without a question.\n";
      return 1;
    }
    e = RegDelete(registry, key, value, s.all_values, out);
  } else {
    e = RegExport(registry, key, out);
  }
  if (e == kErrorSuccess) return 0;
  err << Describe(e) << "\n";
  return 1;
}

}  // namespace tovix::platform
