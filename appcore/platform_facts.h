// Facts about the running Windows system that the program computes once at start, before
// its first window, and reads everywhere: the Windows family and generation (the adapter
// logic's own facts) and the display scale used for controls created in code.
#pragma once

#include "adapter/platform_facts.h"
#include "platform/os_facts.h"

namespace tovix::app {

using adapter::kGeneration2000;
using adapter::kGeneration98;
using adapter::kGenerationMe;
using adapter::kGenerationNt4;
using adapter::kGenerationXp;

struct PlatformFacts : adapter::PlatformFacts {
  int scale_percent = 100;
  bool multibyte = false;  // a double-byte code page is active
};

// From GetVersion, GetVersionExA (extended structure first, then the plain one), the
// desktop's pixels per logical inch and the code page.
PlatformFacts ComputePlatformFacts(const platform::OsFacts& os);
int DisplayScalePercentForDpi(int dpi);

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
