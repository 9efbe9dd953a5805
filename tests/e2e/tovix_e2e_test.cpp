// The real tovix program on machine folders of its own: start-up, a second start, the
// rights test, the 98 machine without its card, a close by signal, no display. Each test
// has its own machine folder and runtime folder; the program runs offscreen and logs its
// message boxes (answered) to a file.
#include <gtest/gtest.h>

#include <functional>

#include "tests/e2e/e2e_support.h"

namespace {

using namespace tovix::e2e;

TEST(TovixProgram, RunsOnTheDefaultMachineAndClosesOnSignal) {
  Scratch s;
  Tovix tovix(s, {});
  ASSERT_TRUE(LogHas(s, "started visible")) << ReadFile(s.log()) << tovix.Stderr();
  EXPECT_TRUE(fs::exists(s.machine() / "registry.hive")) << "the default machine was made";
  tovix.Signal(SIGTERM);
  EXPECT_EQ(tovix.WaitForExit(), 0);
  EXPECT_TRUE(LogHas(s, "exit 0", 1s));
  EXPECT_EQ(ReadFile(s.log()).find("box "), std::string::npos) << ReadFile(s.log());
}

TEST(TovixProgram, ASecondStartEndsAndLeavesTheFirstRunning) {
  Scratch s;
  Tovix first(s, {"--minimized"});
  ASSERT_TRUE(LogHas(s, "started minimized"));
  const int shown = Occurrences(ReadFile(s.log()), "window visible");
  Tovix second(s, {});
  EXPECT_EQ(second.WaitForExit(), 0);
  EXPECT_TRUE(LogGrows(s, "window visible", shown, 5s)) << "the first window is back";
  const std::string log = ReadFile(s.log());
  EXPECT_EQ(log.find("box "), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, "started "), 1) << log;
  EXPECT_EQ(first.WaitForExit(200ms), -1) << "the first instance still runs";
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitForExit(), 0);
}

TEST(TovixProgram, MinimisedStartWithoutTrayKeepsTheWindowReachable) {
  Scratch s;
  Tovix tovix(s, {"--minimized"});
  ASSERT_TRUE(LogHas(s, "started minimized")) << ReadFile(s.log());
  tovix.Signal(SIGTERM);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

TEST(TovixProgram, ARestrictedUserIsTurnedAway) {
  Scratch s;
  s.WriteMachine(Example("non-admin"));
  Tovix tovix(s, {});
  EXPECT_EQ(tovix.WaitForExit(), 33) << "the rights test's code: an ended start";
  const std::string log = ReadFile(s.log());
  EXPECT_NE(log.find("box Error|Since the authority of logon account is insufficient"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("started"), std::string::npos);
}

TEST(TovixProgram, Windows98WithoutItsCardWarnsAndEnds) {
  Scratch s;
  nlohmann::json d = Example("98");
  d["adapters"][0]["present"] = false;
  s.WriteMachine(d);
  Tovix tovix(s, {});
  EXPECT_EQ(tovix.WaitForExit(), 1);
  const std::string log = ReadFile(s.log());
  EXPECT_NE(log.find("box Warning|The wireless network module may not been installed correctly."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("started"), std::string::npos);
}

TEST(TovixProgram, EveryWindowsClassStarts) {
  for (const char* name : {"95", "98se", "me", "nt4", "2000", "xp"}) {
    Scratch s;
    s.WriteMachine(Example(name));
    Tovix tovix(s, {});
    EXPECT_TRUE(LogHas(s, "started visible"))
        << name << ": " << ReadFile(s.log()) << tovix.Stderr();
    EXPECT_EQ(ReadFile(s.log()).find("box "), std::string::npos)
        << name << ": " << ReadFile(s.log());
    tovix.Signal(SIGTERM);
    EXPECT_EQ(tovix.WaitForExit(), 0) << name;
  }
}

// The card pulled out and put back while the program polls: the icon's tip says so each
// time, on the NT family and on the 9x family (whose Me machine is a Japanese one).
TEST(TovixProgram, ACardPulledOutAndPutBack) {
  for (const char* name : {"xp", "me"}) {
    Scratch s;
    const nlohmann::json description = Example(name);
    s.WriteMachine(description);
    const std::string not_installed =
        description.value("code_page", 1252) == 932
            ? "tip ワイヤレスネットワークモジュールが正しくインストールされていません。"
            : "tip Wireless Network Module is not installed correctly.";
    Tovix tovix(s, {});
    ASSERT_TRUE(LogHas(s, "tip SSID: OpenAir")) << name << ": " << ReadFile(s.log());
    // The start-up tip already says "not installed": wait for a new one.
    const int before = Occurrences(ReadFile(s.log()), not_installed);
    MachineTool(s, "pull 0");
    EXPECT_TRUE(LogGrows(s, not_installed, before)) << name << ": " << ReadFile(s.log());
    const int connected = Occurrences(ReadFile(s.log()), "tip SSID: OpenAir");
    MachineTool(s, "insert 0");
    EXPECT_TRUE(LogGrows(s, "tip SSID: OpenAir", connected)) << name << ": " << ReadFile(s.log());
    EXPECT_EQ(ReadFile(s.log()).find("box "), std::string::npos)
        << name << ": " << ReadFile(s.log());
    tovix.Signal(SIGTERM);
    EXPECT_EQ(tovix.WaitForExit(), 0) << name;
  }
}

// The access point fades step by step: the icon walks down the levels of the 802.11b
// infrastructure set; the card pulled out shows the level-6 icon, put back the link returns.
TEST(TovixProgram, AFadingAccessPointWalksTheIconDown) {
  Scratch s;
  nlohmann::json description = Example("default");
  for (auto& bss : description["radio"]["bss"]) bss["drift"] = 0;
  s.WriteMachine(description);
  Tovix tovix(s, {});
  ASSERT_TRUE(LogHas(s, "tip SSID: OpenAir")) << ReadFile(s.log());
  const std::pair<int, const char*> steps[] = {
      {45, "icon 176"}, {35, "icon 178"}, {25, "icon 172"}, {15, "icon 170"}};
  for (const auto& [level, icon] : steps) {
    const int before = Occurrences(ReadFile(s.log()), icon);
    MachineTool(s, "ap 00-0B-6B-00-00-01 fade " + std::to_string(level));
    EXPECT_TRUE(LogGrows(s, icon, before)) << level << ": " << ReadFile(s.log());
  }
  const int removed = Occurrences(ReadFile(s.log()), "icon 142");
  MachineTool(s, "pull 0");
  EXPECT_TRUE(LogGrows(s, "icon 142", removed)) << ReadFile(s.log());
  const int connected = Occurrences(ReadFile(s.log()), "tip SSID: OpenAir");
  MachineTool(s, "insert 0");
  EXPECT_TRUE(LogGrows(s, "tip SSID: OpenAir", connected)) << ReadFile(s.log());
  tovix.Signal(SIGTERM);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

// A machine that cannot be opened is said on standard error and, with a display, in a
// box; without one only on standard error.
TEST(TovixProgram, AMachineThatCannotBeOpenedIsSaidInABox) {
  const struct {
    const char* what;
    std::function<void(const Scratch&)> spoil;
    const char* reason;
  } cases[] = {
      {"an invalid description",
       [](const Scratch& s) {
         fs::create_directories(s.machine());
         std::ofstream(s.machine() / "machine.json") << "{ \"windows\": \"3.11\" }";
       },
       "machine.json"},
      {"a hive that is no database",
       [](const Scratch& s) {
         s.WriteMachine(Example("default"));
         std::ofstream(s.machine() / "registry.hive") << std::string(8192, 'x');
       },
       "is not a registry hive"},
  };
  for (const auto& c : cases) {
    for (const bool display : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (display ? ", display" : ", no display"));
      Scratch s;
      c.spoil(s);
      Tovix tovix(s, {}, display);
      EXPECT_EQ(tovix.WaitForExit(), 1);
      EXPECT_NE(tovix.Stderr().find("tovix: "), std::string::npos);
      EXPECT_NE(tovix.Stderr().find(c.reason), std::string::npos) << tovix.Stderr();
      const std::string log = ReadFile(s.log());
      const std::size_t box = log.find("box Error|The Wavorin program cannot start:\\n\\n");
      if (display) {
        EXPECT_NE(box, std::string::npos) << log;
        EXPECT_NE(log.find(c.reason, box), std::string::npos) << log;
      } else {
        EXPECT_EQ(box, std::string::npos) << log;
      }
      EXPECT_NE(log.find("exit 1"), std::string::npos) << log;
    }
  }
}

// A signal ends the program from any box it shows at start, whether a machine was opened
// or not, and the ended start says so in its status; nothing waits for the box.
TEST(TovixProgram, ASignalEndsTheStartFromItsBox) {
  const struct {
    const char* what;
    std::function<void(const Scratch&)> machine;
    const char* box;
  } cases[] = {
      {"the rights test's box", [](const Scratch& s) { s.WriteMachine(Example("non-admin")); },
       "box Error|Since the authority of logon account is insufficient"},
      {"the box of a machine that cannot be opened",
       [](const Scratch& s) {
         fs::create_directories(s.machine());
         std::ofstream(s.machine() / "machine.json") << "[]";
       },
       "box Error|The Wavorin program cannot start:"},
  };
  for (const auto& c : cases) {
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(signal));
      Scratch s;
      c.machine(s);
      Tovix tovix(s, {}, true, false);
      ASSERT_TRUE(LogHas(s, c.box)) << ReadFile(s.log()) << tovix.Stderr();
      tovix.Signal(signal);
      EXPECT_EQ(tovix.WaitForExit(), 128 + signal) << ReadFile(s.log());
      const std::string log = ReadFile(s.log());
      EXPECT_EQ(Occurrences(log, "box "), 1) << log;
      EXPECT_NE(log.find("exit " + std::to_string(128 + signal)), std::string::npos) << log;
      EXPECT_EQ(log.find("started"), std::string::npos) << log;
    }
  }
}

// A second start for another machine finds the first instance before it makes anything
// of its own.
TEST(TovixProgram, ASecondStartMakesNoMachine) {
  Scratch s;
  Tovix first(s, {});
  ASSERT_TRUE(LogHas(s, "started visible"));
  const fs::path other = s.machine().parent_path() / "other";
  Tovix second(s, {"--machine", other.string()});
  EXPECT_EQ(second.WaitForExit(), 0);
  EXPECT_FALSE(fs::exists(other)) << "made before the first instance was found";
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitForExit(), 0);
}

TEST(TovixProgram, WithoutADisplayItSaysSoAndStillRuns) {
  Scratch s;
  Tovix tovix(s, {}, false);
  ASSERT_TRUE(LogHas(s, "started visible")) << tovix.Stderr();
  EXPECT_NE(tovix.Stderr().find("no display"), std::string::npos);
  tovix.Signal(SIGTERM);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

TEST(TovixProgram, CommandLineMistakesNameWhatIsMissing) {
  Scratch s;
  // The harness names the machine first; a second --machine without its folder follows.
  Tovix without_folder(s, {"--machine"});
  EXPECT_EQ(without_folder.WaitForExit(), 2);
  EXPECT_NE(without_folder.Stderr().find("--machine needs the machine's folder"), std::string::npos)
      << without_folder.Stderr();
  Tovix bad_autostart(s, {"--autostart", "maybe"});
  EXPECT_EQ(bad_autostart.WaitForExit(), 2);
  EXPECT_NE(bad_autostart.Stderr().find("--autostart takes on or off, not \"maybe\""),
            std::string::npos)
      << bad_autostart.Stderr();
}

}  // namespace
