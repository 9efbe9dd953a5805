// Loading a system library and looking up an entry point by name at run time
// (LoadLibraryA, GetProcAddress, FreeLibrary). The program loads "advapi32.dll",
// "hhctrl.ocx", "imm32.dll", "iphlpapi.dll" and "user32" this way and gives up the
// operation when one is missing; the services themselves are the other interfaces.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/errors.h"

namespace tovix::platform {

using Module = std::uint32_t;
inline constexpr Module kNoModule = 0;

class Libraries {
 public:
  virtual ~Libraries() = default;

  // LoadLibraryA: names compare without regard to case; a name without an extension
  // gets ".dll". kErrorModNotFound when the system has no such library.
  virtual WinError LoadLibrary(std::string_view name, Module* module) = 0;
  // GetProcAddress: kErrorSuccess when the library exports `entry` (exact case), else
  // kErrorProcNotFound.
  virtual WinError FindEntryPoint(Module module, std::string_view entry) = 0;
  virtual WinError FreeLibrary(Module module) = 0;
};

}  // namespace tovix::platform
