// Starting programs: CreateProcess with an argument vector, waiting for a process, and
// ShellExecute's "open" of a program with parameters (how the program starts the
// browser found in HKEY_CLASSES_ROOT "http\shell\open\command").
//
// Nothing here goes through a shell: the program and each argument reach the new
// process as they are, so text from outside (a profile's hotspot address) can never
// become a command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace tovix::platform {

using ProcessId = std::int64_t;

// ShellExecute results up to 32 are errors (SE_ERR_*); success is above 32.
inline constexpr std::intptr_t kSeErrFileNotFound = 2;
inline constexpr std::intptr_t kSeErrAccessDenied = 5;
inline constexpr std::intptr_t kSeErrOutOfMemory = 8;
inline constexpr std::intptr_t kSeErrNoAssociation = 31;
inline constexpr std::intptr_t kShellExecuteOk = 42;

class Processes {
 public:
  virtual ~Processes() = default;

  // Starts `program` (a path; a bare name is looked up on the search path) with
  // `args` as its arguments. kErrorFileNotFound when there is no such program.
  virtual WinError Start(const std::string& program, const std::vector<std::string>& args,
                         ProcessId* id) = 0;
  // Waits without time limit for a process this object started; its exit code (128 +
  // the signal when a signal ended it).
  virtual WinError Wait(ProcessId id, int* exit_code) = 0;
  // ShellExecute "open" of `file` with `parameters` handed over as one argument (none
  // when empty); the process is not waited for. Above 32 on success, else an SE_ERR_*.
  virtual std::intptr_t ShellOpen(const std::string& file, const std::string& parameters) = 0;
};

// The real thing: posix_spawnp with an argument vector.
class PosixProcesses final : public Processes {
 public:
  WinError Start(const std::string& program, const std::vector<std::string>& args,
                 ProcessId* id) override;
  WinError Wait(ProcessId id, int* exit_code) override;
  std::intptr_t ShellOpen(const std::string& file, const std::string& parameters) override;
};

}  // namespace tovix::platform
