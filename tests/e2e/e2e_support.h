// What the end-to-end tests share: a scratch folder with a machine, a runtime folder and
// the program's test log; the real tovix started on it; tovixctl and tovix-machine run as
// a user would run them from another terminal.
#pragma once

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

namespace tovix::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline nlohmann::json Example(const std::string& name) {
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
  // Names the pipe and its events after the folder, so that parallel tests never share
  // them (named events are machine-wide).
  std::string pipe_instance() const {
    return !instance_.empty() ? instance_ : "e" + root_.filename().string().substr(10);
  }
  // The same pipe and event names as `other`'s (a second login of the same user).
  void SharePipeNames(const Scratch& other) { instance_ = other.pipe_instance(); }
  void WriteMachine(const nlohmann::json& description) const {
    fs::create_directories(machine());
    std::ofstream(machine() / "machine.json") << description.dump(2);
  }

 private:
  fs::path root_;
  std::string instance_;
};

// The environment of the programs a test starts: the caller's, without what would lead
// them to another machine, pipe, log, session bus (their desktop notifications) or (with
// `without_display`) display, plus `extra`.
inline std::vector<std::string> Environment(const std::vector<std::string>& extra,
                                            bool without_display = false) {
  std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tovix-no-bus"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("TOVIX_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
      continue;
    if (without_display &&
        (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
         entry.rfind("QT_QPA_PLATFORM=", 0) == 0))
      continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

class Tovix {
 public:
  // Message boxes are logged; with `answer` they are also answered at once ("yes"),
  // without it they stay open.
  Tovix(const Scratch& s, std::vector<std::string> args, bool display = true, bool answer = true) {
    std::vector<std::string> env = Environment(
        {"XDG_RUNTIME_DIR=" + s.runtime().string(), "TOVIX_PIPE_INSTANCE=" + s.pipe_instance()},
        true);
    if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("TOVIX_TEST_LOG=" + s.log().string());
    if (answer) env.push_back("TOVIX_TEST_ANSWER=yes");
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
  // A test ends every program it starts and checks how it ended: a leak report or a crash
  // at exit shows only there.
  ~Tovix() {
    if (pid_ > 0 && !exited_) {
      ADD_FAILURE() << "tovix still runs at the end of the test: its exit went unchecked";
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
inline bool LogHas(const Scratch& s, const std::string& line,
                   std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ReadFile(s.log()).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

inline int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits until the log holds `line` more than `count` times.
inline bool LogGrows(const Scratch& s, const std::string& line, int count,
                     std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Occurrences(ReadFile(s.log()), line) > count) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Runs the machine tool on the folder, as a user would from another terminal.
inline void MachineTool(const Scratch& s, const std::string& command) {
  const std::string line = std::string(TOVIX_MACHINE_TOOL) + " --machine " + s.machine().string() +
                           " " + command + " >/dev/null";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

struct CtlRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs tovixctl against the program of scratch `s`.
inline CtlRun Ctl(const Scratch& s, std::vector<std::string> args,
                  const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> env = Environment(
      {"XDG_RUNTIME_DIR=" + s.runtime().string(), "TOVIX_PIPE_INSTANCE=" + s.pipe_instance()});
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  args.insert(args.begin(), TOVIXCTL_BINARY);
  const fs::path out = s.runtime().parent_path() / "ctl.out";
  const fs::path err = s.runtime().parent_path() / "ctl.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> cargv, cenv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  CtlRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, TOVIXCTL_BINARY, &actions, nullptr, cargv.data(), cenv.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

}  // namespace tovix::e2e
