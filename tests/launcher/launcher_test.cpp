#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tovix::launcher {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test runs in a folder of its own, whose path has spaces and characters a shell would
// act on, and gets its current directory back afterwards.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = (fs::temp_directory_path() / "pallow test XXXXXX").string();
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    root_ = base;
    folder_ = root_ / "Install \"a b\" $HOME;`x`";
    fs::create_directory(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  // An installer made of a shell script body.
  void WriteSetup(const std::string& body, fs::perms perms = fs::perms::owner_all) {
    std::ofstream(folder_ / "setup") << "#!/bin/sh\n" << body << "\n";
    fs::permissions(folder_ / "setup", perms);
  }

  int Run() {
    return Launch([this](std::string_view message) { reports_.emplace_back(message); });
  }

  fs::path root_, folder_, previous_;
  std::vector<std::string> reports_;
};

// The sample installer logs its arguments one per line in brackets.
TEST_F(LauncherTest, PassesTheResponseFileAsOneWholeArgument) {
  fs::copy_file(TOVIX_SAMPLE_SETUP, folder_ / "setup");
  std::ofstream(folder_ / "setup.iss") << "[Install]\n";

  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(reports_.empty());
  const std::string log = ReadFile(folder_ / "setup.log");
  EXPECT_NE(log.find("arguments:\n[-s]\n[-f1" + folder_.string() + "/setup.iss]\nresponse"),
            std::string::npos)
      << log;
}

// Every way of not starting the installer says so once and ends with a failure status.
TEST_F(LauncherTest, ReportsAnInstallerThatCannotStart) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    int status;
  };
  const std::vector<Case> cases{
      {"no setup", [] {}, kExitNotFound},
      {"setup.exe only", [this] { std::ofstream(folder_ / "setup.exe") << "x"; }, kExitNotFound},
      {"not executable", [this] { WriteSetup("exit 0", fs::perms::owner_read); },
       kExitCannotExecute},
      {"a folder", [this] { fs::create_directory(folder_ / "setup"); }, kExitCannotExecute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry);
    reports_.clear();
    c.prepare();
    EXPECT_EQ(Run(), c.status);
    EXPECT_EQ(reports_, std::vector<std::string>{std::string(kMsgNotExist)});
  }
}

TEST_F(LauncherTest, ReportsACurrentFolderThatCannotBeRead) {
  fs::remove(folder_);  // the process stays in a folder that no longer exists
  EXPECT_EQ(Run(), kExitLauncherFailed);
  EXPECT_EQ(reports_, std::vector<std::string>{std::string(kMsgCurrentDirectory)});
}

// The folder is read into 256 bytes: a path of 255 bytes fits with its terminating zero.
TEST_F(LauncherTest, ReadsTheCurrentFolderIntoTheBufferOnly) {
  WriteSetup("exit 0");
  const std::size_t length = folder_.string().size();
  ASSERT_LT(length + 2, kFolderBufferSize - 1);
  for (const std::size_t total : {kFolderBufferSize - 1, kFolderBufferSize}) {
    SCOPED_TRACE(total);
    const fs::path deep = folder_ / std::string(total - length - 1, 'd');
    ASSERT_EQ(deep.string().size(), total);
    fs::create_directory(deep);
    fs::copy_file(folder_ / "setup", deep / "setup");
    fs::current_path(deep);
    reports_.clear();
    const bool fits = total < kFolderBufferSize;
    EXPECT_EQ(Run(), fits ? 0 : kExitLauncherFailed);
    EXPECT_EQ(reports_.empty(), fits);
  }
}

TEST_F(LauncherTest, PassesTheInstallersExitStatusOn) {
  const std::vector<std::pair<std::string, int>> cases{
      {"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const auto& [body, status] : cases) {
    SCOPED_TRACE(body);
    WriteSetup(body);
    EXPECT_EQ(Run(), status);
    EXPECT_TRUE(reports_.empty());
  }
}

// The installer blocks on a named pipe until the test lets it go; the launcher must still be
// waiting then, and returns only after the installer has written its last line.
TEST_F(LauncherTest, WaitsUntilTheInstallerHasEnded) {
  const fs::path gate = root_ / "gate";
  const fs::path done = root_ / "done";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  WriteSetup("read line < '" + gate.string() + "'\necho ended > '" + done.string() + "'\nexit 3");

  auto launched = std::async(std::launch::async, [this] { return Run(); });
  {
    std::ofstream release(gate);  // opens once the installer is reading: it has started
    ASSERT_TRUE(release.is_open());
    EXPECT_EQ(launched.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release << "go\n";
  }
  EXPECT_EQ(launched.get(), 3);
  EXPECT_EQ(ReadFile(done), "ended\n");
}

// The descriptors of the launcher stay with the launcher.
TEST_F(LauncherTest, InstallerInheritsOnlyTheStandardStreams) {
  FILE* held = std::tmpfile();
  ASSERT_NE(held, nullptr);
  WriteSetup("ls /proc/self/fd > fds");
  EXPECT_EQ(Run(), 0);
  std::fclose(held);
  // The listing sees 0, 1, 2 and the descriptor `ls` opened itself for /proc/self/fd.
  EXPECT_EQ(ReadFile(folder_ / "fds"), "0\n1\n2\n3\n");
}

TEST(HasDisplay, NeedsADisplayThatShowsSomething) {
  struct Case {
    const char* platform;
    const char* display;
    const char* wayland;
    bool shows;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},    {nullptr, "", "", false},
      {nullptr, ":0", nullptr, true},        {nullptr, nullptr, "wayland-0", true},
      {"xcb", ":1", nullptr, true},          {"offscreen", ":0", nullptr, false},
      {"minimal", ":0", "wayland-0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-"));
    EXPECT_EQ(HasDisplay(c.platform, c.display, c.wayland), c.shows);
  }
}

// The program itself, without a display: the message on standard error and a failure status.
TEST_F(LauncherTest, ProgramWritesItsMessageToStandardErrorWithoutADisplay) {
#ifndef TOVIX_PALLOW
  GTEST_SKIP() << "built without the Qt programs";
#else
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + TOVIX_PALLOW +
                              "' 2>&1 >/dev/null; echo status $?";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  EXPECT_EQ(output, "pallow: Fatal Error: not exist setup.exe\nstatus 127\n");
#endif
}

}  // namespace
}  // namespace tovix::launcher
