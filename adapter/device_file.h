// The driver's device file: found by its MS-DOS name, queried with the NDIS statistics
// I/O control, closed when the owner is done with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/card/driver_contract.h"
#include "platform/device_files.h"

namespace tovix::adapter {

// The OIDs the driver answers on its device file.
using card::kOid8023CurrentAddress;
using card::kOidBssList;
using card::kOidDiagBlock;
using card::kOidGenDriverVersion;
using card::kOidRadioState;

// How much room the MS-DOS name list gets: the device searches, and the radio control's.
inline constexpr std::uint32_t kDosNamesBuffer = 65535;
inline constexpr std::uint32_t kRadioDosNamesBuffer = 5200;

class DeviceFile {
 public:
  DeviceFile() = default;
  DeviceFile(platform::DeviceFiles& files, platform::DeviceHandle handle)
      : files_(&files), handle_(handle) {}
  ~DeviceFile() { Close(); }
  DeviceFile(DeviceFile&& other) noexcept : files_(other.files_), handle_(other.handle_) {
    other.handle_ = platform::kNoDevice;
  }
  DeviceFile& operator=(DeviceFile&& other) noexcept;
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  explicit operator bool() const { return handle_ != platform::kNoDevice; }
  void Close();

  // IOCTL_NDIS_QUERY_GLOBAL_STATS for `oid` into `out`; `returned` gets the byte count.
  platform::WinError Query(std::uint32_t oid, void* out, std::uint32_t size,
                           std::uint32_t* returned) const;
  // True when exactly `size` bytes came back.
  bool QueryExact(std::uint32_t oid, void* out, std::uint32_t size) const;

 private:
  platform::DeviceFiles* files_ = nullptr;
  platform::DeviceHandle handle_ = platform::kNoDevice;
};

// The first device whose MS-DOS name begins with `prefix` (exact comparison) and opens.
// `found` (when given) receives the name of the device opened.
DeviceFile OpenDeviceByName(platform::DeviceFiles& files, std::string_view prefix,
                            std::uint32_t names_buffer = kDosNamesBuffer,
                            std::string* found = nullptr);
// The card's device ("PCI#VEN_168C...") whose station address reads as `mac` (ignoring case).
DeviceFile OpenDeviceByMac(platform::DeviceFiles& files, std::string_view mac,
                           std::string* found = nullptr);

// The same searches for a caller that asks again and again (the poll): the device found
// last time is tried first, and only when it no longer answers (or answers for another
// card) are the MS-DOS names listed again. `remembered` is the caller's, updated here.
DeviceFile ReopenDeviceByName(platform::DeviceFiles& files, std::string_view prefix,
                              std::string& remembered);
DeviceFile ReopenDeviceByMac(platform::DeviceFiles& files, std::string_view mac,
                             std::string& remembered);

}  // namespace tovix::adapter
