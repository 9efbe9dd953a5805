/*
 * Turns a Win32 error code into a fixed English sentence; a code without a case, kErrorSuccess
 * included, gets a text that carries its number.
 */
#include "platform/errors.h"

#include <cstdio>

namespace tovix::platform {

std::string SystemErrorText(WinError error) {
  switch (error) {
    case kErrorInvalidFunction:
      return "Incorrect function.";
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorAccessDenied:
      return "Access is denied.";
    case kErrorInvalidHandle:
      return "The handle is invalid.";
    case kErrorNotEnoughMemory:
      return "Not enough storage is available to process this command.";
    case kErrorNotReady:
      return "The device is not ready.";
    case kErrorGenFailure:
      return "A device attached to the system is not functioning.";
    case kErrorNotSupported:
      return "The request is not supported.";
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorInsufficientBuffer:
      return "The data area passed to a system call is too small.";
    case kErrorMoreData:
      return "More data is available.";
    case kErrorDeviceNotConnected:
      return "The device is not connected.";
    default: {
      char text[32];
      // The code prints signed, so kErrorNoSuchDevinst (0xE000020B) shows as -536870389. The
      // longest result is 17 fixed characters, 11 for the number and the zero: 29 of the 32 bytes.
      std::snprintf(text, sizeof text, "Unknown error (%d).", static_cast<int>(error));
      return text;
    }
  }
}

}  // namespace tovix::platform
