/*
 * Runs the installer as a child process and turns its end into an exit status. Launch reads the
 * folder, builds the arguments, spawns the child and blocks until it has ended, each step needing
 * the one before. The helpers return an errno value or throw, and Launch turns either into a
 * message and a code.
 */
#include "launcher/launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

extern char** environ;

namespace tovix::launcher {
namespace {

// Starts the installer with our environment and current folder. Nothing of ours is
// inherited beyond the standard streams. Returns 0 or an errno value.
int Spawn(std::vector<std::string>& args, pid_t* pid) {
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (error == 0) error = posix_spawn(pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Waits without time limit; the status of a killed installer reads as a shell shows it.
int WaitForExit(pid_t pid) {
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
  }
  if (ended == -1) throw std::system_error(errno, std::generic_category(), "waitpid");
  // Exit code 3 gives 3; death by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::vector<std::string> InstallerArguments(std::string_view folder) {
  std::string response("-f1");
  response.append(folder).append("/setup.iss");
  return {kInstaller, "-s", std::move(response)};
}

int Launch(const Report& report) {
  try {
    char folder[kFolderBufferSize];
    if (getcwd(folder, sizeof folder) == nullptr) {
      report(kMsgCurrentDirectory);
      return kExitLauncherFailed;
    }
    std::vector<std::string> args;
    // Caught apart from the outer handler so that running out of memory here gets its own message.
    try {
      args = InstallerArguments(folder);
    } catch (const std::bad_alloc&) {
      report(kMsgMemory);
      return kExitLauncherFailed;
    }
    pid_t pid = 0;
    if (const int error = Spawn(args, &pid); error != 0) {
      report(kMsgNotExist);
      return error == ENOENT ? kExitNotFound : kExitCannotExecute;
    }
    return WaitForExit(pid);
  } catch (...) {
    report(kMsgUnknown);
    return kExitLauncherFailed;
  }
}

bool HasDisplay(const char* qpa_platform, const char* display, const char* wayland_display) {
  const std::string_view platform = qpa_platform ? qpa_platform : "";
  // Tested before the display variables, because a set DISPLAY does not make these platforms
  // visible; the prefix match also covers a name followed by options.
  if (platform.starts_with("offscreen") || platform.starts_with("minimal")) return false;
  return (display && *display) || (wayland_display && *wayland_display);
}

}  // namespace tovix::launcher
