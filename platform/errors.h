// Result codes of the platform layer, with the values the Windows services use, so
// that logic written against those services keeps its comparisons.
#pragma once

#include <cstdint>
#include <string>

namespace tovix::platform {

// Win32 error codes (LONG / DWORD results of registry, device and service calls).
using WinError = std::int32_t;
inline constexpr WinError kErrorSuccess = 0;
inline constexpr WinError kErrorInvalidFunction = 1;
inline constexpr WinError kErrorFileNotFound = 2;
inline constexpr WinError kErrorPathNotFound = 3;
inline constexpr WinError kErrorAccessDenied = 5;
inline constexpr WinError kErrorInvalidHandle = 6;
inline constexpr WinError kErrorNotEnoughMemory = 8;
inline constexpr WinError kErrorBadFormat = 11;
inline constexpr WinError kErrorInvalidData = 13;
inline constexpr WinError kErrorNotReady = 21;
inline constexpr WinError kErrorGenFailure = 31;
inline constexpr WinError kErrorNotSupported = 50;
inline constexpr WinError kErrorInvalidParameter = 87;
inline constexpr WinError kErrorBufferOverflow = 111;
inline constexpr WinError kErrorCallNotImplemented = 120;
inline constexpr WinError kErrorInsufficientBuffer = 122;
inline constexpr WinError kErrorProcNotFound = 127;
inline constexpr WinError kErrorAlreadyExists = 183;
inline constexpr WinError kErrorNoData = 232;
inline constexpr WinError kErrorMoreData = 234;
inline constexpr WinError kErrorNoMoreItems = 259;
inline constexpr WinError kErrorModNotFound = 126;
inline constexpr WinError kErrorServiceDoesNotExist = 1060;
inline constexpr WinError kErrorServiceNotActive = 1062;
inline constexpr WinError kErrorServiceAlreadyRunning = 1056;
inline constexpr WinError kErrorInvalidServiceControl = 1052;
inline constexpr WinError kErrorKeyDeleted = 1018;
inline constexpr WinError kErrorBadDbFile =
    1022;  // "the configuration registry database is corrupt"
inline constexpr WinError kErrorNoSystemResources = 1450;
inline constexpr WinError kErrorDeviceNotConnected = 1167;
inline constexpr WinError kErrorTimeout = 1460;
inline constexpr WinError kErrorResourceTypeNotFound = 1813;  // a file without a version resource

// COM-style results (HRESULT): negative means failure.
using HResult = std::int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kWbemSNoError = 0;
inline constexpr HResult kWbemSFalse = 1;
inline constexpr HResult kWbemEFailed = static_cast<HResult>(0x80041001u);
inline constexpr HResult kWbemENotFound = static_cast<HResult>(0x80041002u);
inline constexpr HResult kWbemEAccessDenied = static_cast<HResult>(0x80041003u);
inline constexpr HResult kWbemEInvalidParameter = static_cast<HResult>(0x80041008u);
inline constexpr HResult kWbemETypeMismatch = static_cast<HResult>(0x80041005u);
inline constexpr HResult kWbemEInvalidClass = static_cast<HResult>(0x80041010u);
inline constexpr HResult kWbemEInvalidNamespace = static_cast<HResult>(0x8004100Eu);
inline constexpr HResult kWbemEInvalidObjectPath = static_cast<HResult>(0x8004103Au);
inline constexpr HResult kWbemEReadOnly = static_cast<HResult>(0x80041023u);

constexpr bool Failed(HResult hr) {
  return hr < 0;
}

// The system's text of a Win32 error code (FormatMessage), for the codes the program meets.
std::string SystemErrorText(WinError error);

}  // namespace tovix::platform
