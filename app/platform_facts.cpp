/*
 * Reduces the system's version, DPI and code page to one PlatformFacts value, then answers queries
 * and scales lengths from the stored copy. Until SetPlatformFacts runs, the getters return the
 * struct's defaults. The store has no lock, so it must be filled before other threads read it.
 */
#include "app/platform_facts.h"


namespace tovix::app {

namespace {

PlatformFacts g_facts;

int GenerationOf(const platform::OsVersionInfo& v) {
  // The second character of the service-pack text tells the editions apart (" B", " A ").
  const char edition = v.csd_version.size() > 1 ? v.csd_version[1] : '\0';
  if (v.platform_id == platform::kVerPlatformWin32Windows && v.major == 4) {
    if (v.minor == 0) return edition == 'B' || edition == 'C' ? kGeneration95Osr2 : kGeneration95;
    if (v.minor == 10) return edition == 'A' ? kGeneration98Se : kGeneration98;
    if (v.minor == 90) return kGenerationMe;
    return kGenerationOther;
  }
  if (v.platform_id == platform::kVerPlatformWin32Nt) {
    // Major versions below 4 also count as NT 4 here, while the nt4 flag needs exactly 4.
    if (v.major <= 4) return kGenerationNt4;
    if (v.major == 5 && v.minor == 0) return kGeneration2000;
    if (v.major == 5 && v.minor == 1) return kGenerationXp;
  }
  return kGenerationOther;
}

}  // namespace

int ComputeWindowsGeneration(const platform::OsFacts& os) {
  platform::OsVersionInfo info;
  // The plain size is tried only if the extended one is refused.
  if (!os.GetVersionEx(platform::kOsVersionInfoExSize, &info) &&
      !os.GetVersionEx(platform::kOsVersionInfoSize, &info))
    return kGeneration95;  // 0 also when the version cannot be read
  return GenerationOf(info);
}

// Multiplying first keeps the fraction: 120 dpi gives 12000 / 96 = 125, while 120 / 96 first would
// give 1.
int DisplayScalePercentForDpi(int dpi) { return dpi * 100 / 96; }

PlatformFacts ComputePlatformFacts(const platform::OsFacts& os) {
  const std::uint32_t version = os.GetVersion();
  PlatformFacts f;
  // GetVersion sets the top bit on the 9x family and holds the major version in the low byte.
  f.nt_family = (version & 0x80000000u) == 0;
  f.nt4 = f.nt_family && (version & 0xFFu) == 4;
  f.generation = ComputeWindowsGeneration(os);
  f.scale_percent = DisplayScalePercentForDpi(os.DisplayDpi());
  f.multibyte = os.MultibyteCodePage();
  return f;
}

void SetPlatformFacts(const PlatformFacts& facts) { g_facts = facts; }
const PlatformFacts& Facts() { return g_facts; }

bool IsNtFamily() { return g_facts.nt_family; }
bool IsNt4() { return g_facts.nt4; }
int WindowsGeneration() { return g_facts.generation; }
int DisplayScalePercent() { return g_facts.scale_percent; }

int ScaleLength(int v) {
  const int p = g_facts.scale_percent;
  return p == 100 ? v : v * p / 100;
}

int ScaleTextLength(int v) {
  const int p = g_facts.scale_percent;
  // Without this return, 100 percent would still change lengths: 60 * 100 / 95 is 63.
  if (p == 100) return v;
  return g_facts.multibyte ? v * p / 110 : v * p / 95;
}

}  // namespace tovix::app
