/*
 * Runs programs with posix_spawnp and maps its error numbers to WinError codes. Start leaves the
 * child to be collected by Wait with the id it hands out. ShellOpen builds on Start, maps the
 * WinError once more to a ShellExecute result, and collects the child itself on a detached thread,
 * because its caller never sees the id.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/processes.h"

extern char** environ;

namespace tovix::platform {

namespace {

// The argv entries point into `program` and `args`, so both must outlive the call. The result is
// the error number itself, 0 on success; errno is not consulted.
int Spawn(const std::string& program, const std::vector<std::string>& args, pid_t* pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return posix_spawnp(pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
}

WinError FromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
    case ENOTDIR:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case ENOEXEC:
      return kErrorBadFormat;
    default:
      return kErrorGenFailure;
  }
}

}  // namespace

WinError PosixProcesses::Start(const std::string& program, const std::vector<std::string>& args,
                               ProcessId* id) {
  if (program.empty()) return kErrorFileNotFound;
  pid_t pid = 0;
  const WinError result = FromErrno(Spawn(program, args, &pid));
  if (result == kErrorSuccess) *id = pid;
  return result;
}

// An exit with code 3 gives 3; an end by SIGKILL gives 128 + 9 = 137.
WinError PosixProcesses::Wait(ProcessId id, int* exit_code) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(static_cast<pid_t>(id), &status, 0);
  } while (done < 0 && errno == EINTR);
  // Reached when the id is no child of this process or was already collected, so a second Wait for
  // one id fails, with `exit_code` untouched.
  if (done < 0) return kErrorInvalidHandle;
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return kErrorSuccess;
}

std::intptr_t PosixProcesses::ShellOpen(const std::string& file, const std::string& parameters) {
  std::vector<std::string> args;
  if (!parameters.empty()) args.push_back(parameters);
  ProcessId id = 0;
  switch (Start(file, args, &id)) {
    case kErrorSuccess:
      break;
    case kErrorFileNotFound:
      return kSeErrFileNotFound;
    case kErrorAccessDenied:
      return kSeErrAccessDenied;
    case kErrorNotEnoughMemory:
      return kSeErrOutOfMemory;
    // Includes kErrorBadFormat, from a file that cannot be executed.
    default:
      return kSeErrNoAssociation;
  }
  // Nobody waits for a browser; reap it so that it leaves no zombie behind.
  std::thread([id] {
    int status = 0;
    while (waitpid(static_cast<pid_t>(id), &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return kShellExecuteOk;
}

}  // namespace tovix::platform
