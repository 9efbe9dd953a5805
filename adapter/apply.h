// A profile into the driver at once (the driver's configuration class through WMI), and
// the device-manager operations that restart or switch off the adapter so that the
// driver takes up new settings.
#pragma once

#include <functional>
#include <string_view>

#include "adapter/adapter_list.h"
#include "adapter/wmi_connection.h"
#include "platform/card/driver_contract.h"
#include "profiles/key_scrambling.h"
#include "profiles/wlan_profile.h"

namespace tovix::adapter {

inline constexpr std::string_view kWlanConfigClass = card::wmi::kWlanConfig;

// The 29 properties of the driver's configuration, in writing order. `card_cfg_id` is
// the adapter key's "CardCfgId" text (empty when it cannot be read); `scrambler`
// enciphers the keys under the same adapter key.
WmiPropertyList BuildWlanConfig(const profiles::WlanProfile& profile, std::string_view card_cfg_id,
                                const profiles::KeyScrambler& scrambler);

// Writes the profile into the driver of the current adapter: 1 applied (also when there is
// no connection, NT4 and 98: the driver then takes the mirrored registry values when it
// next starts), 0 when the write failed.
int ApplyProfileToDriver(AdapterList& list, const profiles::WlanProfile& profile);

// Restarts every supported card (98: disable and enable). Raises platform::UserException
// when no device at all can be enumerated.
void RestartSupportedAdapters(platform::DeviceManager& devices, const PlatformFacts& facts);

// Reports a fatal error code to the main sheet (31: enabling the adapter failed).
using FatalErrorReporter = std::function<void(int code)>;
inline constexpr int kFatalEnableFailed = 31;

// Enables or disables the device of the service; true when it changed state. A failed
// enable is also reported as fatal error 31.
bool SetAdapterEnabled(platform::DeviceManager& devices, std::string_view service, bool enable,
                       const FatalErrorReporter& report_fatal);
// Whether the driver of the service's device is loaded.
bool IsDriverLoaded(platform::DeviceManager& devices, std::string_view service);

}  // namespace tovix::adapter
