// Per-profile IP address switching: writes a profile's address, mask, gateway and DNS
// servers into the TCP/IP configuration of the wireless adapter in the registry.
//
// Two targets, chosen by the Windows generation code (32 or less: 95/98/Me):
//
// - NT family, adapter named by its NetCfgInstanceId (on NT 4.0 the adapter's service):
//   "SYSTEM\CurrentControlSet\Services\<name>\Parameters\Tcpip" and
//   "SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\<name>" get
//   "IPAddress", "SubnetMask", "DefaultGateway" (multi-strings) and "EnableDHCP"; the
//   second also "NameServer".
// - 95/98/Me, adapter named by the four digits of its [nnnn] instance key: the MSTCP entry
//   bound to it gives the NetTrans key with "IPAddress", "IPMask", "DefaultGateway"
//   (strings); "NameServer" goes to the machine-wide "...\VxD\MSTCP". An adapter that
//   several MSTCP entries name is not found: which of them is current cannot be told.
//
// The values are written in one registry transaction: all of them or, after any failure,
// none, so the adapter never comes up with half a configuration. Nothing here throws or
// shows anything; the result says what went wrong so the caller can tell the user once.
//
//   const IpSwitchResult r = SwitchIpAddress(system, facts.WindowsGeneration, name, profile);
//   if (!r.ok()) ... one message for r.status ...
#pragma once

#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/system.h"
#include "profiles/wlan_profile.h"

namespace tovix::ipsettings {

enum class IpSwitchStatus {
  kSwitched,         // every value written and committed
  kAccessDenied,     // the TCP/IP keys cannot be written with this account's rights
  kAdapterNotFound,  // no TCP/IP key of this adapter (no name, no single matching MSTCP
                     // binding, or a key missing)
  kWriteFailed,      // any other registry failure; nothing was changed
};

struct IpSwitchResult {
  IpSwitchStatus status = IpSwitchStatus::kSwitched;
  platform::WinError error = platform::kErrorSuccess;  // the failing registry call's code
  std::string key;  // the key under HKEY_LOCAL_MACHINE that failed; "" for none

  bool ok() const { return status == IpSwitchStatus::kSwitched; }
};

// Sets the TCP/IP configuration of the adapter `adapter_name` from `profile`: with
// `UseDHCP` 1 the address and mask "0.0.0.0" (DHCP) and no gateway, else `IpAddress`,
// `SubnetMask` and `DefaultGateway`; the DNS servers "" with `DNSAuto` 1, else `DNS`.
// `windows_generation` is the `WindowsGeneration` code. The adapter takes the values when
// its device next restarts.
IpSwitchResult SwitchIpAddress(platform::System& system, int windows_generation,
                               std::string_view adapter_name, const profiles::WlanProfile& profile);
// The same on a registry of its own (tests, tools).
IpSwitchResult SwitchIpAddress(platform::Registry& registry, int windows_generation,
                               std::string_view adapter_name, const profiles::WlanProfile& profile);

// The 95/98/Me adapter name from the adapter's list name "[0003] Description": the text
// before the first ']' without the leading '['.
std::string AdapterNameFromListName(std::string_view list_name);

// The NetTrans key (under HKEY_LOCAL_MACHINE) of the 95/98/Me adapter `adapter_name`, or ""
// when no MSTCP entry, or more than one, is bound to it.
std::string FindNetTransKey(platform::Registry& registry, std::string_view adapter_name);

}  // namespace tovix::ipsettings
