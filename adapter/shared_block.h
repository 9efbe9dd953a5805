// The reader of a copy of the Windows 98 shared status block, apart from the mapping it
// comes from, so that it can be tried on any bytes.
#pragma once

#include <cstdint>

#include "adapter/link_status.h"

namespace tovix::adapter {

// The fields and cells of a copy of the shared block (kSharedBlockSize bytes).
void ParseSharedBlock(const std::uint8_t* block, LinkStatus& status);

}  // namespace tovix::adapter
