// Scanning: the request to the driver, and the three readers of its list of seen cells.
// A reader that gets a list writes it as the snapshot's bssList in the driver's order,
// neither sorting nor merging, over the cells the list held (whose texts keep their room);
// one that fails leaves the list as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "adapter/device_file.h"
#include "adapter/link_status.h"
#include "adapter/wmi_connection.h"
#include "platform/card/driver_contract.h"

namespace tovix::adapter {

inline constexpr std::string_view kBssidListClass = card::wmi::kBssidList;

// Asks the driver of the selected adapter to scan; `connection` is the main sheet's (none
// on NT4 and 98: nothing happens). The result is not examined.
void RequestScan(LinkContext& context, WmiConnection* connection);

// What the selected adapter's card can do, from its capabilities class; a driver without
// the class (and NT4 and 98, without a connection) is the original a/b card.
card::Abilities ReadCardAbilities(LinkContext& context, WmiConnection* connection);

// 1 on success, 0 when the driver kept failing up to room for 500 entries.
int ReadBssListFromDevice(const DeviceFile& device, LinkStatus& status);
// False when the list object or its "Value" cannot be read; cells without a name,
// address, channel or signal are left out.
bool ReadBssListFromWmi(const WmiConnection& connection, std::string_view class_name,
                        std::string_view instance, LinkStatus& status);
// `block` is the shared status block. 0, adding nothing, when its count is outside 0-32.
int ReadBssListFromSharedBlock(const std::uint8_t* block, LinkStatus& status);

}  // namespace tovix::adapter
