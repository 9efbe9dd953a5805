// Device files: the MS-DOS device names (QueryDosDevice), opening a driver's device
// file by name (CreateFile on "\\.\NAME") and querying it (DeviceIoControl).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace tovix::platform {

// The NDIS statistics query: input a 4-byte OID, output the driver's answer.
inline constexpr std::uint32_t kIoctlNdisQueryGlobalStats = 0x00170002;

using DeviceHandle = std::uint32_t;
inline constexpr DeviceHandle kNoDevice = 0;  // INVALID_HANDLE_VALUE

class DeviceFiles {
 public:
  virtual ~DeviceFiles() = default;

  // QueryDosDevice(NULL, ...): every MS-DOS device name, each ended by a zero byte and
  // the list by one more, into `buffer` of `size` bytes. `stored` is the number of
  // bytes written. A list that does not fit gives kErrorInsufficientBuffer.
  virtual WinError QueryDosDeviceNames(char* buffer, std::uint32_t size, std::uint32_t* stored) = 0;
  // CreateFile of `path` ("\\.\" + an MS-DOS name) for reading, sharing read and write,
  // opening an existing file: kErrorFileNotFound when no device answers to it.
  virtual WinError Open(std::string_view path, DeviceHandle* handle) = 0;
  // DeviceIoControl. The driver's errors come through: kErrorMoreData (with the bytes it
  // returned), kErrorGenFailure, ... A device that left the machine since it was opened
  // gives kErrorDeviceNotConnected.
  virtual WinError IoControl(DeviceHandle handle, std::uint32_t code, const void* in,
                             std::uint32_t in_size, void* out, std::uint32_t out_size,
                             std::uint32_t* returned) = 0;
  virtual WinError Close(DeviceHandle handle) = 0;
};

// The names of a QueryDosDevice list.
std::vector<std::string> SplitDosDeviceNames(const char* buffer, std::uint32_t stored);

}  // namespace tovix::platform
