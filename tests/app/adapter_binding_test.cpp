// The sheet's binding to the adapter library on a simulated machine.
#include "appcore/adapter_binding.h"

#include <gtest/gtest.h>

#include "appcore/platform_facts.h"
#include "platform/clock.h"
#include "tests/app/sim_fixture.h"

namespace tovix::app {
namespace {

// The export asks which instances the current adapter has: the records the sheet holds
// (and a profile editor works on) stay as they are, an edit not yet saved included.
TEST(AdapterBindingTest, TheExportsInstancesLeaveTheRecordsAlone) {
  platform::ManualClock clock;
  testing::SimFixture sim(clock);
  platform::System& system = sim.system();
  AdapterBinding binding(system, ComputePlatformFacts(system.os), {});
  ASSERT_TRUE(binding.ConnectSheetWmi());
  ASSERT_GT(binding.LoadAdapters(), 0);
  const std::optional<std::vector<std::string>> names = binding.ListAdapterNames();
  ASSERT_TRUE(names && !names->empty());
  binding.MakeCurrentAdapter(names->front());
  adapter::AdapterRecord* record = binding.CurrentRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_FALSE(record->store.profiles.empty());
  record->store.profiles[0].NetworkName = "edited, not saved";
  const std::uint64_t loads = binding.RecordsLoaded();

  EXPECT_EQ(binding.CurrentAdapterInstances(), std::vector<std::string>{record->instanceKey});
  EXPECT_EQ(binding.RecordsLoaded(), loads);
  ASSERT_EQ(binding.CurrentRecord(), record);
  EXPECT_EQ(record->store.profiles[0].NetworkName, "edited, not saved");
}

}  // namespace
}  // namespace tovix::app
