// The handheld's peripheral window table and the mapping of a set of its windows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "handheld/kvb/handheld.h"

namespace tovix::kvb {

// One entry, 36 bytes as the platform lays it out.
struct PeripheralWindow {
  char16_t name[12];       // NUL-padded
  std::uint32_t address;   // kernel virtual, or physical when `physical` is non-zero
  std::uint32_t size;      // bytes
  std::uint32_t physical;  // 0 in every entry
};
static_assert(sizeof(PeripheralWindow) == 36);

inline constexpr std::size_t kWindowCount = 32;
// An entry's index is its bit in a request mask.
extern const std::array<PeripheralWindow, kWindowCount> kPeripheralWindows;

inline constexpr std::size_t kSerialPortWindow = 3;  // "CPU_BTUART"
inline constexpr std::size_t kGpioWindow = 15;       // "CPU_GPIO"
inline constexpr std::size_t kPowerWindow = 16;      // "CPU_POWER"
inline constexpr std::uint32_t kDriverWindowMask =
    (1u << kSerialPortWindow) | (1u << kGpioWindow) | (1u << kPowerWindow);

// The mapped window set: slot i holds the mapping of entry i when bit i was asked for.
class WindowSet {
 public:
  // Maps the entries of `mask`: reserve a range of the entry's size, then bind it. An
  // empty mask, or any step failing, gives null with nothing left mapped.
  static std::unique_ptr<WindowSet> Map(Handheld& handheld, std::uint32_t mask);
  ~WindowSet();  // releases every mapped slot
  WindowSet(const WindowSet&) = delete;
  WindowSet& operator=(const WindowSet&) = delete;

  RegisterWindow* slot(std::size_t index) const { return slots_[index]; }

 private:
  explicit WindowSet(Handheld& handheld) : handheld_(handheld) {}

  Handheld& handheld_;
  std::array<RegisterWindow*, kWindowCount> slots_{};
};

}  // namespace tovix::kvb
