// The user's private runtime folder, where the program's locks, the control pipe and its
// events live: "$XDG_RUNTIME_DIR/tovix" when that variable names an absolute path, else a
// folder in /tmp. Every user may create in /tmp, so the name "/tmp/tovix-<uid>" may have
// been taken first by someone else: a folder that is not a real directory of this user
// that nobody else may enter is never used, and a private one with a name nobody can guess
// ("/tmp/tovix-<uid>.XXXXXX", made as mkdtemp makes it) takes its place; every program of
// the user looks for it the same way.
#pragma once

#include <string>

namespace tovix::platform {

// "" when there is none (and, with `create`, none could be made); `error` says why.
// Without `create` the folder may not exist yet: nothing is made.
std::string UserRuntimeDirectory(bool create, std::string* error = nullptr);

// The /tmp part of the above, under `base` (a folder like /tmp that anyone may write to).
std::string SharedRuntimeDirectory(const std::string& base, bool create,
                                   std::string* error = nullptr);

// Makes the directory (mode 0700) when missing and checks that it is a directory of this
// user's that nobody else may enter (not a symbolic link, owner the effective user, no
// group or other rights). On failure `error` says why.
bool PreparePrivateDirectory(const std::string& directory, std::string* error);
// The same check without making anything.
bool IsPrivateDirectory(const std::string& directory, std::string* error = nullptr);

}  // namespace tovix::platform
