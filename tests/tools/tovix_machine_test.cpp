// tovix-machine, run as a program on a machine folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ipsettings/ip_switch.h"
#include "platform/sim/machine_folder.h"
#include "tests/support/temp_folder.h"

// Runs the command-line tool as a child process on a machine folder and checks its exit status,
// standard output and standard error. What one command does is kept in the folder, so the commands
// of a test build on each other and their order matters. Most tests leave the folder to the tool
// alone; the last two also open it in this process under a manual clock, so the tool meets a
// machine that a program is running on. Simulated time moves there only when the test advances it,
// either through the callback given to `Run` or between commands.
extern char** environ;

namespace tovix::sim {
namespace {

struct Result {
  // The exit code, or -1 when the child did not end by exiting, for example when a signal killed
  // it.
  int status = -1;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  // Only composes the path. The folder is not created, so each test starts with no machine and can
  // tell whether a command made one.
  void SetUp() override { machine_ = dir_ + "/machine"; }

  // Runs the tool on this test's machine; `meanwhile` runs while it has not ended (a
  // running machine's turn to look at the requests).
  Result Run(std::vector<std::string> args, const std::function<void()>& meanwhile = {}) {
    args.insert(args.begin(), {TOVIX_MACHINE_TOOL, "--machine", machine_});
    // The pointers lead into the strings of `args`, so `args` must not change from here until the
    // child is spawned. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files rather than pipes, so a child that prints a lot cannot block while this process waits
    // for it. Every run reuses the same two files, and O_TRUNC keeps the tail of a longer earlier
    // output out of a shorter one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Result r;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // With a callback, WNOHANG makes waitpid return 0 as long as the child runs, so the loop keeps
    // giving it turns. Without one, waitpid blocks until the child ends and does not return 0, so
    // the empty function is never called.
    while (waitpid(pid, &status, meanwhile ? WNOHANG : 0) == 0) {
      meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
  // A file that is empty or cannot be opened gives an empty string.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  test_support::TempFolder folder_{"tovix-tool"};
  // Refers to a string inside `folder_`, so `folder_` has to stay declared before it.
  const std::string& dir_ = folder_.path();
  std::string machine_;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The default card's driver key, under the setup class of network adapters.
const char kDriverKey[] =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

// The same card has to appear in three views of one machine: the summary, the registry and the
// device list.
TEST_F(ToolTest, DefaultMachineShowsItsInstalledCard) {
  ASSERT_EQ(Run({"init"}).status, 0);
  Result r = Run({"show"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Windows XP")) << r.out;
  EXPECT_TRUE(Has(r.out, "Card 0: Wireless LAN Card a/b")) << r.out;
  EXPECT_TRUE(Has(r.out, "PCI\\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01\\")) << r.out;
  EXPECT_TRUE(Has(r.out, "00-03-7F-0A-1B-2C")) << r.out;
  EXPECT_TRUE(Has(r.out, "present, enabled, hardware switch on")) << r.out;
  EXPECT_TRUE(Has(r.out, "program running on it: no")) << r.out;

  r = Run({"reg", "query", kDriverKey, "/v", "MatchingDeviceId"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "MatchingDeviceId    REG_SZ    pci\\ven_168c&dev_0013&subsys_1022168c"))
      << r.out;
  r = Run({"reg", "query", std::string(kDriverKey) + "\\CustomParams\\Configurations"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "SelectedConfigurationName    REG_SZ    Default")) << r.out;

  r = Run({"devices"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Net  Wireless LAN Card a/b  [started]")) << r.out;
}

// No init comes first: unlike the commands that only look, reg add succeeds on a folder that has
// no machine yet.
TEST_F(ToolTest, RegAddAndDeleteChangeTheHive) {
  const std::string key = std::string(kDriverKey) + "\\CustomParams\\Configurations";
  ASSERT_EQ(Run({"reg", "add", key, "/v", "SelectedConfigurationName", "/t", "REG_SZ", "/d",
                 "Office", "/f"})
                .status,
            0);
  Result r = Run({"reg", "query", key, "/v", "SelectedConfigurationName"});
  EXPECT_TRUE(Has(r.out, "REG_SZ    Office")) << r.out;
  ASSERT_EQ(Run({"reg", "delete", key, "/v", "SelectedConfigurationName", "/f"}).status, 0);
  // Only a nonzero status is asked for, which is how the tool reports that the value is gone.
  EXPECT_NE(Run({"reg", "query", key, "/v", "SelectedConfigurationName"}).status, 0);
  r = Run({"reg", "export", "HKCR\\http"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "REGEDIT4")) << r.out;
}

TEST_F(ToolTest, InitAndCheck) {
  const std::string examples = TOVIX_MACHINES_DIR;
  Result r = Run({"init", "--description", examples + "/nt4.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Windows NT 4.0 with 1 card")) << r.out;
  // A machine exists by now, so a plain init is refused with a message naming the option that
  // replaces it. The forced init after it does replace it: the one-card machine becomes one with a
  // Card 1.
  r = Run({"init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "--force")) << r.err;
  ASSERT_EQ(Run({"init", "--force", "--description", examples + "/two-cards.json"}).status, 0);
  EXPECT_TRUE(Has(Run({"show"}).out, "Card 1: Wireless LAN Card a/b (board 2)"));

  r = Run({"check", examples + "/98.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bad = dir_ + "/bad.json";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tool reads it. Indexes in messages count from 0: the second adapter, with 2 digits instead of
  // 8, is adapters[1].
  std::ofstream(bad) << R"({"windows": "xp", "adapters": [{}, {"subsystem_id": "12"}]})";
  r = Run({"check", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "adapters[1].subsystem_id: expected 8 hex digits")) << r.err;
}

TEST_F(ToolTest, WrongArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The machine is the default one with a single card, so card 3 is missing. The 23-digit number
  // fits no 64-bit integer and must still be reported as a missing card, digits intact, not
  // wrapped to a valid index. 101 is one past the highest level.
  const Case cases[] = {
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"pull", "3"}, "the machine has no card 3 (it has 1)"},
      {{"pull", "x"}, "expected a card number"},
      {{"pull", "99999999999999999999999"}, "the machine has no card 99999999999999999999999"},
      {{"switch", "sideways"}, "switch needs on or off"},
      {{"ap", "00-0B-6B-00-00-99", "remove"}, "no cell 00-0B-6B-00-00-99"},
      {{"ap", "00-0B-6B-00-00-01", "fade", "101"}, "fade needs a level from 0 to 100"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
  }
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help.out, "Usage: tovix-machine")) << help.out;
}

// Looking makes no machine, a description that cannot make one leaves nothing behind, and a
// key anyone can add leaves every command working.
TEST_F(ToolTest, NothingIsMadeByLookingOrByABadDescription) {
  // The first entry names its type because a bare braced list gives the loop nothing to deduce
  // from; the others convert to it.
  for (const std::vector<std::string>& look : {std::vector<std::string>{"show"},
                                               {"devices"},
                                               {"reg", "query", "HKLM\\SYSTEM"},
                                               {"reg", "export", "HKLM\\SYSTEM"}}) {
    const Result r = Run(look);
    EXPECT_EQ(r.status, 1) << look[0];
    EXPECT_TRUE(Has(r.err, "no machine in " + machine_)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(machine_)) << look[0];
  }

  // Read well, but two cells share a BSSID: only making the machine finds it.
  const std::string bad = dir_ + "/bad.json";
  std::ofstream(bad)
      << R"({"windows": "xp", "adapters": [{}], "radio": {"bss": [)"
         R"({"ssid": "A", "bssid": "00-0B-6B-00-00-01", "channel": 6, "band": "b"},)"
         R"({"ssid": "B", "bssid": "00-0B-6B-00-00-01", "channel": 6, "band": "b"}]}})";
  Result r = Run({"init", "--description", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "radio.bss[1].bssid")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(machine_));
  ASSERT_EQ(Run({"init"}).status, 0);
  // The same bad description, now over a good machine: it has to be found bad before the old
  // machine is given up, so show still lists the card.
  r = Run({"init", "--force", "--description", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(Run({"show"}).out, "Card 0: Wireless LAN Card a/b")) << "the machine is kept";

  // A card key whose number is too large for an integer. Its Present value of 0 must not be taken
  // for card 0, which still shows as present and can still be pulled.
  ASSERT_EQ(
      Run({"reg", "add", "HKLM\\HARDWARE\\Simulation\\Control\\Cards\\99999999999999999999999",
           "/v", "Present", "/t", "REG_DWORD", "/d", "0", "/f"})
          .status,
      0);
  r = Run({"show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "present, enabled")) << r.out;
  EXPECT_EQ(Run({"pull"}).status, 0);
}

// The tool in another process changes the machine a program runs on.
TEST_F(ToolTest, ChangesReachARunningProgram) {
  platform::ManualClock clock;
  std::string error;
  // No init was run, so this call has to make the machine as well as open it.
  auto machine = OpenMachineFolder(machine_, clock, true, &error);
  ASSERT_TRUE(machine) << error;
  // Keeps the event codes in order of arrival, so that the test can compare the whole sequence and
  // an extra or repeated event fails it.
  struct Recorder final : platform::NotificationListener {
    void OnDeviceChange(const platform::DeviceBroadcast& b) override { events.push_back(b.event); }
    void OnPowerBroadcast(std::uint32_t) override {}
    std::vector<std::uint32_t> events;
  } recorder;
  const auto id = machine->system().notifications.Subscribe(&recorder);
  machine->system().notifications.RegisterDeviceInterface(id, platform::kGuidNdisLanClass);
  clock.Advance(platform::Millis(10000));

  // One turn of the running machine: moving the clock by a control period lets it look at the
  // requests left by the tool.
  const auto look = [&] { clock.Advance(kControlPeriod); };
  Result r = Run({"show"}, look);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "program running on it: yes")) << r.out;
  EXPECT_TRUE(Has(r.out, "link         \"OpenAir\" (00-0B-6B-00-00-01)")) << r.out;

  // Run without the callback, so the clock stands still and the tool reports success before the
  // machine has acted. The card's state is therefore checked only after look().
  r = Run({"pull"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Card 0 pulled out.\n");
  look();
  EXPECT_FALSE(machine->card(0).running());
  ASSERT_EQ(Run({"insert", "0"}).status, 0);
  look();
  EXPECT_TRUE(machine->card(0).running());
  EXPECT_EQ(recorder.events, (std::vector<std::uint32_t>{platform::kDbtDeviceRemoveComplete,
                                                         platform::kDbtDeviceArrival}));

  ASSERT_EQ(Run({"switch", "off"}).status, 0);
  look();
  EXPECT_FALSE(machine->card(0).State().hardware_switch_on);
  // Asks the radio afresh on each call, so a result taken before a fade can be compared with one
  // taken after it.
  const auto audible = [&] {
    std::vector<std::string> macs;
    for (const auto& cell : machine->radio().Audible())
      macs.push_back(MacText(cell.description->bssid));
    return macs;
  };
  const auto hears = [&](const char* mac) {
    const std::vector<std::string> macs = audible();
    return std::find(macs.begin(), macs.end(), mac) != macs.end();
  };
  ASSERT_TRUE(hears("00-0B-6B-00-00-01"));
  const std::size_t before = audible().size();
  // The address is given in lower case while the list holds upper case, so the tool has to match
  // it regardless of case. Level 0 takes this one cell out of the list, hence the count of exactly
  // one less.
  ASSERT_EQ(Run({"ap", "00-0b-6b-00-00-01", "fade", "0"}).status, 0);
  look();
  EXPECT_FALSE(hears("00-0B-6B-00-00-01"));
  EXPECT_EQ(audible().size(), before - 1) << "the others are still heard";

  // Closes the machine so that no program runs on it. The command then still succeeds, but says
  // that its change takes effect at the next start.
  machine.reset();
  r = Run({"switch", "on"});
  EXPECT_EQ(r.out, "Card 0: hardware switch on. (no program runs on the machine: it starts so)\n");
}

// A profile's address written by the program shows in "show": as the keys hold it while no
// program runs, and as the running adapter took it after its restart.
TEST_F(ToolTest, ShowsTheAddressTheAdapterTook) {
  const std::string lease =
      "192.168.10.33, mask 255.255.255.0, gateway 192.168.10.1, DNS automatic (DHCP)";
  const std::string fixed =
      "192.168.10.77, mask 255.255.255.0, gateway 192.168.10.1, DNS 192.168.10.1,192.168.10.2 "
      "(static)";
  ASSERT_EQ(Run({"init"}).status, 0);
  Result r = Run({"show"});
  EXPECT_TRUE(Has(r.out, "IP settings  " + lease)) << r.out;

  platform::ManualClock clock;
  std::string error;
  auto machine = OpenMachineFolder(machine_, clock, true, &error);
  ASSERT_TRUE(machine) << error;
  clock.Advance(platform::Millis(10000));
  profiles::WlanProfile p;
  // 0 turns DHCP off, and DNSAuto 0 does the same for the name servers, so the addresses written
  // here are the ones to use.
  p.UseDHCP = 0;
  p.IpAddress = "192.168.10.77";
  p.SubnetMask = "255.255.255.0";
  p.DefaultGateway = "192.168.10.1";
  p.DNSAuto = 0;
  p.DNS = "192.168.10.1,192.168.10.2";
  ASSERT_TRUE(ipsettings::SwitchIpAddress(machine->system(), 80,
                                          machine->layout().cards()[0].net_cfg_instance_id, p)
                  .ok());
  const auto look = [&] { clock.Advance(kControlPeriod); };
  r = Run({"show"}, look);
  // The new address is already written, but the adapter keeps its lease until it restarts, so the
  // old line is still the right one.
  EXPECT_TRUE(Has(r.out, "IP address   " + lease)) << r.out;

  // The program's restart after a connect: a property change of the card's device.
  platform::DeviceManager& dm = machine->system().devices;
  platform::DeviceSet set = platform::kNoDeviceSet;
  ASSERT_EQ(dm.GetClassDevs(&platform::kGuidNetClass, platform::kDigcfPresent, &set),
            platform::kErrorSuccess);
  platform::ScopedDeviceSet scoped(dm, set);
  platform::DeviceInfoData d;
  // Goes through the set until an index gives no device, and restarts those whose instance ID
  // begins with the card's vendor; other network devices are left alone.
  for (std::uint32_t i = 0; dm.EnumDeviceInfo(set, i, &d) == platform::kErrorSuccess; ++i) {
    std::string id;
    if (dm.GetDeviceInstanceId(set, d, &id) == platform::kErrorSuccess &&
        id.rfind("PCI\\VEN_168C", 0) == 0) {
      ASSERT_EQ(dm.ChangeState(set, d, platform::kDicsPropChange, platform::kDicsFlagGlobal, 0),
                platform::kErrorSuccess);
    }
  }
  // Simulated time for the adapter to come back up; only then does show report the static address.
  clock.Advance(platform::Millis(10000));
  r = Run({"show"}, look);
  EXPECT_TRUE(Has(r.out, "IP address   " + fixed)) << r.out;
}

}  // namespace
}  // namespace tovix::sim
