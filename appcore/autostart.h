// Starting at login: the package puts an XDG autostart entry in the system's autostart
// folder; a user switches it off with an entry of the same name in their own folder that
// says Hidden=true, which every XDG desktop honours over the system's.
#pragma once

#include <string>

namespace tovix::app {

// The desktop entries' file name, the program's desktop id.
inline constexpr const char* kDesktopId = "org.tovix.tovix";

// The user's own autostart entry: $XDG_CONFIG_HOME/autostart/<id>.desktop, else
// ~/.config/autostart/<id>.desktop; empty when neither variable gives a folder.
std::string UserAutostartFile();

// Off writes the user's entry with Hidden=true; on removes it, so the system's entry
// applies again. False with `error` set when the file cannot be written or removed.
bool SetAutostart(bool on, std::string* error);

// False only when the user's entry hides the system's.
bool AutostartEnabled();

}  // namespace tovix::app
