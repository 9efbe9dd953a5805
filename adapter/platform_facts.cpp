/*
 * Turns the system's version calls into the facts that pick the driver's access path.
 * ReadPlatformFacts takes the family and the release code from the packed GetVersion number, and
 * the finer generation, which separates editions sharing a version number, from the GetVersionEx
 * record.
 */
#include "adapter/platform_facts.h"

namespace tovix::adapter {
namespace {

int GenerationOf(const platform::OsVersionInfo& v) {
  // The service-pack text tells the second editions apart: " B"/" C" (95 OSR2), " A " (98 SE).
  const char edition = v.csd_version.size() > 1 ? v.csd_version[1] : '\0';
  if (v.platform_id == platform::kVerPlatformWin32Windows) {
    if (v.major != 4) return kGenerationOther;
    if (v.minor == 0) return edition == 'B' || edition == 'C' ? kGeneration95Osr2 : kGeneration95;
    if (v.minor == 10) return edition == 'A' ? kGeneration98Se : kGeneration98;
    if (v.minor == 90) return kGenerationMe;
    return kGenerationOther;
  }
  if (v.platform_id == platform::kVerPlatformWin32Nt) {
    // Major versions below 4 also count as kGenerationNt4 here, while ReleaseOf turns them into
    // kOther.
    if (v.major <= 4) return kGenerationNt4;
    if (v.major == 5 && v.minor == 0) return kGeneration2000;
    if (v.major == 5 && v.minor == 1) return kGenerationXp;
  }
  // NT 5.2 and later end here; windows_class() still makes them kNt5, since it goes by IsNtFamily.
  return kGenerationOther;
}

Release ReleaseOf(std::uint32_t version) {
  const std::uint32_t major = version & 0xFF;
  const std::uint32_t minor = (version >> 8) & 0xFF;
  // Bit 31 marks the 9x family; the low byte is the major version and the next one the minor, so
  // 0xC0000A04 is 4.10 and gives k98.
  if (version & 0x80000000u) {
    if (major != 4) return Release::kOther;
    if (minor == 0) return Release::k95;
    if (minor == 10) return Release::k98;
    if (minor == 90) return Release::kMe;
    return Release::kOther;
  }
  if (major == 4) return Release::kNt4;
  if (major == 5 && minor == 0) return Release::k2000;
  if (major == 5 && minor == 1) return Release::kXp;
  return Release::kOther;
}

}  // namespace

PlatformFacts ReadPlatformFacts(const platform::OsFacts& os) {
  PlatformFacts facts;
  const std::uint32_t version = os.GetVersion();
  facts.IsNtFamily = (version & 0x80000000u) == 0;
  facts.IsNt4 = facts.IsNtFamily && (version & 0xFF) == 4;
  platform::OsVersionInfo info;
  // The longer record is tried first; older systems refuse its size, and the plain one is the
  // fallback.
  if (os.GetVersionEx(platform::kOsVersionInfoExSize, &info) ||
      os.GetVersionEx(platform::kOsVersionInfoSize, &info))
    facts.WindowsGeneration = GenerationOf(info);
  else
    facts.WindowsGeneration = kGeneration95;
  facts.release = ReleaseOf(version);
  facts.code_page = os.AnsiCodePage();
  return facts;
}

}  // namespace tovix::adapter
