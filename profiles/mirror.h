// The profile in use, copied into the driver's own parameters in the adapter key under
// the driver's names and codes; the driver takes them when it next starts.
#pragma once

#include <optional>

#include "platform/reg_key.h"
#include "profiles/key_scrambling.h"
#include "profiles/registry_failure.h"
#include "profiles/wlan_profile.h"

namespace tovix::profiles {

using platform::RegKey;

// Writes the driver values in their order. A failed write of a value the driver cannot do
// without throws RegistryFailure; other failures are ignored. The caller's transaction decides
// whether the values written before it stay.
void MirrorToAdapter(const RegKey& adapter_key, const WlanProfile& profile,
                     const KeyScrambler& scrambler);

}  // namespace tovix::profiles
