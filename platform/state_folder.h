// The folders the programs keep their state in. They hold registry hives with stored keys
// and the key that scrambles them, so they belong to their user alone.
#pragma once

#include <string>

namespace tovix::platform {

// $XDG_STATE_HOME/tovix (an absolute XDG_STATE_HOME only), else ~/.local/state/tovix.
std::string StateFolder();

// Makes `path` a folder only its owner can enter: missing levels are created with mode
// 0700, and an existing `path` of ours loses any group and other rights, as does
// StateFolder() when `path` lies inside it. False with `error` when it cannot be created.
bool MakePrivateFolder(const std::string& path, std::string* error);

}  // namespace tovix::platform
