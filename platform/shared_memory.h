// Memory that a driver shares with programs by address: on the first edition of
// Windows 98 the card's driver publishes the address of its status block as the
// 4-byte registry value "SharedAddress"; the program reads the block there and writes
// its read flag and radio request into it.
#pragma once

#include <cstdint>

namespace tovix::platform {

class SharedMemory {
 public:
  virtual ~SharedMemory() = default;

  // The `size` bytes at `address`, brought up to date by their driver; null when no
  // driver keeps a block of that size there (any longer). Map again before each read:
  // a block stays valid only until the next call.
  virtual std::uint8_t* MapSharedBlock(std::uint32_t address, std::uint32_t size) = 0;
};

}  // namespace tovix::platform
