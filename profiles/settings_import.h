// Reading back a settings file of the export: the Settings values that matter to the
// program and the adapters' profile stores.
//
// The file is read whole and checked before anything is written:
// - lines end with LF or CR LF; a line holds at most kMaxImportLine bytes, the file at most
//   kMaxImportFile, and no zero byte;
// - the first line ends with the Settings key's header; its value lines run to the first
//   empty line, and a DWORD "IpSwitching", "AutoProfile", "radioEnable" or "Notifications"
//   is taken;
// - every later header must name a key that an export writes: the Settings key or one of
//   its subkeys (read, not written), an adapter's store key
//   HKEY_LOCAL_MACHINE\<network class key>\<instance>\CustomParams\Configurations, or a key
//   below a store key named earlier in the file; any other key is refused;
// - inside a block every line up to the empty line that ends it is a value line:
//   "name" or @, "=", then a quoted text (escaped as the export escapes it), "dword:" with
//   one to eight hexadecimal digits, or a "hex:"/"hex(n):" list with its continuation lines
//   (a "hex(1):" string, its bytes widened and terminated as the export writes them, is
//   imported; other lists are accepted, not imported); a block that the file's end cuts
//   off is an error;
// - other lines between blocks are passed over.
// - below one store at most kMaxProfilesAndGroups keys.
// Then every store key named is emptied of its subkeys and every key written, with the
// Settings key's switches, all in one registry transaction: a refused key, a store the
// program could not use, or a failed write leaves the registry as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tovix::profiles {

// The values are the status numbers the control pipe answers with.
enum class ImportResult : std::uint32_t {
  kDone = 0,
  kCannotOpen = 0x10000003,   // the file cannot be opened
  kKeyRefused = 0x10000006,   // a key outside the stores, or one that cannot be opened or created
  kFormatError = 0x10000007,  // the file is not in the export's layout
  kFailed = 0x10000009,       // a registry write failed
};

inline constexpr std::size_t kMaxImportLine = 256 * 1024;
inline constexpr std::size_t kMaxImportFile = 32 * 1024 * 1024;

struct ImportedValue {
  std::string name;
  platform::RegType type = platform::kRegSz;
  platform::Bytes data;
};

struct ImportedKey {
  std::string path;         // under HKEY_LOCAL_MACHINE
  std::string adapter_key;  // for a store key: its adapter's key; "" for a key below one
  std::vector<ImportedValue> values;
};

struct ImportPlan {
  std::uint32_t IpSwitching = 0;
  std::uint32_t AutoProfile = 0;
  std::uint32_t radioEnable = 1;
  // A file from before the setting existed leaves it as it is.
  std::optional<std::uint32_t> Notifications;
  std::vector<ImportedKey> keys;  // in file order; the first one is a store key
};

// The callbacks into the main sheet after the registry was written.
class ImportHost {
 public:
  virtual ~ImportHost() = default;
  // Radio ON (without the wireless-switch check) or OFF, and the focus to the tab control
  // when page 0 is active; called when "radioEnable" was written into the driver key of
  // the first store.
  virtual void SwitchRadio(bool on) = 0;
  // Reload the adapter records and save every store again, without applying it.
  virtual void ReloadAndSaveStores() = 0;
  // The Optional Functions page's boxes (when its window exists), then SetSettings and
  // SaveSettings with these values (`notifications` only when the file has it).
  virtual void ApplySettings(std::uint32_t ip_switching, std::uint32_t auto_profile,
                             std::optional<std::uint32_t> notifications) = 0;
  // Arm the group watch when the current adapter record has a selected group, else stop it.
  virtual void RearmGroupWatch() = 0;
};

// Checks the whole text and fills `plan`; nothing is written. `refusal` (optional) gets a
// sentence for the user where a plain status says too little.
ImportResult ParseSettingsScript(std::string_view text, std::uint32_t code_page, ImportPlan& plan,
                                 std::string* refusal = nullptr);

// Writes the plan, the Settings key's switches with it, in one transaction. Before it
// commits, every store is read back as the program reads it and the whole import is
// refused (kFormatError, with `refusal`) when a store's selected profile is not among its
// profiles (the adapter would not be listed) or the store is larger than the commands let
// one grow (kMaxProfiles, kMaxGroups). `driver_key_written` tells whether the first store's
// adapter key existed and took "radioEnable".
ImportResult WriteImportPlan(platform::Registry& registry, const ImportPlan& plan,
                             bool& driver_key_written, std::string* refusal = nullptr);

// The whole import of the pipe's "003": read, check, write, then the host's steps in order.
ImportResult ImportSettings(platform::Registry& registry, const std::string& file, ImportHost& host,
                            std::string* refusal = nullptr);

}  // namespace tovix::profiles
