/*
 * Chooses the user's state folder from the environment and creates folders level by level for
 * their owner alone. An existing target is tightened afterwards, and so is the state folder when
 * the target lies inside it.
 */
#include "platform/state_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tovix::platform {

namespace fs = std::filesystem;

namespace {

// A folder of someone else's is not ours to change; chmod then fails, which is fine.
void Mend(const fs::path& folder) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link is left alone here.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  if ((st.st_mode & 077) != 0) chmod(folder.c_str(), st.st_mode & 0700);
}

}  // namespace

std::string StateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return std::string(state) + "/tovix";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/state/tovix";
}

bool MakePrivateFolder(const std::string& path, std::string* error) {
  const fs::path folder = fs::path(path).lexically_normal();
  fs::path at;
  for (const fs::path& part : folder) {
    at /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    // EEXIST is also the answer for a plain file, so the stat after the loop checks that the
    // result is a folder.
    if (mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot create " + at.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "cannot create " + path + ": not a folder";
    return false;
  }
  Mend(folder);
  const fs::path state = fs::path(StateFolder()).lexically_normal();
  // Compares whole path components: /a/tovix/x lies inside /a/tovix, but /a/tovix2 does not.
  const auto [end, rest] = std::mismatch(state.begin(), state.end(), folder.begin(), folder.end());
  if (end == state.end()) Mend(state);
  return true;
}

}  // namespace tovix::platform
