/*
 * Builds a simulated machine for one Windows version at a time and checks the facts derived from
 * it.
 */
#include "adapter/platform_facts.h"

#include <gtest/gtest.h>

#include "tests/adapter/machine.h"

namespace tovix::adapter::testing {
namespace {

TEST(PlatformFacts, EachWindowsVersionTakesItsClass) {
  const struct {
    const char* version;
    int generation;
    WindowsClass cls;
    Release release;
    // Follows the class, not the release: 98 and 98se share Release::k98, yet 98 has a class of
    // its own and answers false, while 98se is k9x and answers true.
    bool classic_9x;
  } cases[] = {
      {"95", kGeneration95, WindowsClass::k9x, Release::k95, true},
      {"98", kGeneration98, WindowsClass::k98, Release::k98, false},
      {"98se", kGeneration98Se, WindowsClass::k9x, Release::k98, true},
      {"me", kGenerationMe, WindowsClass::k9x, Release::kMe, true},
      {"nt4", kGenerationNt4, WindowsClass::kNt4, Release::kNt4, false},
      {"2000", kGeneration2000, WindowsClass::kNt5, Release::k2000, false},
      {"xp", kGenerationXp, WindowsClass::kNt5, Release::kXp, false},
  };
  for (const auto& c : cases) {
    AdapterMachine m(ForVersion(c.version));
    EXPECT_EQ(m.facts.WindowsGeneration, c.generation) << c.version;
    EXPECT_EQ(m.facts.windows_class(), c.cls) << c.version;
    EXPECT_EQ(m.facts.release, c.release) << c.version;
    EXPECT_EQ(m.facts.classic_9x(), c.classic_9x) << c.version;
    // WMI follows the class too, so in this table nt4 and 98 are the two versions without it.
    EXPECT_EQ(m.facts.has_wmi(), c.cls == WindowsClass::kNt5 || c.cls == WindowsClass::k9x)
        << c.version;
  }
}

}  // namespace
}  // namespace tovix::adapter::testing
