// All settings as registry-script text: the user's Settings key and the profile store of
// the adapter in use, each with its subkeys, depth first, lines ended by CR LF. The import
// of the control pipe reads the same layout back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_script.h"
#include "platform/registry.h"
#include "profiles/settings_key.h"

namespace tovix::profiles {

// The network adapter class key; the stores are <this>\<instance key>\CustomParams\Configurations.
inline constexpr std::string_view kNetClassKeyPath =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

using platform::EscapeRegText;

// The store key path an export writes for an adapter's instance key name ("0003").
std::string ExportedStorePath(std::string_view instance_key);

// Appends the block of root\key_path and, recursively, those of its subkeys. A key that
// cannot be opened adds nothing; values of other types than string, DWORD, binary and
// multi-string are left out.
void ExportKey(platform::Registry& registry, platform::HKey root, std::string_view root_name,
               const std::string& key_path, std::string& out);

// Rebuilds the adapter list and names the instance keys of the entries whose list name is
// the current adapter's.
using CurrentAdapterInstances = std::function<std::vector<std::string>()>;

// Writes the file, replacing an existing one, readable and writable by its owner only (it
// holds scrambled keys and LEAP names). False when it cannot be created or written; the
// file is then left as it was.
bool ExportSettings(platform::Registry& registry, const std::string& file,
                    const CurrentAdapterInstances& current_adapter_instances);

}  // namespace tovix::profiles
