// The service control manager (OpenSCManagerA, OpenServiceA, QueryServiceStatus,
// StartServiceA, ControlService, CloseServiceHandle). The program reaches it through
// "advapi32.dll" loaded at run time (see Libraries).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/errors.h"

namespace tovix::platform {

using ScHandle = std::uint32_t;
inline constexpr ScHandle kNoScHandle = 0;

// Access rights.
inline constexpr std::uint32_t kScManagerConnect = 0x0001;
inline constexpr std::uint32_t kServiceQueryStatus = 0x0004;
inline constexpr std::uint32_t kServiceStart = 0x0010;
inline constexpr std::uint32_t kServiceStop = 0x0020;

// dwCurrentState.
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;
inline constexpr std::uint32_t kServicePaused = 7;

inline constexpr std::uint32_t kServiceControlStop = 1;

// SERVICE_STATUS, the fields that matter here.
struct ServiceStatus {
  std::uint32_t service_type = 0;  // 0x20 shared process, 0x1 kernel driver
  std::uint32_t current_state = 0;
  std::uint32_t controls_accepted = 0;
  std::uint32_t win32_exit_code = 0;
};

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // OpenSCManagerA(NULL, NULL, access). The 9x family has no service control manager:
  // kErrorCallNotImplemented.
  virtual WinError OpenManager(std::uint32_t access, ScHandle* manager) = 0;
  // OpenServiceA: kErrorServiceDoesNotExist for an unknown name (compared without
  // regard to case); asking a non-administrator for start or stop: kErrorAccessDenied.
  virtual WinError OpenService(ScHandle manager, std::string_view name, std::uint32_t access,
                               ScHandle* service) = 0;
  virtual WinError QueryStatus(ScHandle service, ServiceStatus* status) = 0;
  // StartServiceA: kErrorServiceAlreadyRunning when it runs.
  virtual WinError Start(ScHandle service) = 0;
  // ControlService: stop gives kErrorServiceNotActive when it is stopped, and
  // kErrorInvalidServiceControl for a service that cannot be stopped (a driver in use).
  virtual WinError Control(ScHandle service, std::uint32_t control, ServiceStatus* status) = 0;
  virtual WinError CloseHandle(ScHandle handle) = 0;
};

}  // namespace tovix::platform
