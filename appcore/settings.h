// The program-wide settings (`AppSettings`) of the current user, under HKEY_CURRENT_USER
// "SOFTWARE\ZENDOR\PRAMET\Settings\", and `SettingsLock` that guards them. The
// data-collection thread reads them only as a copy (`SettingsSnapshot`).
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/registry.h"
#include "profiles/settings_key.h"

namespace tovix::app {

inline constexpr std::string_view kSettingsKey = profiles::kSettingsKeyPath;

// What the program keeps in memory; the field names are the registry value names.
struct SettingsSnapshot {
  std::int32_t pollPeriod = 1000;       // ms, fixed
  std::int32_t disp_interval_time = 2;  // page refresh period of pages 0 and 1, in polls
  bool DataDisplay = true;              // totals (true) or per-poll differences
  std::int32_t GrpRefreshInterval = 2;  // page refresh period of page 2, in polls
  std::int32_t GrpDisplaySpan = 2;
  bool IpSwitching = false;
  bool NeverNortice11a = false;  // "11aNeverNortice"
  bool AutoProfile = false;
  std::int32_t AutoProfileCount = 5;
  std::int32_t AutoProfileCheckTImer = 60;  // s
  bool Notifications = true;                // the link's changes told on the desktop

  bool operator==(const SettingsSnapshot&) const = default;
};

struct AppSettings {
  SettingsSnapshot values;
  // "radioEnable" as read at start; written by the radio control, -1 when missing.
  std::int32_t radioEnable = -1;
};

// The rule of the stored switches ("IpSwitching", "11aNeverNortice", "AutoProfile",
// "Notifications"), also for values an import brings: 1 is on, anything else off.
inline bool SwitchOn(std::uint32_t stored) {
  return stored == 1;
}

// Reads the values with their rules; a missing key or value, or one that is not a
// REG_DWORD, gives the default. Never creates the key.
AppSettings LoadAppSettings(platform::Registry& registry);
// Writes "GrpRefreshInterval", "GrpDisplaySpan", "IpSwitching", "11aNeverNortice",
// "AutoProfile" and "Notifications", creating the key when missing. All or none: false,
// with the registry as it was, when any write fails.
bool SaveAppSettings(platform::Registry& registry, const SettingsSnapshot& values);

// `AppSettings` with `SettingsLock` (a re-entrant lock, as a critical section is).
// Lock order: never held while `StatusLock` is taken.
class SettingsStore {
 public:
  struct Change {
    bool poll_period = false;
    bool data_display = false;
  };

  explicit SettingsStore(const AppSettings& settings = {}) : settings_(settings) {}

  SettingsSnapshot Get() const {
    std::lock_guard lock(lock_);
    return settings_.values;
  }
  Change Set(const SettingsSnapshot& values) {
    std::lock_guard lock(lock_);
    const Change change{values.pollPeriod != settings_.values.pollPeriod,
                        values.DataDisplay != settings_.values.DataDisplay};
    settings_.values = values;
    return change;
  }
  bool Save(platform::Registry& registry) const {
    std::lock_guard lock(lock_);
    return SaveAppSettings(registry, settings_.values);
  }
  std::int32_t radioEnable() const {
    std::lock_guard lock(lock_);
    return settings_.radioEnable;
  }

 private:
  mutable std::recursive_mutex lock_;
  AppSettings settings_;
};

}  // namespace tovix::app
