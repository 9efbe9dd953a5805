// Scratch hives for the app tests, and a hive that fails chosen writes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry.h"
#include "tests/support/forwarding_registry.h"

namespace tovix::app::testing {

inline std::unique_ptr<platform::Registry> MemoryHive(bool administrator = true) {
  std::string error;
  auto hive = platform::Registry::Open(":memory:", {administrator, true, 0}, &error);
  EXPECT_NE(hive, nullptr) << error;
  return hive;
}

// Passes every call to a real hive; the `fail_after`-th SetValue from now on fails.
class FailingRegistry : public tovix::testing::ForwardingRegistry {
 public:
  using ForwardingRegistry::ForwardingRegistry;
  int fail_after = -1;  // -1: never

  platform::WinError SetValue(platform::HKey k, std::string_view n, platform::RegType t,
                              const std::uint8_t* d, std::uint32_t s) override {
    if (fail_after >= 0 && fail_after-- == 0) return platform::kErrorAccessDenied;
    return ForwardingRegistry::SetValue(k, n, t, d, s);
  }
};

}  // namespace tovix::app::testing
