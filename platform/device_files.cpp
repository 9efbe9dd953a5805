/*
 * Cuts a list of zero-ended names into strings, stopping at an empty name or at `stored`,
 * whichever comes first.
 */
#include "platform/device_files.h"

#include <cstring>

namespace tovix::platform {

std::vector<std::string> SplitDosDeviceNames(const char* buffer, std::uint32_t stored) {
  std::vector<std::string> names;
  std::uint32_t pos = 0;
  while (pos < stored && buffer[pos] != '\0') {
    // The bound lets a last name without its zero end at `stored`.
    const std::size_t length = strnlen(buffer + pos, stored - pos);
    names.emplace_back(buffer + pos, length);
    pos += static_cast<std::uint32_t>(length) + 1;
  }
  return names;
}

}  // namespace tovix::platform
