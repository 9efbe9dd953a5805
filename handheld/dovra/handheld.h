// The simulated handheld Dovra runs on. It lives in a folder of its own:
//   registry.hive  the handheld's registry (a hive of the project's registry)
//   devices        the devices it has, one name per line ("DSK2:"); "#" starts a comment.
//                  No file means no devices.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tovix::dovra {

// $XDG_STATE_HOME/tovix/handheld, else ~/.local/state/tovix/handheld.
std::string DefaultHandheldFolder();

inline constexpr std::string_view kHiveFile = "registry.hive";
inline constexpr std::string_view kDevicesFile = "devices";

// The handheld's stream devices as CreateFile finds them.
class DeviceSet {
 public:
  DeviceSet() = default;
  explicit DeviceSet(std::initializer_list<std::string_view> names);
  // Reads a devices file; a missing or unreadable file gives no devices.
  static DeviceSet Load(const std::string& path);

  // Whether `path` opens for reading: a device name with its colon, in any letter case and
  // with or without leading backslashes ("\\DSK2:", "\DSK2:" and "dsk2:" are one device).
  // The handle would be closed again at once, so nothing is kept.
  bool Open(std::string_view path) const;

 private:
  void Add(std::string_view name);
  std::set<std::string> names_;  // upper case, no leading backslashes
};

}  // namespace tovix::dovra
