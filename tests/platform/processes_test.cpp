#include "platform/processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tovix::platform {
namespace {

// Arguments reach the program whole: test(1) compares them as it gets them.
TEST(PosixProcesses, ArgumentsArriveAsGivenNeverThroughAShell) {
  PosixProcesses p;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{"a b;c", "=", "a b;c"}, 0},
      {{"$(echo x)", "=", "$(echo x)"}, 0},
      {{"*", "=", "*"}, 0},
      {{"a", "=", "b"}, 1},
  };
  for (const Case& c : cases) {
    ProcessId id = 0;
    ASSERT_EQ(p.Start("test", c.args, &id), kErrorSuccess);
    int code = -1;
    ASSERT_EQ(p.Wait(id, &code), kErrorSuccess);
    EXPECT_EQ(code, c.exit_code) << c.args[0];
  }
}

TEST(PosixProcesses, MissingProgramsAndResults) {
  PosixProcesses p;
  ProcessId id = 0;
  EXPECT_EQ(p.Start("/nonexistent/program", {}, &id), kErrorFileNotFound);
  EXPECT_EQ(p.Start("", {}, &id), kErrorFileNotFound);
  EXPECT_EQ(p.ShellOpen("/nonexistent/browser", "http://example.com/"), kSeErrFileNotFound);
  int code = 0;
  EXPECT_EQ(p.Wait(999999999, &code), kErrorInvalidHandle);
}

// The parameters are one argument of the program, never shell text: "touch" given
// "<dir>/url;touch <dir>/injected" makes the file of that whole name (its folder is made
// beforehand) and nothing else; a shell would make "<dir>/injected" as well.
TEST(PosixProcesses, ShellOpenPassesTheParametersWithoutAShell) {
  char pattern[] = "/tmp/tovix-shellopen-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string parameters = (dir / "url;touch ").string() + (dir / "injected").string();
  const std::filesystem::path whole = parameters;
  std::filesystem::create_directories(whole.parent_path());

  PosixProcesses p;
  EXPECT_GT(p.ShellOpen("touch", parameters), 32);
  // The program runs on its own; wait (bounded) until it has left its mark.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(whole) && !std::filesystem::exists(dir / "injected") &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(std::filesystem::exists(whole));
  EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovix::platform
