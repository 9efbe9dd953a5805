// The real tovix program on machine folders of its own: start-up, a second start, the
// rights test, the 98 machine without its card, a close by signal, no display. Each test
// has its own machine folder and runtime folder; the program runs offscreen and logs its
// message boxes (answered) to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

nlohmann::json Example(const std::string& name) {
  return nlohmann::json::parse(
      ReadFile(fs::path(TOVIX_SOURCE_DIR) / "platform/sim/machines" / (name + ".json")));
}

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/tovix-e2e-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Scratch() { fs::remove_all(root_); }
  fs::path runtime() const { return root_ / "run"; }
  fs::path machine() const { return root_ / "machine"; }
  fs::path log() const { return root_ / "log.txt"; }
  void WriteMachine(const nlohmann::json& description) const {
    fs::create_directories(machine());
    std::ofstream(machine() / "machine.json") << description.dump(2);
  }

 private:
  fs::path root_;
};

class Tovix {
 public:
  Tovix(const Scratch& s, std::vector<std::string> args, bool display = true) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                               "XDG_RUNTIME_DIR=", "TOVIX_TEST_LOG=", "TOVIX_MACHINE="})
        if (entry.rfind(drop, 0) == 0) goto skip;
      env.push_back(entry);
    skip:;
    }
    if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + s.runtime().string());
    env.push_back("TOVIX_TEST_LOG=" + s.log().string());
    std::vector<std::string> argv = {TOVIX_BINARY, "--machine", s.machine().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    stderr_path_ = s.log().string() + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    EXPECT_EQ(posix_spawn(&pid_, TOVIX_BINARY, &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Tovix() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1 when it still runs after `limit`.
  int WaitForExit(std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  std::string Stderr() const { return ReadFile(stderr_path_); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string stderr_path_;
};

// Waits until the log holds `line` (the program's start-up takes a moment).
bool LogHas(const Scratch& s, const std::string& line, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ReadFile(s.log()).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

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
  Tovix first(s, {});
  ASSERT_TRUE(LogHas(s, "started visible"));
  Tovix second(s, {});
  EXPECT_EQ(second.WaitForExit(), 0);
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
  EXPECT_EQ(tovix.WaitForExit(), 0);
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
  EXPECT_EQ(tovix.WaitForExit(), 0);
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

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits until the log holds `line` more than `count` times.
bool LogGrows(const Scratch& s, const std::string& line, int count,
              std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Occurrences(ReadFile(s.log()), line) > count) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Runs the machine tool on the folder, as a user would from another terminal.
void MachineTool(const Scratch& s, const std::string& command) {
  const std::string line = std::string(TOVIX_MACHINE_TOOL) + " --machine " + s.machine().string() +
                           " " + command + " >/dev/null";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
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

TEST(TovixProgram, ABrokenDescriptionIsRefused) {
  Scratch s;
  fs::create_directories(s.machine());
  std::ofstream(s.machine() / "machine.json") << "{ \"windows\": \"3.11\" }";
  Tovix tovix(s, {});
  EXPECT_EQ(tovix.WaitForExit(), 1);
  EXPECT_NE(tovix.Stderr().find("tovix: "), std::string::npos);
}

TEST(TovixProgram, WithoutADisplayItSaysSoAndStillRuns) {
  Scratch s;
  Tovix tovix(s, {}, false);
  ASSERT_TRUE(LogHas(s, "started visible")) << tovix.Stderr();
  EXPECT_NE(tovix.Stderr().find("no display"), std::string::npos);
  tovix.Signal(SIGTERM);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

}  // namespace
