#include "adapter/device_file.h"

#include <vector>

#include "adapter/text.h"

namespace tovix::adapter {
namespace {

std::vector<std::string> DosDeviceNames(platform::DeviceFiles& files, std::uint32_t size) {
  std::vector<char> buffer(size);
  std::uint32_t stored = 0;
  if (files.QueryDosDeviceNames(buffer.data(), size, &stored) != platform::kErrorSuccess) return {};
  return platform::SplitDosDeviceNames(buffer.data(), std::min(stored, size));
}

DeviceFile Open(platform::DeviceFiles& files, const std::string& name) {
  platform::DeviceHandle handle = platform::kNoDevice;
  if (files.Open("\\\\.\\" + name, &handle) != platform::kErrorSuccess) return {};
  return DeviceFile(files, handle);
}

}  // namespace

DeviceFile& DeviceFile::operator=(DeviceFile&& other) noexcept {
  if (this != &other) {
    Close();
    files_ = other.files_;
    handle_ = other.handle_;
    other.handle_ = platform::kNoDevice;
  }
  return *this;
}

void DeviceFile::Close() {
  if (handle_ != platform::kNoDevice) files_->Close(handle_);
  handle_ = platform::kNoDevice;
}

platform::WinError DeviceFile::Query(std::uint32_t oid, void* out, std::uint32_t size,
                                     std::uint32_t* returned) const {
  *returned = 0;
  if (handle_ == platform::kNoDevice) return platform::kErrorInvalidHandle;
  return files_->IoControl(handle_, platform::kIoctlNdisQueryGlobalStats, &oid, sizeof oid, out,
                           size, returned);
}

bool DeviceFile::QueryExact(std::uint32_t oid, void* out, std::uint32_t size) const {
  std::uint32_t returned = 0;
  return Query(oid, out, size, &returned) == platform::kErrorSuccess && returned == size;
}

DeviceFile OpenDeviceByName(platform::DeviceFiles& files, std::string_view prefix,
                            std::uint32_t names_buffer) {
  for (const std::string& name : DosDeviceNames(files, names_buffer)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (DeviceFile device = Open(files, name)) return device;
  }
  return {};
}

DeviceFile OpenDeviceByMac(platform::DeviceFiles& files, std::string_view mac) {
  constexpr std::string_view kCardPrefix = "PCI#VEN_168C";
  for (const std::string& name : DosDeviceNames(files, kDosNamesBuffer)) {
    if (name.compare(0, kCardPrefix.size(), kCardPrefix) != 0) continue;
    DeviceFile device = Open(files, name);
    std::uint8_t address[6];
    if (device && device.QueryExact(kOid8023CurrentAddress, address, sizeof address) &&
        EqualsIgnoreAsciiCase(MacText(address), mac))
      return device;
  }
  return {};
}

}  // namespace tovix::adapter
