// libFuzzer target: the readers of what the driver hands over, on bytes of any value. The
// first byte picks the reader, the rest is the driver's data:
//   0  the 272-byte diagnostic block (cut short or zero-filled to its size);
//   1  the device path's cell list: the driver answers with these bytes, asking for more
//      room ("more data") while they do not fit;
//   2  the shared block of Windows 98 (cut or zero-filled to its size).
// What each reader makes has the shape the format gives, written out here: a list of 72-byte
// entries has one cell per whole entry, the shared block's count (0-32, else none) decides
// its cells, texts stay within their fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "adapter/bss_list.h"
#include "adapter/device_file.h"
#include "adapter/link_status.h"
#include "adapter/shared_block.h"
#include "platform/card/driver_contract.h"

using namespace tovix;

namespace {

constexpr std::size_t kDiagSize = card::kDiagBlockSize;
constexpr std::size_t kEntrySize = 72;

// A driver whose only answer is the fuzzer's bytes, for any OID.
class BytesDriver final : public platform::DeviceFiles {
 public:
  BytesDriver(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  platform::WinError QueryDosDeviceNames(char*, std::uint32_t, std::uint32_t* stored) override {
    *stored = 0;
    return platform::kErrorSuccess;
  }
  platform::WinError Open(std::string_view, platform::DeviceHandle* handle) override {
    *handle = 1;
    return platform::kErrorSuccess;
  }
  platform::WinError IoControl(platform::DeviceHandle, std::uint32_t, const void*, std::uint32_t,
                               void* out, std::uint32_t out_size,
                               std::uint32_t* returned) override {
    const std::size_t n = std::min<std::size_t>(size_, out_size);
    if (n > 0) std::memcpy(out, data_, n);
    *returned = static_cast<std::uint32_t>(n);
    last_room = out_size;
    return size_ > out_size ? platform::kErrorMoreData : platform::kErrorSuccess;
  }
  platform::WinError Close(platform::DeviceHandle) override { return platform::kErrorSuccess; }
  std::uint32_t last_room = 0;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

void CheckEntry(const adapter::BssEntry& e, std::size_t max_ssid) {
  if (e.bssidText.size() != 17 || e.ssidText.size() > max_ssid) __builtin_trap();
  for (std::size_t i = 2; i < 17; i += 3)
    if (e.bssidText[i] != '-') __builtin_trap();
  if (e.channelText.empty() || e.rssiText.empty()) __builtin_trap();
  if (e.ssidText.find('\0') != std::string::npos) __builtin_trap();
}

std::vector<std::uint8_t> Sized(const std::uint8_t* data, std::size_t size, std::size_t want) {
  std::vector<std::uint8_t> block(want, 0);
  std::memcpy(block.data(), data, std::min(size, want));
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % 3;
  ++data;
  --size;
  adapter::LinkStatus status;
  switch (reader) {
    case 0: {
      const std::vector<std::uint8_t> block = Sized(data, size, kDiagSize);
      adapter::ParseDiagBlock(block.data(), status);
      if (status.xmitRetries.size() != 16 || status.xmitRetries[15] != status.xmitExcessiveRetries)
        __builtin_trap();
      break;
    }
    case 1: {
      BytesDriver driver(data, size);
      const adapter::DeviceFile device(driver, 1);
      const int listed = adapter::ReadBssListFromDevice(device, status);
      // Room grows from 20 entries by 10 up to 500; past that the reader gives up.
      const bool fits = size <= 500 * kEntrySize;
      if (listed != (fits ? 1 : 0)) __builtin_trap();
      const std::size_t cells = fits ? size / kEntrySize : 0;
      if (status.bssList.size() != cells) __builtin_trap();
      for (const adapter::BssEntry& e : status.bssList) CheckEntry(e, 32);
      break;
    }
    default: {
      const std::vector<std::uint8_t> block = Sized(data, size, card::kSharedBlockSize);
      adapter::ParseSharedBlock(block.data(), status);
      std::int32_t count = 0;
      std::memcpy(&count, block.data() + 340, 4);  // little-endian on this machine
      const std::size_t cells = count >= 0 && count <= 32 ? static_cast<std::size_t>(count) : 0;
      if (status.bssList.size() != cells) __builtin_trap();
      for (const adapter::BssEntry& e : status.bssList) CheckEntry(e, 256);
      if (status.mediaConnectStatus != 0 && !status.ssidText.empty()) __builtin_trap();
      break;
    }
  }
  return 0;
}
