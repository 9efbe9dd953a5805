// Where the program keeps its settings of the current user.
#pragma once

#include <string_view>

namespace tovix::profiles {

// Under HKEY_CURRENT_USER; the trailing backslash is part of the path as the program
// writes it (and as an export shows it).
inline constexpr std::string_view kSettingsKeyPath = "SOFTWARE\\ZENDOR\\PRAMET\\Settings\\";

}  // namespace tovix::profiles
