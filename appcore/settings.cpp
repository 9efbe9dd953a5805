/*
 * Moves the current user's settings between the registry and plain structures. Loading starts from
 * the structure defaults and replaces a field only when its value can be read and passes that
 * field's rule. Saving writes a smaller set inside one transaction, so the page refresh period,
 * the totals switch and the automatic profile limits are loaded here but not written back.
 */
#include "appcore/settings.h"

#include <optional>
#include <string_view>

#include "platform/reg_key.h"

namespace tovix::app {

using platform::HKey;
using platform::Registry;

namespace {

std::optional<std::uint32_t> ReadDword(Registry& registry, HKey key, std::string_view name) {
  std::uint32_t value = 0;
  // A key that never opened takes the same path as an unreadable value, so callers need no
  // separate check.
  if (key == platform::kNoKey || registry.GetDword(key, name, &value) != platform::kErrorSuccess)
    return std::nullopt;
  return value;
}

std::int32_t AsInt(std::uint32_t v) {
  return static_cast<std::int32_t>(v);
}

}  // namespace

AppSettings LoadAppSettings(Registry& registry) {
  AppSettings s;
  SettingsSnapshot& v = s.values;
  HKey key = platform::kNoKey;
  // A failed open is not an error here: the key is put back to kNoKey, every read below yields
  // nothing and the defaults stand.
  if (registry.OpenKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyRead, &key) !=
      platform::kErrorSuccess)
    key = platform::kNoKey;
  const platform::RegKey close(registry, key);

  // Out-of-range periods are clamped to 1..30: 0 becomes 1 and 45 becomes 30. The comparison is
  // unsigned, so 0xFFFFFFFF also becomes 30, not a negative period.
  if (auto d = ReadDword(registry, key, "disp_interval_time"))
    v.disp_interval_time = *d == 0 ? 1 : *d > 30 ? 30 : AsInt(*d);
  // Any nonzero value counts as on, unlike the SwitchOn fields, where 2 is off.
  if (auto d = ReadDword(registry, key, "DataDisplay")) v.DataDisplay = *d != 0;
  if (auto d = ReadDword(registry, key, "GrpRefreshInterval")) v.GrpRefreshInterval = AsInt(*d);
  if (auto d = ReadDword(registry, key, "GrpDisplaySpan")) v.GrpDisplaySpan = AsInt(*d);
  if (auto d = ReadDword(registry, key, "IpSwitching")) v.IpSwitching = SwitchOn(*d);
  if (auto d = ReadDword(registry, key, "11aNeverNortice")) v.NeverNortice11a = SwitchOn(*d);
  if (auto d = ReadDword(registry, key, "AutoProfile")) v.AutoProfile = SwitchOn(*d);
  // Out-of-range values are ignored, not clamped: 25 leaves the default 5.
  if (auto d = ReadDword(registry, key, "AutoProfileCount"); d && *d >= 1 && *d <= 20)
    v.AutoProfileCount = AsInt(*d);
  if (auto d = ReadDword(registry, key, "AutoProfileCheckTImer"); d && *d >= 20 && *d <= 180)
    v.AutoProfileCheckTImer = AsInt(*d);
  if (auto d = ReadDword(registry, key, "Notifications")) v.Notifications = SwitchOn(*d);
  if (auto d = ReadDword(registry, key, "radioEnable")) s.radioEnable = AsInt(*d);
  return s;
}

bool SaveAppSettings(Registry& registry, const SettingsSnapshot& v) {
  // Begun before the key is created, so that a newly created key belongs to the transaction too.
  platform::RegistryTransaction transaction(registry);
  if (transaction.begin_result() != platform::kErrorSuccess) return false;
  HKey key = platform::kNoKey;
  if (registry.CreateKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyAllAccess, &key) !=
      platform::kErrorSuccess)
    return false;
  const platform::RegKey close(registry, key);
  const auto dword = [&](std::string_view name, std::int32_t value) {
    return registry.SetDword(key, name, static_cast<std::uint32_t>(value)) ==
           platform::kErrorSuccess;
  };
  // The chain stops at the first failed write, and Commit is then not reached.
  const bool written = dword("GrpRefreshInterval", v.GrpRefreshInterval) &&
                       dword("GrpDisplaySpan", v.GrpDisplaySpan) &&
                       dword("IpSwitching", v.IpSwitching ? 1 : 0) &&
                       dword("11aNeverNortice", v.NeverNortice11a ? 1 : 0) &&
                       dword("AutoProfile", v.AutoProfile ? 1 : 0) &&
                       dword("Notifications", v.Notifications ? 1 : 0);
  return written && transaction.Commit() == platform::kErrorSuccess;
}

}  // namespace tovix::app
