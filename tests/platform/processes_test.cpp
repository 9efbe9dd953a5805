#include "platform/processes.h"

#include <gtest/gtest.h>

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
  EXPECT_GT(p.ShellOpen("true", "http://example.com/;reboot"), 32);
  int code = 0;
  EXPECT_EQ(p.Wait(999999999, &code), kErrorInvalidHandle);
}

}  // namespace
}  // namespace tovix::platform
