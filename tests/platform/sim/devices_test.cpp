// The device manager, device files, shared memory and notifications of the machine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "machine_fixture.h"
#include "tests/support/find_card.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using namespace platform;
using testing::ForVersion;
using testing::MakeMachine;
using testing::NotificationRecorder;

using test_support::FindCard;

// Builds machines from JSON descriptions on a manual clock and drives them through the interfaces
// a program would use: device manager, device names and handles, shared memory and notifications.
// A card that is disabled or pulled is looked at from several of these sides, since its names,
// handles, mapped block and node status must all follow. Device sets obtained from the device
// manager are released either by a ScopedDeviceSet or by hand. The last test uses the same
// interfaces from a second thread while cards come and go.
std::pair<std::uint32_t, std::uint32_t> Status(DeviceManager& dm, DevInst dev) {
  std::uint32_t status = 0, problem = 0;
  EXPECT_EQ(dm.GetDevNodeStatus(dev, &status, &problem), kCrSuccess);
  return {status, problem};
}

// A failed query comes back as a list holding one marker text, so that callers can compare it like
// any other list. `stored` limits the split to what the query wrote, not to the whole buffer.
std::vector<std::string> DosNames(DeviceFiles& files, std::uint32_t size = 65535) {
  std::vector<char> buffer(size);
  std::uint32_t stored = 0;
  if (files.QueryDosDeviceNames(buffer.data(), size, &stored) != kErrorSuccess)
    return {"(too small)"};
  return SplitDosDeviceNames(buffer.data(), stored);
}

// Compares beginnings only, because the full name of a PCI card goes on after its hardware
// identity.
bool HasName(const std::vector<std::string>& names, const std::string& prefix) {
  for (const std::string& n : names)
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(DeviceManager, EnumerationAndProperties) {
  ManualClock clock;
  auto m = MakeMachine(testing::DefaultJson(), clock);
  DeviceManager& dm = m->system().devices;

  DeviceSet net = kNoDeviceSet;
  ASSERT_EQ(dm.GetClassDevs(&kGuidNetClass, kDigcfPresent, &net), kErrorSuccess);
  // Ties the set to the scope, so it is also released when one of the ASSERT lines below leaves
  // the test early.
  ScopedDeviceSet scoped(dm, net);
  std::vector<std::string> descriptions;
  DeviceInfoData d;
  std::uint32_t i = 0;
  for (; dm.EnumDeviceInfo(net, i, &d) == kErrorSuccess; ++i) {
    EXPECT_EQ(d.class_guid, kGuidNetClass);
    std::string text;
    ASSERT_EQ(dm.GetDeviceStringProperty(net, d, kSpdrpDeviceDesc, &text), kErrorSuccess);
    descriptions.push_back(text);
  }
  // The loop ends on any failure. Asking once more at the index where it stopped shows that the
  // reason was the end of the list.
  EXPECT_EQ(dm.EnumDeviceInfo(net, i, &d), kErrorNoMoreItems);
  EXPECT_EQ(descriptions,
            (std::vector<std::string>{"PCI Fast Ethernet Adapter", "Wireless LAN Card a/b",
                                      "WAN Miniport (PPTP)"}));

  DeviceSet all = kNoDeviceSet;
  // FindCard also hands back the set it found the card in; the property calls need both the set
  // and the device, so the set has to stay alive as long as the card is used.
  const DeviceInfoData card = FindCard(dm, &all);
  ScopedDeviceSet scoped_all(dm, all);
  std::string text;
  EXPECT_EQ(dm.GetDeviceStringProperty(all, card, kSpdrpService, &text), kErrorSuccess);
  EXPECT_EQ(text, "VOVUZ50");
  EXPECT_EQ(dm.GetDeviceStringProperty(all, card, kSpdrpDriver, &text), kErrorSuccess);
  EXPECT_EQ(text, "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001");
  EXPECT_EQ(dm.GetDeviceStringProperty(all, card, kSpdrpClassGuid, &text), kErrorSuccess);
  EXPECT_EQ(text, FormatGuid(kGuidNetClass));
  // The card has no friendly name, which is reported as an error and not as an empty text.
  EXPECT_EQ(dm.GetDeviceStringProperty(all, card, kSpdrpFriendlyName, &text), kErrorInvalidData);

  // A buffer that is too small asks for the size; the exact size reads.
  std::uint8_t small[4];
  std::uint32_t required = 0;
  RegType type = kRegNone;
  EXPECT_EQ(
      dm.GetDeviceRegistryProperty(all, card, kSpdrpService, &type, small, sizeof small, &required),
      kErrorInsufficientBuffer);
  EXPECT_EQ(required, 8u);  // "VOVUZ50" and its terminator
  std::uint8_t exact[8];
  EXPECT_EQ(dm.GetDeviceRegistryProperty(all, card, kSpdrpService, &type, exact, 8, &required),
            kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  // A null buffer of size 0 is a legitimate way to ask for the size and gives the same answer as a
  // buffer that is too small.
  EXPECT_EQ(dm.GetDeviceRegistryProperty(all, card, kSpdrpHardwareId, &type, nullptr, 0, &required),
            kErrorInsufficientBuffer);

  std::string id;
  EXPECT_EQ(dm.GetDeviceId(card.dev_inst, &id, 256), kCrSuccess);
  // Only the beginning is compared, because an instance part follows the last backslash.
  EXPECT_EQ(id.rfind("PCI\\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01\\", 0), 0u) << id;
  // Ten characters cannot hold an identifier whose fixed beginning alone is longer.
  EXPECT_EQ(dm.GetDeviceId(card.dev_inst, &id, 10), kCrBufferSmall);
  // Without a class the call would need the flag that asks for all classes; the flag for present
  // devices does not stand in for it.
  EXPECT_EQ(dm.GetClassDevs(nullptr, kDigcfPresent, &net), kErrorInvalidParameter);
}

// One card goes through disable, enable and restart while its node status, its device names and
// the notifications are compared at each stage. The recorder is cleared only before the restart,
// so the event counts up to there add up.
TEST(DeviceManager, DisableEnableAndRestart) {
  testing::TempFolder folder;
  SimMachine::Options options;
  // A hive on disk lets a second machine, opened further down with the same options, see what this
  // one has stored.
  options.hive_path = folder.path() + "/registry.hive";
  ManualClock clock;
  auto m = MakeMachine(testing::DefaultJson(), clock, options);
  DeviceManager& dm = m->system().devices;
  NotificationRecorder recorder;
  Notifications& n = m->system().notifications;
  const auto subscription = n.Subscribe(&recorder);
  ASSERT_EQ(n.RegisterDeviceInterface(subscription, kGuidNdisLanClass), kErrorSuccess);

  DeviceSet set = kNoDeviceSet;
  const DeviceInfoData card = FindCard(dm, &set);
  ScopedDeviceSet scoped(dm, set);
  const std::uint32_t running = kDnDriverLoaded | kDnStarted | kDnDisableable;
  // The problem bit is in the mask but not in the expected value, so this also demands that it is
  // clear.
  EXPECT_EQ(Status(dm, card.dev_inst).first & (running | kDnHasProblem), running);
  EXPECT_TRUE(HasName(DosNames(m->system().device_files), "PCI#VEN_168C"));

  ASSERT_EQ(dm.ChangeState(set, card, kDicsDisable, kDicsFlagGlobal, 0), kErrorSuccess);
  auto [status, problem] = Status(dm, card.dev_inst);
  // The driver bit is masked but not expected: a disabled device has its driver unloaded, yet
  // still counts as one that can be disabled.
  EXPECT_EQ(status & (kDnHasProblem | kDnDisableable | kDnDriverLoaded),
            kDnHasProblem | kDnDisableable);
  EXPECT_EQ(problem, kCmProbDisabled);
  EXPECT_FALSE(m->card(0).running());
  EXPECT_FALSE(HasName(DosNames(m->system().device_files), "PCI#VEN_168C"));
  // Stops the test if there is no event, since the lines below index the first one.
  ASSERT_EQ(recorder.device.size(), 1u);
  EXPECT_EQ(recorder.device[0].event, kDbtDeviceRemoveComplete);
  EXPECT_EQ(recorder.device[0].device_type, kDbtDevtypDeviceInterface);
  EXPECT_EQ(recorder.device[0].interface_class, kGuidNdisLanClass);
  EXPECT_EQ(recorder.device[0].name.rfind("\\\\?\\PCI#VEN_168C&DEV_0013", 0), 0u);
  // Disabling again changes nothing; a restart of a disabled device neither.
  EXPECT_EQ(dm.ChangeState(set, card, kDicsDisable, kDicsFlagGlobal, 0), kErrorSuccess);
  EXPECT_EQ(dm.ChangeState(set, card, kDicsPropChange, kDicsFlagGlobal, 0), kErrorSuccess);
  EXPECT_EQ(recorder.device.size(), 1u);

  {
    // The device manager keeps it disabled across starts of the machine.
    ManualClock other_clock;
    // The first machine is still alive here, so the disabled state must have reached the file when
    // it was changed and not only when that machine closes.
    auto again = MakeMachine(testing::DefaultJson(), other_clock, options);
    EXPECT_FALSE(again->CardEnabled(0));
    EXPECT_FALSE(again->card(0).running());
  }

  ASSERT_EQ(dm.ChangeState(set, card, kDicsEnable, kDicsFlagGlobal, 0), kErrorSuccess);
  std::tie(status, problem) = Status(dm, card.dev_inst);
  // After enabling, the same bits are expected as before the disable, with the problem bit clear
  // again.
  EXPECT_EQ(status & (running | kDnHasProblem), running);
  EXPECT_EQ(problem, 0u);
  EXPECT_TRUE(m->card(0).running());
  EXPECT_EQ(recorder.Events(),
            (std::vector<std::uint32_t>{kDbtDeviceRemoveComplete, kDbtDeviceArrival}));

  // A property change restarts the device: it leaves and comes back.
  recorder.device.clear();
  ASSERT_EQ(dm.ChangeState(set, card, kDicsPropChange, kDicsFlagGlobal, 0), kErrorSuccess);
  EXPECT_TRUE(m->card(0).running());
  EXPECT_EQ(recorder.Events(),
            (std::vector<std::uint32_t>{kDbtDeviceRemoveComplete, kDbtDeviceArrival}));
  // The value 7 is none of the state changes the device manager takes, so it is refused and the
  // card is left alone.
  EXPECT_EQ(dm.ChangeState(set, card, 7, kDicsFlagGlobal, 0), kErrorInvalidParameter);

  // Without its interface registered a window hears nothing of NT's interface changes.
  NotificationRecorder deaf;
  n.Subscribe(&deaf);
  // The first listener still has its interface registered, so it must leave before the restart.
  // Its count then stays at the two events of the previous restart.
  n.Unsubscribe(subscription);
  ASSERT_EQ(dm.ChangeState(set, card, kDicsPropChange, kDicsFlagGlobal, 0), kErrorSuccess);
  EXPECT_TRUE(deaf.device.empty());
  EXPECT_EQ(recorder.device.size(), 2u);
}

// Three ways in which a card withholds itself: switched off in hardware, guarded from a user
// without rights, and pulled out. Each has its own error code, and a program needs these to tell
// the cases apart.
TEST(DeviceManager, HardwareDisabledRestrictedUserAndPulledCard) {
  ManualClock clock;
  nlohmann::json j = testing::DefaultJson();
  j["adapters"][0]["state"] = "hardware_disabled";
  auto m = MakeMachine(j, clock);
  DeviceManager& dm = m->system().devices;
  DeviceSet set = kNoDeviceSet;
  DeviceInfoData card = FindCard(dm, &set);
  auto [status, problem] = Status(dm, card.dev_inst);
  // The expected value leaves out the disableable bit, which agrees with the refusal to disable
  // the device below.
  EXPECT_EQ(status & (kDnHasProblem | kDnDisableable), kDnHasProblem);
  EXPECT_EQ(problem, kCmProbHardwareDisabled);
  EXPECT_FALSE(m->card(0).running());
  EXPECT_EQ(dm.ChangeState(set, card, kDicsDisable, kDicsFlagGlobal, 0), kErrorNotDisableable);
  // Enabling reports success although the card stays off, so a caller has to read the status
  // afterwards to learn whether it worked.
  EXPECT_EQ(dm.ChangeState(set, card, kDicsEnable, kDicsFlagGlobal, 0), kErrorSuccess);
  EXPECT_EQ(Status(dm, card.dev_inst).second, kCmProbHardwareDisabled);  // enabling changed nothing
  // The handle is reused for the next machine's set, so this one has to be released to its own
  // device manager first.
  dm.DestroyDeviceInfoList(set);

  auto user = MakeMachine(testing::ExampleJson("non-admin"), clock);
  DeviceManager& udm = user->system().devices;
  card = FindCard(udm, &set);
  // The user without rights is refused before anything happens, so the card keeps running.
  EXPECT_EQ(udm.ChangeState(set, card, kDicsDisable, kDicsFlagGlobal, 0), kErrorAccessDenied);
  EXPECT_TRUE(user->card(0).running());

  // A card pulled out: an older set still names it, but it answers no more.
  user->PullCard(0);
  std::string id;
  EXPECT_EQ(udm.GetDeviceInstanceId(set, card, &id), kErrorNoSuchDevinst);
  std::uint32_t s = 0, p = 0;
  EXPECT_EQ(udm.GetDevNodeStatus(card.dev_inst, &s, &p), kCrNoSuchDevNode);
  udm.DestroyDeviceInfoList(set);
  ASSERT_EQ(udm.GetClassDevs(&kGuidNetClass, kDigcfPresent, &set), kErrorSuccess);
  DeviceInfoData d;
  std::uint32_t present = 0;
  while (udm.EnumDeviceInfo(set, present, &d) == kErrorSuccess) ++present;
  udm.DestroyDeviceInfoList(set);
  // With no flags the list takes in devices that are known but absent, which is why it has one
  // entry more than the list before it.
  ASSERT_EQ(udm.GetClassDevs(&kGuidNetClass, 0, &set), kErrorSuccess);
  std::uint32_t known = 0;
  while (udm.EnumDeviceInfo(set, known, &d) == kErrorSuccess) ++known;
  udm.DestroyDeviceInfoList(set);
  EXPECT_EQ(present, 2u);
  EXPECT_EQ(known, 3u);  // without "present" the device manager still knows it
  // The set was released just above, so its handle is no longer valid and a second release is
  // reported as such.
  EXPECT_EQ(udm.DestroyDeviceInfoList(set), kErrorInvalidHandle);
}

// Names come in one list, the system's own first and the card's behind them. For the three
// versions with an empty entry the size check alone shows that the card adds no name.
TEST(DeviceFiles, MsDosNamesPerWindowsClass) {
  struct Case {
    const char* windows;
    std::vector<std::string> card_names;  // prefixes of the card's names, in order
  };
  const Case cases[] = {
      {"nt4", {"VOVUZ502"}},
      {"xp", {"PCI#VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01#", "{"}},
      {"2000", {"PCI#VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01#", "{"}},
      {"98", {"[0001]Wireless LAN Card a/b", "PCI#VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01#"}},
      {"98se", {}},
      {"me", {}},
      {"95", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows);
    ManualClock clock;
    auto m = MakeMachine(ForVersion(c.windows), clock);
    const std::vector<std::string> names = DosNames(m->system().device_files);
    const std::vector<std::string>& system = m->layout().system_dos_names();
    // Stops on a wrong count, because the loop below indexes the card's names right after the
    // system's. With two card names they sit at system.size() and the place after it.
    ASSERT_EQ(names.size(), system.size() + c.card_names.size());
    for (std::size_t i = 0; i < c.card_names.size(); ++i)
      EXPECT_EQ(names[system.size() + i].rfind(c.card_names[i], 0), 0u) << names[system.size() + i];
    if (!c.card_names.empty()) {
      // The loop compares beginnings only; here the last name must equal the layout's in full.
      EXPECT_EQ(names.back(), m->layout().cards()[0].dos_names.back());
    }
  }
  // The list and its terminator must fit the buffer.
  ManualClock clock;
  auto m = MakeMachine(testing::DefaultJson(), clock);
  // Starts at 1 for the terminator that closes the list, and each name adds its length and its own
  // terminator. Two names "AB" and "C" would need 1 + 3 + 2 = 6.
  std::uint32_t needed = 1;
  for (const std::string& n : DosNames(m->system().device_files))
    needed += static_cast<std::uint32_t>(n.size()) + 1;
  // The computed size must be enough and one character less must not, which pins the limit from
  // both sides.
  EXPECT_EQ(DosNames(m->system().device_files, needed).size(),
            DosNames(m->system().device_files).size());
  EXPECT_EQ(DosNames(m->system().device_files, needed - 1),
            std::vector<std::string>{"(too small)"});
}

// Follows one handle through its life: opened, used, outliving the card, and closed once.
TEST(DeviceFiles, QueriesReachTheCardWhileItIsThere) {
  ManualClock clock;
  auto m = MakeMachine(ForVersion("nt4"), clock);
  DeviceFiles& files = m->system().device_files;
  DeviceHandle h = kNoDevice;
  EXPECT_EQ(files.Open("\\\\.\\VOVUZ5", &h), kErrorFileNotFound);  // names are whole
  // The name is matched without regard to case, unlike the shortened name above, which matches
  // nothing.
  ASSERT_EQ(files.Open("\\\\.\\vovuz502", &h), kErrorSuccess);
  const std::uint32_t oid = 0x01010102;  // OID_802_3_CURRENT_ADDRESS
  std::uint8_t mac[6] = {};
  std::uint32_t returned = 0;
  ASSERT_EQ(files.IoControl(h, kIoctlNdisQueryGlobalStats, &oid, 4, mac, 6, &returned),
            kErrorSuccess);
  EXPECT_EQ(returned, 6u);
  const std::uint8_t expected[6] = {0x00, 0x03, 0x7F, 0x0A, 0x1B, 0x2C};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  // Only the control code changes from the good call above, so the code itself is what is refused.
  EXPECT_EQ(files.IoControl(h, 0x170006, &oid, 4, mac, 6, &returned), kErrorInvalidFunction);
  // Two bytes of input cannot hold the four-byte OID.
  EXPECT_EQ(files.IoControl(h, kIoctlNdisQueryGlobalStats, &oid, 2, mac, 6, &returned),
            kErrorInvalidParameter);

  m->PullCard(0);
  // The handle itself stays valid after the pull and only the device behind it is gone. That is a
  // different error from the one after Close, and the handle still has to be closed.
  EXPECT_EQ(files.IoControl(h, kIoctlNdisQueryGlobalStats, &oid, 4, mac, 6, &returned),
            kErrorDeviceNotConnected);
  DeviceHandle again = kNoDevice;
  EXPECT_EQ(files.Open("\\\\.\\VOVUZ502", &again), kErrorFileNotFound);
  EXPECT_EQ(files.Close(h), kErrorSuccess);
  EXPECT_EQ(files.Close(h), kErrorInvalidHandle);
  EXPECT_EQ(files.IoControl(h, kIoctlNdisQueryGlobalStats, &oid, 4, mac, 6, &returned),
            kErrorInvalidHandle);
}

// The driver's registry key holds the address, and mapping it must lead to the card's own block.
// The address is therefore read from the registry first, as a program would find it.
TEST(SharedMemory, TheBlockBehindSharedAddress) {
  ManualClock clock;
  auto m = MakeMachine(ForVersion("98"), clock);
  std::uint32_t address = 0;
  HKey key = kNoKey;
  ASSERT_EQ(m->system().registry.OpenKey(kHkeyLocalMachine,
                                         "System\\CurrentControlSet\\Services\\Class\\Net\\0001",
                                         kKeyRead, &key),
            kErrorSuccess);
  ASSERT_EQ(m->system().registry.GetDword(key, "SharedAddress", &address), kErrorSuccess);
  m->system().registry.CloseKey(key);
  SharedMemory& memory = m->system().shared_memory;
  std::uint8_t* block = memory.MapSharedBlock(address, kSharedBlockSize);
  ASSERT_NE(block, nullptr);
  // The pointers are equal, so the program looks at the card's memory itself and not at a copy.
  EXPECT_EQ(block, m->card(0).SharedBlock());
  // Only the exact start of the block maps; an address 4 bytes further in is refused however
  // little is asked for. The next line does the same for one byte more than the block holds.
  EXPECT_EQ(memory.MapSharedBlock(address + 4, 4), nullptr);
  EXPECT_EQ(memory.MapSharedBlock(address, kSharedBlockSize + 1), nullptr);
  m->PullCard(0);
  EXPECT_EQ(memory.MapSharedBlock(address, kSharedBlockSize), nullptr);  // a stale address

  auto xp = MakeMachine(testing::DefaultJson(), clock);
  // This machine also has its card, yet nothing maps at such an address on XP.
  EXPECT_EQ(xp->system().shared_memory.MapSharedBlock(0xC1A00000, 4), nullptr);
}

TEST(Notifications, NinetyEightAndNtFour) {
  ManualClock clock;
  auto me = MakeMachine(ForVersion("me"), clock);
  NotificationRecorder recorder;
  // No interface is registered here, unlike in the NT tests.
  me->system().notifications.Subscribe(&recorder);  // 9x broadcasts reach every window
  me->PullCard(0);
  me->InsertCard(0);
  ASSERT_EQ(recorder.device.size(), 2u);
  EXPECT_EQ(recorder.device[0].event, kDbtDeviceRemoveComplete);
  // Leaving and arriving come as two different device types on this system, so a listener that
  // knows only one of them misses half of the changes.
  EXPECT_EQ(recorder.device[0].device_type, kDbtDevtypNet);
  EXPECT_EQ(recorder.device[1].event, kDbtDeviceArrival);
  EXPECT_EQ(recorder.device[1].device_type, kDbtDevtypDevNode);
  EXPECT_EQ(recorder.device[1].dev_node, 4u);  // after the bridge, the keyboard and the NIC

  auto nt4 = MakeMachine(ForVersion("nt4"), clock);
  NotificationRecorder quiet;
  nt4->system().notifications.Subscribe(&quiet);
  nt4->PullCard(0);
  EXPECT_TRUE(quiet.device.empty());  // no plug and play on NT 4.0
}

// Suspending stops the card and resuming starts it again, with power events only. A resume sends
// two of them, the automatic one first.
TEST(Notifications, SuspendAndResume) {
  ManualClock clock;
  auto m = MakeMachine(testing::DefaultJson(), clock);
  NotificationRecorder recorder;
  m->system().notifications.Subscribe(&recorder);
  m->Suspend();
  EXPECT_FALSE(m->card(0).running());
  // The machine is already suspended, so this call must add no event; the expected list holds a
  // single suspend.
  m->Suspend();
  m->Resume();
  EXPECT_TRUE(m->card(0).running());
  EXPECT_EQ(recorder.power, (std::vector<std::uint32_t>{kPbtApmSuspend, kPbtApmResumeAutomatic,
                                                        kPbtApmResumeSuspend}));
  EXPECT_TRUE(recorder.device.empty());  // powered down, not removed
}

// A listener that leaves while it is being told must not be told again, and must not hang.
TEST(Notifications, ListenerUnsubscribesItself) {
  ManualClock clock;
  auto m = MakeMachine(ForVersion("98se"), clock);
  // The listener removes itself on its first call and counts its calls, so any further delivery
  // would show in the count.
  struct Leaver final : NotificationListener {
    void OnDeviceChange(const DeviceBroadcast&) override {
      ++calls;
      // This runs inside the delivery of the event, so the sender must neither hold a lock that
      // Unsubscribe waits for nor lose its place when the list of listeners changes.
      notifications->Unsubscribe(id);
    }
    void OnPowerBroadcast(std::uint32_t) override {}
    Notifications* notifications = nullptr;
    Notifications::Subscription id = 0;
    int calls = 0;
  } leaver;
  leaver.notifications = &m->system().notifications;
  // The listener needs its subscription number inside the callback, so the number is stored before
  // the first event is caused below.
  leaver.id = m->system().notifications.Subscribe(&leaver);
  m->PullCard(0);
  m->InsertCard(0);
  // The pull is the one call it gets; the insertion that follows finds it gone.
  EXPECT_EQ(leaver.calls, 1);
}

}  // namespace
}  // namespace tovix::sim

namespace tovix::sim {
namespace {

// The program asks from two threads (its window and its data-collection thread) while
// the tool's requests and the timeline change the machine on the clock's thread.
TEST(SimMachine, CallsFromSeveralThreads) {
  using namespace platform;
  ManualClock clock;
  auto m = testing::MakeMachine(testing::ForVersion("98"), clock);
  // Shared between the two threads, so it has to be atomic; a plain flag would be a data race.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    DeviceFiles& files = m->system().device_files;
    while (!done) {
      for (const std::string& name : DosNames(files)) {
        DeviceHandle h = kNoDevice;
        // The card may be pulled between listing its name and opening it, so a failed open is
        // expected and the name is just skipped.
        if (name.rfind("PCI#", 0) != 0 || files.Open("\\\\.\\" + name, &h) != kErrorSuccess)
          continue;
        const std::uint32_t oid = 0xFF100004;
        std::uint8_t block[272];
        std::uint32_t returned = 0;
        // The result is left unchecked because the card can also vanish between Open and this
        // call. What matters is that the call returns and the handle can be closed.
        files.IoControl(h, kIoctlNdisQueryGlobalStats, &oid, 4, block, sizeof block, &returned);
        files.Close(h);
      }
      // Null is a normal answer here while the card is out, so the result is not looked at.
      m->system().shared_memory.MapSharedBlock(0xC1A00000, kSharedBlockSize);
      std::uint32_t size = 0;
      m->system().ip_helper.GetAdaptersInfo(nullptr, &size);
    }
  });
  DeviceManager& dm = m->system().devices;
  for (int i = 0; i < 200; ++i) {
    // Even rounds pull the card and odd rounds insert it. The last round is 199, so the card is in
    // the machine when the loop ends, which the final check relies on.
    i % 2 ? m->InsertCard(0) : m->PullCard(0);
    DeviceSet set = kNoDeviceSet;
    dm.GetClassDevs(&kGuidNetClass, kDigcfPresent, &set);
    DeviceInfoData d;
    // Restarts each network device it finds while the reader may be using it; the results are
    // ignored, since only the absence of crashes and hangs is under test.
    for (std::uint32_t k = 0; dm.EnumDeviceInfo(set, k, &d) == kErrorSuccess; ++k)
      dm.ChangeState(set, d, kDicsPropChange, kDicsFlagGlobal, 0);
    dm.DestroyDeviceInfoList(set);
    // Moves the machine's time by 50 ms a round, 10 seconds in all, so that timed work also runs
    // against the reader's calls.
    clock.Advance(Millis(50));
  }
  done = true;
  // The reader uses the machine, so it must have ended before the final check and before the
  // machine is destroyed.
  reader.join();
  EXPECT_TRUE(m->card(0).running());
}

}  // namespace
}  // namespace tovix::sim
