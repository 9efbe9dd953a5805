// Facts about the running Windows system that the program computes once at start, before
// its first window, and reads everywhere: the Windows family and generation, and the
// display scale used for controls created in code.
#pragma once

#include "platform/os_facts.h"

namespace tovix::app {

// WindowsGeneration codes. Compared as signed integers: below 48 is the 9x family (so
// an NT version after XP, coded -1, takes the 9x paths), 80 or more is Windows XP.
inline constexpr int kGeneration95 = 0;
inline constexpr int kGeneration95Osr2 = 1;
inline constexpr int kGeneration98 = 16;
inline constexpr int kGeneration98Se = 17;
inline constexpr int kGenerationMe = 32;
inline constexpr int kGenerationNt4 = 48;
inline constexpr int kGeneration2000 = 64;
inline constexpr int kGenerationXp = 80;
inline constexpr int kGenerationOther = -1;

struct PlatformFacts {
  bool nt_family = true;
  bool nt4 = false;
  int generation = kGenerationXp;
  int scale_percent = 100;
  bool multibyte = false;  // a double-byte code page is active
};

// From GetVersion, GetVersionExA (extended structure first, then the plain one) and the
// desktop's pixels per logical inch.
int ComputeWindowsGeneration(const platform::OsFacts& os);
int DisplayScalePercentForDpi(int dpi);
PlatformFacts ComputePlatformFacts(const platform::OsFacts& os);

// The process's facts. Set once at start-up (and by tests before they build windows).
void SetPlatformFacts(const PlatformFacts& facts);
const PlatformFacts& Facts();

bool IsNtFamily();
bool IsNt4();
int WindowsGeneration();
int DisplayScalePercent();
// Lengths of controls created in code; both truncate.
int ScaleLength(int v);
int ScaleTextLength(int v);

}  // namespace tovix::app
