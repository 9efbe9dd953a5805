// libKVB.so as the device manager meets it: loaded by name, its entry points looked up.
#include "handheld/kvb/stream_entry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "handheld/kvb/sim/sim_handheld.h"

namespace {
// Not owned: it points at the simulation on the test's stack, and is null before and after.
tovix::kvb::Handheld* g_handheld = nullptr;
}  // namespace

// The driver finds its handheld in the process that loads it.
extern "C" tovix::kvb::Handheld* KvbSystemHandheld() {
  return g_handheld;
}

namespace tovix::kvb {
namespace {

// F comes from the header's declaration through decltype, which needs no definition at link time;
// a name the library does not export gives null.
template <class F>
F Entry(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

TEST(StreamEntry, ExportsTheEntryPointsAndAnswersThem) {
  platform::ManualClock clock;
  sim::HandheldConfig config;
  config.event_prefix = "kvbtest.entry." + std::to_string(getpid()) + ".";
  sim::SimHandheld sim(clock, config);
  // Set before the library is loaded, so that the driver finds the simulation however early it
  // asks.
  g_handheld = &sim;

  // RTLD_NOW makes an unresolved function fail here, with a message from dlerror, and not at its
  // first call; RTLD_LOCAL keeps the library's names out of later global lookups.
  void* library = dlopen(KVB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto init = Entry<decltype(&KVB_Init)>(library, "KVB_Init");
  const auto deinit = Entry<decltype(&KVB_Deinit)>(library, "KVB_Deinit");
  const auto open = Entry<decltype(&KVB_Open)>(library, "KVB_Open");
  const auto close = Entry<decltype(&KVB_Close)>(library, "KVB_Close");
  const auto read = Entry<decltype(&KVB_Read)>(library, "KVB_Read");
  const auto write = Entry<decltype(&KVB_Write)>(library, "KVB_Write");
  const auto seek = Entry<decltype(&KVB_Seek)>(library, "KVB_Seek");
  const auto io_control = Entry<decltype(&KVB_IOControl)>(library, "KVB_IOControl");
  const auto power_up = Entry<decltype(&KVB_PowerUp)>(library, "KVB_PowerUp");
  const auto power_down = Entry<decltype(&KVB_PowerDown)>(library, "KVB_PowerDown");
  ASSERT_TRUE(init && deinit && open && close && read && write && seek && io_control && power_up &&
              power_down);
  // Nothing of the driver's own code is visible.
  EXPECT_EQ(dlsym(library, "_ZN5tovix3kvb4Core6OnByteEh"), nullptr);

  const KvbContext device = init(0);
  EXPECT_EQ(device, 0x4B564220u);
  const KvbContext handle = open(device, 0, 0);
  EXPECT_EQ(handle, device);
  char buffer[8] = {};
  EXPECT_EQ(read(handle, buffer, sizeof buffer), 0u);
  EXPECT_EQ(write(handle, buffer, sizeof buffer), 0u);
  EXPECT_EQ(seek(handle, 0, 0), 0xFFFFFFFFu);
  std::uint8_t in[16] = {};
  // The reply comes back in the input buffer, its report id first, so the call needs no output
  // buffer.
  EXPECT_EQ(io_control(handle, 20, in, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(in[0], 0x94);
  EXPECT_EQ(io_control(handle, 24, in, 0, nullptr, 0, nullptr), 0);
  // Run through the simulation's power handler, so that any system service the driver calls
  // meanwhile is counted.
  sim.RunPowerHandler([&] { power_down(device); });
  sim.RunPowerHandler([&] { power_up(device); });
  EXPECT_EQ(sim.counters().services_in_power_handler, 0);
  EXPECT_EQ(close(handle), 1);
  // Has to come before dlclose: it ends the interrupt thread, which runs code of the library.
  EXPECT_EQ(deinit(device), 1);
  const auto c = sim.counters();
  EXPECT_EQ(c.live_windows + c.live_events + c.live_threads, 0);
  dlclose(library);
  // Cleared only once the library is unloaded, and before the simulation it points at is
  // destroyed.
  g_handheld = nullptr;
}

}  // namespace
}  // namespace tovix::kvb
