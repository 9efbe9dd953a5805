// The facts of the running Windows system that choose the driver's access paths, read
// once at start. The application reads them through ReadPlatformFacts and hands them to
// everything below it; tests build them for the system they play.
#pragma once

#include <cstdint>

#include "platform/os_facts.h"
#include "platform/windows_generation.h"

namespace tovix::adapter {

// The four ways to the driver.
enum class WindowsClass {
  kNt4,  // NT 4.0: service key, device file by name
  kNt5,  // 2000, XP (and later NT): WMI, class key, device file by PCI name and MAC
  k98,   // 98 first edition: device manager, Net class key, device file, shared block
  k9x,   // 95, 98 SE, Me: WMI, Net class key
};

using platform::kGeneration2000;
using platform::kGeneration95;
using platform::kGeneration95Osr2;
using platform::kGeneration98;
using platform::kGeneration98Se;
using platform::kGenerationMe;
using platform::kGenerationNt4;
using platform::kGenerationOther;
using platform::kGenerationXp;

// The release code the radio control goes by: 1 95, 2 98 (both editions), 3 Me, 4 NT 4.0,
// 5 2000, 6 XP, 0 anything else.
enum class Release { kOther = 0, k95, k98, kMe, kNt4, k2000, kXp };

struct PlatformFacts {
  bool IsNtFamily = true;
  bool IsNt4 = false;
  int WindowsGeneration = kGenerationXp;
  Release release = Release::kXp;
  std::uint32_t code_page = 1252;  // the ANSI code page text is kept in

  WindowsClass windows_class() const {
    if (IsNtFamily) return IsNt4 ? WindowsClass::kNt4 : WindowsClass::kNt5;
    return WindowsGeneration == kGeneration98 ? WindowsClass::k98 : WindowsClass::k9x;
  }
  // The 9x family except 98 first edition: status comes from one WMI object.
  bool classic_9x() const { return !IsNtFamily && WindowsGeneration != kGeneration98; }
  // Where the main sheet and the data-collection thread connect to WMI.
  bool has_wmi() const { return !IsNt4 && WindowsGeneration != kGeneration98; }
};

PlatformFacts ReadPlatformFacts(const platform::OsFacts& os);

}  // namespace tovix::adapter
