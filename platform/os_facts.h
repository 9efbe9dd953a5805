// Version and rights facts of the running Windows system: what the program reads once
// at start to choose its paths (GetVersion, GetVersionExA), where the system keeps its
// files, whether the logon account is an administrator, the display's DPI and the
// ANSI code page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace tovix::platform {

// dwPlatformId of the version structure.
inline constexpr std::uint32_t kVerPlatformWin32Windows = 1;  // 95, 98, Me
inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;       // NT 4.0, 2000, XP

// Sizes of the two version structures GetVersionExA takes.
inline constexpr std::uint32_t kOsVersionInfoSize = 148;
inline constexpr std::uint32_t kOsVersionInfoExSize = 156;

// OSVERSIONINFO(EX)A, the fields the program reads.
struct OsVersionInfo {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;  // 9x: build in the low word only
  std::uint32_t platform_id = 0;
  std::string csd_version;  // service-pack text, at most 127 bytes (98 SE: " A ")
  // Filled only by the extended (156-byte) call.
  std::uint16_t service_pack_major = 0;
  std::uint16_t service_pack_minor = 0;
  std::uint16_t suite_mask = 0;
  std::uint8_t product_type = 0;  // 1 workstation
};

class OsFacts {
 public:
  virtual ~OsFacts() = default;

  // GetVersion: major version in bits 0-7, minor in 8-15; bit 31 set on the 9x family;
  // on the NT family the build number in bits 16-30.
  virtual std::uint32_t GetVersion() const = 0;
  // GetVersionExA with the structure size the caller passes. False, `info` untouched,
  // when this system does not take that size (the extended structure needs 2000, XP or
  // NT 4.0 with Service Pack 6) or the size is neither of the two.
  virtual bool GetVersionEx(std::uint32_t struct_size, OsVersionInfo* info) const = 0;

  // GetWindowsDirectory, without a trailing backslash: "C:\WINDOWS", "C:\WINNT".
  virtual std::string WindowsDirectory() const = 0;
  // Where driver files live: the Windows directory + "\system32\drivers".
  virtual std::string DriverDirectory() const = 0;

  // The access check of the logon account's token against the built-in
  // Administrators group (NT family). On the 9x family every account passes.
  virtual WinError CheckAdministrator(bool* granted) const = 0;

  // GetDeviceCaps(LOGPIXELSX) of the desktop: 96 normally, 120 for large fonts.
  virtual int DisplayDpi() const = 0;
  // GetACP: 1252 (Western) or 932 (Japanese). Text of the system is bytes in this page.
  virtual std::uint32_t AnsiCodePage() const = 0;
  // GetSystemMetrics(SM_DBCSENABLED): a double-byte code page is active.
  virtual bool MultibyteCodePage() const = 0;
  // The time-zone bias in minutes: UTC = local time + bias (FileTimeToLocalFileTime).
  virtual int TimeZoneBiasMinutes() const = 0;
};

}  // namespace tovix::platform
