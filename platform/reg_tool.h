// A reg.exe-like command line over a Registry: query, add, delete and export, with the
// output of the Windows console tool, for inspecting and changing a hive by hand.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tovix::platform {

// A full key name: a root (HKLM or HKEY_LOCAL_MACHINE, HKCU or HKEY_CURRENT_USER, HKCR or
// HKEY_CLASSES_ROOT, any case) and the path under it.
struct RegKeyName {
  HKey root = kNoKey;
  std::string root_name;  // the long form: "HKEY_LOCAL_MACHINE"
  std::string path;       // without leading or trailing backslashes; empty for the root
  std::string Full() const;
};
bool ParseRegKeyName(std::string_view text, RegKeyName* name);

// "REG_SZ" and the others; an unknown type as its number ("0x1234").
std::string RegTypeName(RegType type);
// The bytes `reg add /t TYPE /d TEXT` stores: strings with their zero, REG_MULTI_SZ
// elements split at `separator`, DWORDs from decimal or 0x-hex, binary from hex digits.
// False for text that does not fit the type, or a type that cannot be added.
bool ParseRegData(RegType type, std::string_view text, std::string_view separator, Bytes* data);

// The operations. Each prints what reg.exe prints on success to `out` and returns a
// Win32 result; `value` null means the whole key, "" the unnamed value.
WinError RegQuery(Registry& registry, const RegKeyName& key, const std::string* value,
                  bool recursive, std::ostream& out);
// Creates the key and, with a value, sets it; an existing value only with `force`
// (kErrorAlreadyExists otherwise).
WinError RegAdd(Registry& registry, const RegKeyName& key, const std::string* value, RegType type,
                const Bytes& data, bool force, std::ostream& out);
// Deletes the key with its subtree, one value, or (`all_values`) every value of the key.
WinError RegDelete(Registry& registry, const RegKeyName& key, const std::string* value,
                   bool all_values, std::ostream& out);
// Writes the key and its subkeys, depth first, as a REGEDIT4 registry script (CR LF lines).
WinError RegExport(Registry& registry, const RegKeyName& key, std::ostream& out);

// `args` as after "reg": {"query", "HKLM\\SOFTWARE", "/s"}. Options take "/" or "-" and
// any case. Returns the exit status: 0 on success, 1 on failure (message on `err`).
int RunRegCommand(Registry& registry, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);

}  // namespace tovix::platform
