// tovixctl: a command-line client of the running manager's control pipe.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace tovix::tools {

// One exit status per reply, and a few of the client's own.
enum ExitStatus : int {
  kExitDone = 0,
  kExitUsage = 1,
  kExitNotRunning = 2,
  kExitBusy = 3,          // 268435457, or another client holds the pipe
  kExitBadRequest = 4,    // 268435458
  kExitCannotOpen = 5,    // 268435459: the import file
  kExitCannotCreate = 6,  // 268435460: the export file
  kExitKeyRefused = 7,    // 268435462
  kExitFormatError = 8,   // 268435463
  kExitFailed = 9,        // 268435465
  kExitNoReply = 10,      // no reply in time, a reply that is not one, or another status
  kExitNotStarted = 11,   // --start: the program did not open its window in time
};

// `args` without the program name; `self` is tovixctl's own file (the default program of
// --start is found from its folder, FindManagerProgram).
int RunTovixctl(const std::vector<std::string>& args, const std::string& self, std::ostream& out,
                std::ostream& err);

// The manager that --start runs: tovix in `own_folder` (an installed bin/), the build tree's
// app/tovix when `own_folder` is its tools/tovixctl/, else the first tovix on `path` (the
// PATH's text). Empty when there is none, with `looked` saying where it was looked for.
std::string FindManagerProgram(const std::filesystem::path& own_folder, const std::string& path,
                               std::string* looked);

}  // namespace tovix::tools
