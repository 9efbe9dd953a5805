// The profiles and groups of one adapter, kept under its driver key:
//   <adapter key>\CustomParams\Configurations          selection values
//   <adapter key>\CustomParams\Configurations\Cfg<hex> one profile each
//   <adapter key>\CustomParams\Configurations\GRP<nn>  one group each
// The in-memory store is the reference: a save rewrites the store key from it completely.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "profiles/registry_failure.h"
#include "profiles/wlan_profile.h"

namespace tovix::profiles {

inline constexpr std::string_view kStoreSubkey = "CustomParams\\Configurations";
// A group's stored member count is outside data: loading never reads more members than
// this, however large the stored count.
inline constexpr std::int32_t kMaxGroupMembers = 1024;

// What the commands let a store grow to (the Add buttons and the kind dialog stop there);
// an import is held to the same.
inline constexpr int kMaxProfiles = 16;
inline constexpr int kMaxGroups = 8;
inline constexpr int kMaxProfilesAndGroups = 24;  // with groups enabled

// Identity texts of the adapter, read by Load when the selected profile exists.
struct AdapterIdentity {
  std::string MatchingDeviceId;
  std::string NetCfgInstanceId;
};

class ProfileStore {
 public:
  // Hands the profile in use to the driver at once (WMI write) after a save that asked for it.
  using Applier = std::function<void(const WlanProfile&)>;

  // Fills the store from root\path. True when at least one profile or group was read.
  bool Load(platform::Registry& registry, platform::HKey root, const std::string& path,
            AdapterIdentity* identity = nullptr);
  // Rewrites the store key from memory and mirrors the profile in use into the driver
  // parameters, all or nothing: on any failure the registry keeps its previous state and
  // RegistryFailure is thrown. With `apply_now`, `apply` then receives the profile in use.
  void Save(platform::Registry& registry, platform::HKey root, const std::string& path,
            bool apply_now = false, const Applier& apply = {}) const;

  // Lookups by name, ignoring ASCII letter case; -1 when none.
  int FindProfile(std::string_view name) const;
  int FindGroup(std::string_view name) const;
  // The same with the name exactly as stored (the first match).
  int ProfileIndex(std::string_view name) const;
  int GroupIndex(std::string_view name) const;
  void Clear();

  std::string selectedName;
  std::string groupName;
  std::string currentName;
  std::int32_t MajorVersion = 0;
  std::int32_t MinorVersion = 0;
  bool adHocOff = false;
  std::int32_t selectionKind = 0;  // 1 chosen directly, 0 through a group
  bool selectedFound = false;
  std::int32_t selectedIndex = 0;
  std::int32_t currentIndex = 0;
  std::vector<WlanProfile> profiles;
  std::vector<ProfileGroup> groups;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace tovix::profiles
