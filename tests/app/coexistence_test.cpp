// The hand-overs between the program and the XP wireless service on a simulated XP machine:
// which flags are written, that the service is stopped across the write and started after
// the settle time, and the service control object's failures.
#include "appcore/coexistence.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/reg_key.h"
#include "platform/user_exception.h"
#include "tests/app/sim_fixture.h"

namespace tovix::app {
namespace {

using testing::MachineDescription;
using testing::SimFixture;

constexpr char kInterface[] = "{0C4A5C32-7B1D-4E55-9E8B-2F6A1D3C5B70}";

class Coexistence : public ::testing::Test {
 protected:
  explicit Coexistence(nlohmann::json description = MachineDescription("default"))
      : sim_(clock_, description) {}

  platform::System& system() { return sim_.system(); }

  // Gives nullopt when the key or its ControlFlags value cannot be read, so a test can tell a
  // missing value from a stored zero.
  std::optional<std::uint32_t> Flags(const std::string& id = kInterface) {
    platform::HKey key = platform::kNoKey;
    if (system().registry.OpenKey(platform::kHkeyLocalMachine,
                                  std::string(kWirelessInterfacesKey) + id, platform::kKeyRead,
                                  &key) != platform::kErrorSuccess)
      return std::nullopt;
    const platform::RegKey close(system().registry, key);
    std::uint32_t flags = 0;
    if (system().registry.GetDword(key, "ControlFlags", &flags) != platform::kErrorSuccess)
      return std::nullopt;
    return flags;
  }
  // Writes the value directly, without the hand-over functions, so that a test can choose its
  // starting state; the key is created if the machine has none.
  void SetFlags(std::uint32_t flags) {
    platform::HKey key = platform::kNoKey;
    system().registry.CreateKey(platform::kHkeyLocalMachine,
                                std::string(kWirelessInterfacesKey) + kInterface,
                                platform::kKeyAllAccess, &key);
    system().registry.SetDword(key, "ControlFlags", flags);
    system().registry.CloseKey(key);
  }
  int ServiceState() { return ServiceManager(system()).QueryState(kWirelessService); }

  // Records each wait with the service's state during it.
  Wait Recorder() {
    // Takes the place of the settle wait: the service's state is noted before the manual clock
    // moves, and no real time passes. The closure captures this, so it must not outlive the
    // fixture.
    return [this](platform::Millis d) {
      waits_.push_back({d, ServiceState()});
      clock_.Advance(d);
    };
  }
  struct WaitSeen {
    platform::Millis duration;
    int service_state;
  };
  std::vector<WaitSeen> waits_;
  // Must stay declared before sim_, which takes the clock in its constructor: members are built in
  // declaration order and destroyed in reverse.
  platform::ManualClock clock_;
  SimFixture sim_;
};

TEST_F(Coexistence, TakingControlWithoutAnInterfaceKeyCreatesIt) {
  ASSERT_FALSE(Flags());
  EXPECT_TRUE(WirelessServiceControls(system(), kInterface));  // no key: hands off
  TakeAdapterFromWirelessService(system(), kInterface, Recorder());
  EXPECT_EQ(Flags(), 0x00910002u);
  // A single entry means the service went through one stop and start. The wait has to fall between
  // the two: stopped in the entry, running once the call has returned.
  ASSERT_EQ(waits_.size(), 1u);
  EXPECT_EQ(waits_[0].duration, kHandoverSettle);
  EXPECT_EQ(waits_[0].service_state, static_cast<int>(platform::kServiceStopped));
  EXPECT_EQ(ServiceState(), static_cast<int>(platform::kServiceRunning));
  EXPECT_FALSE(WirelessServiceControls(system(), kInterface));
  EXPECT_FALSE(HandoverInProgress());
}

TEST_F(Coexistence, HandOversFlipOnlyTheManagedBit) {
  SetFlags(0x00910002);
  EXPECT_FALSE(WirelessServiceControls(system(), kInterface));
  HandAdapterToWirelessService(system(), kInterface, Recorder());
  // Only bit 0x8000 changes: 0x00910002 with it set is 0x00918002, and taking the adapter back
  // clears it again.
  EXPECT_EQ(Flags(), 0x00918002u);
  EXPECT_TRUE(WirelessServiceControls(system(), kInterface));
  TakeAdapterFromWirelessService(system(), kInterface, Recorder());
  EXPECT_EQ(Flags(), 0x00910002u);
  ASSERT_EQ(waits_.size(), 2u);
  for (const auto& w : waits_)
    EXPECT_EQ(w.service_state, static_cast<int>(platform::kServiceStopped));
  EXPECT_EQ(ServiceState(), static_cast<int>(platform::kServiceRunning));

  // Taking an adapter the service does not manage, or handing over one it already does,
  // leaves the service alone.
  waits_.clear();
  // The managed bit is already clear, so no wait is expected; the two entries from above had to be
  // dropped for this check to mean anything.
  TakeAdapterFromWirelessService(system(), kInterface, Recorder());
  EXPECT_TRUE(waits_.empty());
  // With bit 0x8000 already set no settle wait is made, yet the hand-over still starts the stopped
  // service.
  SetFlags(0x00918002);
  ServiceManager(system()).Stop(kWirelessService);
  EXPECT_FALSE(WirelessServiceControls(system(), kInterface));  // managed, but not running
  HandAdapterToWirelessService(system(), kInterface, Recorder());
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(ServiceState(), static_cast<int>(platform::kServiceRunning));  // started again
}

TEST_F(Coexistence, AServiceThatCannotBeOpenedReadsAsStateZero) {
  ServiceManager services(system());
  // Zero cannot be mistaken for a real state, since the Win32 service states begin at 1 for
  // stopped.
  EXPECT_EQ(services.QueryState("nosuchservice"), 0);
  EXPECT_FALSE(services.Start("nosuchservice"));
  EXPECT_FALSE(services.Stop("nosuchservice"));
}

TEST_F(Coexistence, RfStateIsWrittenForTheOtherProgram) {
  for (bool on : {true, false}) {
    WriteRfState(system().registry, on);
    platform::HKey key = platform::kNoKey;
    ASSERT_EQ(system().registry.OpenKey(platform::kHkeyCurrentUser, kRfStateKey, platform::kKeyRead,
                                        &key),
              platform::kErrorSuccess);
    // 7 is neither expected result, so a read that leaves the variable untouched fails the
    // comparison instead of passing as "off".
    std::uint32_t value = 7;
    system().registry.GetDword(key, "rfstate", &value);
    system().registry.CloseKey(key);
    EXPECT_EQ(value, on ? 1u : 0u);
  }
}

TEST(CoexistenceFailures, AMissingServiceLibraryIsAUserException) {
  for (const char* missing : {"advapi32.dll", "advapi32.dll!OpenSCManagerA"}) {
    nlohmann::json d = MachineDescription("default");
    // A name with '!' stands for one function in a library and goes to the missing entry points;
    // plain "advapi32.dll" has none, so the whole library is listed as missing.
    if (std::string(missing).find('!') == std::string::npos)
      d["libraries"]["missing"] = {missing};
    else
      d["libraries"]["missing_entry_points"] = {missing};
    platform::ManualClock clock;
    SimFixture sim(clock, d);
    EXPECT_THROW(ServiceManager{sim.system()}, platform::UserException) << missing;
  }
}

}  // namespace
}  // namespace tovix::app
