/*
 * Holds the fixed list of register blocks and turns a bit mask of them into live mappings. Map
 * walks the mask from bit 0 upward, reserves and binds one range per requested entry, and records
 * it in the slot of the same index. The set owns those ranges and its destructor hands them back,
 * so pointers taken from slot() are good only while the set lives.
 */
#include "handheld/kvb/peripheral_windows.h"

namespace tovix::kvb {

// Row order matters: the header's constants name rows 3, 15 and 16 by position, and callers build
// masks from them.
const std::array<PeripheralWindow, kWindowCount> kPeripheralWindows{{
    {u"LOWMEMORY", 0xB0004000, 0x1A898, 0},
    {u"CPU_DMA", 0xB4000000, 0x300, 0},
    {u"CPU_FFUART", 0xB4100000, 0x24, 0},
    {u"CPU_BTUART", 0xB4200000, 0x24, 0},
    {u"CPU_I2C", 0xB4301680, 0x2C, 0},
    {u"CPU_I2S", 0xB4400000, 0x84, 0},
    {u"CPU_AC97", 0xB4500000, 0x600, 0},
    {u"CPU_UDC", 0xB4600000, 0xE04, 0},
    {u"CPU_UART", 0xB4700000, 0x24, 0},
    {u"CPU_FICP", 0xB4800000, 0x1C, 0},
    {u"CPU_RTC", 0xB4900000, 0x10, 0},
    {u"CPU_TIMER", 0xB4A00000, 0x20, 0},
    {u"CPU_PWM0", 0xB4B00000, 0xC, 0},
    {u"CPU_PWM1", 0xB4C00000, 0xC, 0},
    {u"CPU_INT", 0xB4D00000, 0x18, 0},
    {u"CPU_GPIO", 0xB4E00000, 0x6C, 0},
    {u"CPU_POWER", 0xB4F00000, 0x30, 0},
    {u"CPU_SSP", 0xB5000000, 0x14, 0},
    {u"CPU_MMC", 0xB5100000, 0x48, 0},
    {u"CPU_CLK", 0xB5300000, 0xC, 0},
    {u"CPU_LCD", 0xB6000000, 0x220, 0},
    {u"CPU_MEM", 0xB6100000, 0x48, 0},
    {u"DBG_ETH", 0xAA300000, 0x40000, 0},
    {u"DBG_UART", 0xA8D00000, 0x1D, 0},
    {u"DBG_INFO", 0xA8D80000, 0xD, 0},
    {u"NAND", 0xA8000000, 0x1079, 0},
    {u"ISP1161", 0xA8700000, 0x8, 0},
    {u"S1D13806", 0xA8400000, 0x1FFE, 0},
    {u"S1D13806BUF", 0xA8500000, 0x140000, 0},
    {u"L1110_CF", 0xA8100000, 0x2, 0},
    {u"L1110_PC", 0xA8200000, 0x2, 0},
    {u"MODEM_UART", 0xA8300000, 0x10, 0},
}};

std::unique_ptr<WindowSet> WindowSet::Map(Handheld& handheld, std::uint32_t mask) {
  if (mask == 0) return nullptr;
  std::unique_ptr<WindowSet> set(new WindowSet(handheld));
  // On a failure the set goes, and with it every window mapped so far.
  std::uint32_t left = mask;
  // Ends once the highest requested bit is cleared: mask 0x18008 maps i = 3, 15 and 16, then
  // stops. Bit 31 is the last possible, matching the 32 rows.
  for (std::size_t i = 0; left != 0; ++i) {
    const std::uint32_t bit = 1u << i;
    if (!(left & bit)) continue;
    left &= ~bit;
    const PeripheralWindow& entry = kPeripheralWindows[i];
    RegisterWindow* range = handheld.ReserveWindow(entry.size);
    if (!range) return nullptr;
    const bool physical = entry.physical != 0;
    if (!handheld.BindWindow(range, physical ? entry.address >> 8 : entry.address, entry.size,
                             physical)) {
      // Not in slots_ yet, so the destructor would miss this range.
      handheld.ReleaseWindow(range);
      return nullptr;
    }
    set->slots_[i] = range;
  }
  return set;
}

WindowSet::~WindowSet() {
  for (RegisterWindow* slot : slots_)
    if (slot) handheld_.ReleaseWindow(slot);
}

}  // namespace tovix::kvb
