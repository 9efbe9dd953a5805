/*
 * Turns operating system facts into the Windows family, generation and display scale; readers see
 * defaults until SetPlatformFacts stores a computed result.
 */
#include "appcore/platform_facts.h"

namespace tovix::app {

namespace {
PlatformFacts g_facts;
}

int DisplayScalePercentForDpi(int dpi) {
  // Multiplying first keeps the fraction: 120 dpi gives 12000 / 96 = 125.
  return dpi * 100 / 96;
}

PlatformFacts ComputePlatformFacts(const platform::OsFacts& os) {
  PlatformFacts f;
  static_cast<adapter::PlatformFacts&>(f) = adapter::ReadPlatformFacts(os);
  f.scale_percent = DisplayScalePercentForDpi(os.DisplayDpi());
  f.multibyte = os.MultibyteCodePage();
  return f;
}

void SetPlatformFacts(const PlatformFacts& facts) {
  g_facts = facts;
}
const PlatformFacts& Facts() {
  return g_facts;
}

bool IsNtFamily() {
  return g_facts.IsNtFamily;
}
bool IsNt4() {
  return g_facts.IsNt4;
}
int WindowsGeneration() {
  return g_facts.WindowsGeneration;
}
int DisplayScalePercent() {
  return g_facts.scale_percent;
}

int ScaleLength(int v) {
  const int p = g_facts.scale_percent;
  return p == 100 ? v : v * p / 100;
}

int ScaleTextLength(int v) {
  const int p = g_facts.scale_percent;
  if (p == 100) return v;
  // At 125 percent, 100 becomes 12500 / 110 = 113 with a multibyte code page, otherwise 12500 / 95
  // = 131.
  return g_facts.multibyte ? v * p / 110 : v * p / 95;
}

}  // namespace tovix::app
