// The `WindowsGeneration` codes, compared as signed integers: the 9x family below NT 4.0,
// NT 4.0 below 2000 and XP; later NT versions and anything unknown are kOther.
#pragma once

namespace tovix::platform {

inline constexpr int kGeneration95 = 0;  // also when the version cannot be read
inline constexpr int kGeneration95Osr2 = 1;
inline constexpr int kGeneration98 = 16;
inline constexpr int kGeneration98Se = 17;
inline constexpr int kGenerationMe = 32;  // the last of the 9x family
inline constexpr int kGenerationNt4 = 48;
inline constexpr int kGeneration2000 = 64;
inline constexpr int kGenerationXp = 80;
inline constexpr int kGenerationOther = -1;

}  // namespace tovix::platform
