/*
 * Finds a device among the MS-DOS names, opens it and sends it queries through one I/O control.
 * The searches list the names, pass over those without the wanted prefix and try to open the
 * others in turn; the search by address also asks the opened device for its station address. The
 * Reopen functions try a remembered name before falling back to a full search, which stores the
 * new name. A DeviceFile owns its handle, so it moves but never copies.
 */
#include "adapter/device_file.h"

#include <memory>
#include <vector>

#include "adapter/text.h"

namespace tovix::adapter {
namespace {

constexpr std::string_view kCardPrefix = "PCI#VEN_168C";

std::vector<std::string> DosDeviceNames(platform::DeviceFiles& files, std::uint32_t size) {
  // Only the part the system stored is read: the rest need not be cleared first.
  const std::unique_ptr<char[]> buffer(new char[size]);
  std::uint32_t stored = 0;
  if (files.QueryDosDeviceNames(buffer.get(), size, &stored) != platform::kErrorSuccess) return {};
  // The count is capped at the buffer size, so a larger reported count cannot send the split past
  // the end.
  return platform::SplitDosDeviceNames(buffer.get(), std::min(stored, size));
}

bool BeginsWith(std::string_view name, std::string_view prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

// The open card device answers with the station address `mac`.
bool HasAddress(const DeviceFile& device, std::string_view mac) {
  std::uint8_t address[6];
  // Exactly six bytes must come back; otherwise the text would be made from an array that is
  // partly unset.
  return device && device.QueryExact(kOid8023CurrentAddress, address, sizeof address) &&
         EqualsIgnoreAsciiCase(MacText(address), mac);
}

DeviceFile Open(platform::DeviceFiles& files, const std::string& name) {
  platform::DeviceHandle handle = platform::kNoDevice;
  if (files.Open("\\\\.\\" + name, &handle) != platform::kErrorSuccess) return {};
  return DeviceFile(files, handle);
}

}  // namespace

DeviceFile& DeviceFile::operator=(DeviceFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its own handle and then lose it.
  if (this != &other) {
    Close();
    files_ = other.files_;
    handle_ = other.handle_;
    other.handle_ = platform::kNoDevice;
  }
  return *this;
}

void DeviceFile::Close() {
  // The handle is tested before files_ is used, because a default-made object has a null files_.
  // Resetting the handle makes a second Close, such as the destructor's, do nothing.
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
                            std::uint32_t names_buffer, std::string* found) {
  for (const std::string& name : DosDeviceNames(files, names_buffer)) {
    if (!BeginsWith(name, prefix)) continue;
    if (DeviceFile device = Open(files, name)) {
      if (found) *found = name;
      return device;
    }
  }
  return {};
}

DeviceFile OpenDeviceByMac(platform::DeviceFiles& files, std::string_view mac, std::string* found) {
  for (const std::string& name : DosDeviceNames(files, kDosNamesBuffer)) {
    if (!BeginsWith(name, kCardPrefix)) continue;
    // Declared inside the loop, so a card with another address is closed before the next one is
    // opened.
    DeviceFile device = Open(files, name);
    if (HasAddress(device, mac)) {
      if (found) *found = name;
      return device;
    }
  }
  return {};
}

DeviceFile ReopenDeviceByName(platform::DeviceFiles& files, std::string_view prefix,
                              std::string& remembered) {
  if (!remembered.empty() && BeginsWith(remembered, prefix))
    if (DeviceFile device = Open(files, remembered)) return device;
  // Cleared before the search, so that a search without a match leaves no stale name for the next
  // call.
  remembered.clear();
  return OpenDeviceByName(files, prefix, kDosNamesBuffer, &remembered);
}

DeviceFile ReopenDeviceByMac(platform::DeviceFiles& files, std::string_view mac,
                             std::string& remembered) {
  if (!remembered.empty()) {
    DeviceFile device = Open(files, remembered);
    if (HasAddress(device, mac)) return device;
  }
  remembered.clear();
  return OpenDeviceByMac(files, mac, &remembered);
}

}  // namespace tovix::adapter
