// pallow's one job: start the card's installer `setup` from the current folder in silent
// mode, with the response file beside it, and wait until the installer has ended.
//
// Qt-free so that it builds and is tested without a display; the program adds the message
// boxes on top.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::launcher {

// The launcher's messages, worded as the program has them.
inline constexpr std::string_view kMsgCurrentDirectory =
    "Fatal Error: Get current directory failed";
inline constexpr std::string_view kMsgNotExist = "Fatal Error: not exist setup.exe";
inline constexpr std::string_view kMsgMemory = "Fatal Error: memory exception";
inline constexpr std::string_view kMsgUnknown = "Fatal Error: unknown exception";

// Exit statuses. The installer's own status is passed on (128 + signal when it was killed);
// the launcher's failures use the codes that `env` and the shells use, so that no failure
// ends with 0.
inline constexpr int kExitLauncherFailed = 125;  // before the installer could be started
inline constexpr int kExitCannotExecute = 126;   // `setup` is there but cannot be run
inline constexpr int kExitNotFound = 127;        // no `setup` in the folder

// The current directory is read into a buffer of this many bytes, terminating zero included:
// a longer path is a failure, as it was for the program on its original system.
inline constexpr std::size_t kFolderBufferSize = 256;

inline constexpr const char* kInstaller = "./setup";

// The installer's argument vector for `folder`: "./setup", "-s", "-f1<folder>/setup.iss".
// The path stays one argument whatever it holds; no shell ever reads it.
std::vector<std::string> InstallerArguments(std::string_view folder);

using Report = std::function<void(std::string_view message)>;

// Runs the whole sequence in the process's current directory. A failure is reported once
// through `report`. Returns the exit status for the launcher: the installer's, or one of the
// kExit codes above.
int Launch(const Report& report);

// Whether a message box can be shown, from the environment the program was started with
// (null for an unset variable). Qt's offscreen and minimal platforms show nothing, so a box
// there would wait for a click that can never come.
bool HasDisplay(const char* qpa_platform, const char* display, const char* wayland_display);

}  // namespace tovix::launcher
