// The simulated card's device in a fresh device set: the first whose instance ID is the
// card's PCI one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/device_manager.h"

namespace tovix::test_support {

// Lists the present devices of `device_class` (every class when null) into `set`.
inline platform::DeviceInfoData FindCard(platform::DeviceManager& dm, platform::DeviceSet* set,
                                         const platform::Guid* device_class = nullptr) {
  const std::uint32_t flags =
      platform::kDigcfPresent | (device_class ? 0u : platform::kDigcfAllClasses);
  EXPECT_EQ(dm.GetClassDevs(device_class, flags, set), platform::kErrorSuccess);
  platform::DeviceInfoData d;
  for (std::uint32_t i = 0; dm.EnumDeviceInfo(*set, i, &d) == platform::kErrorSuccess; ++i) {
    std::string id;
    if (dm.GetDeviceInstanceId(*set, d, &id) == platform::kErrorSuccess &&
        id.rfind("PCI\\VEN_168C", 0) == 0)
      return d;
  }
  ADD_FAILURE() << "no card";
  return d;
}

}  // namespace tovix::test_support
