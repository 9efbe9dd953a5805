/*
 * Finds or makes a folder that only the effective user may enter. UserRuntimeDirectory picks the
 * place and leaves the /tmp case to SharedRuntimeDirectory, which tries a plain name first and
 * then a suffixed one found by scanning. IsPrivateDirectory is the test behind both, though
 * without `create` a path may be returned that does not exist yet.
 */
#include "platform/runtime_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tovix::platform {

namespace {

bool Fail(std::string* error, const std::string& directory, const std::string& why) {
  if (error) *error = directory + ": " + why;
  return false;
}

// The private folders "<base>/<prefix>XXXXXX" of this user, the first in name order: two
// programs that made one each at the same moment agree on the same.
std::string FirstPrivate(const std::string& base, const std::string& prefix) {
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // mkdtemp puts six characters in place of the X's: for user 1000 the prefix "tovix-1000." has
    // 11, so only names of exactly 17 can match.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if ((best.empty() || name < best) && IsPrivateDirectory(base + "/" + name)) best = name;
  }
  closedir(dir);
  return best.empty() ? std::string() : base + "/" + best;
}

}  // namespace

bool IsPrivateDirectory(const std::string& directory, std::string* error) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the next test even when its target
  // would pass.
  if (lstat(directory.c_str(), &st) != 0) return Fail(error, directory, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(error, directory, "not a directory");
  if (st.st_uid != geteuid()) return Fail(error, directory, "owned by another user");
  if ((st.st_mode & 077) != 0) return Fail(error, directory, "open to other users");
  return true;
}

bool PreparePrivateDirectory(const std::string& directory, std::string* error) {
  if (directory.empty() || directory[0] != '/')
    return Fail(error, directory, "not an absolute path");
  // EEXIST is no failure yet: whoever made the folder, the check below decides.
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    return Fail(error, directory, std::strerror(errno));
  return IsPrivateDirectory(directory, error);
}

std::string SharedRuntimeDirectory(const std::string& base, bool create, std::string* error) {
  const std::string plain = base + "/tovix-" + std::to_string(geteuid());
  std::string why;
  if (create ? PreparePrivateDirectory(plain, &why) : IsPrivateDirectory(plain, &why)) return plain;
  struct stat st {};
  // A plain name that exists but failed the check is not missing, and must not be returned.
  const bool missing = lstat(plain.c_str(), &st) != 0 && errno == ENOENT;
  const std::string prefix = plain.substr(base.size() + 1) + ".";
  if (std::string found = FirstPrivate(base, prefix); !found.empty()) return found;
  // Nothing made yet: where a server will be, should it start.
  if (!create && missing) return plain;
  if (!create) {
    if (error) *error = why;
    return {};
  }
  std::string pattern = base + "/" + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    Fail(error, pattern, std::strerror(errno));
    return {};
  }
  // Scans again instead of returning the folder just made: with ".aaaaaa" from another program and
  // ".bbbbbb" from here, the answer is ".aaaaaa".
  return FirstPrivate(base, prefix);
}

std::string UserRuntimeDirectory(bool create, std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return SharedRuntimeDirectory("/tmp", create, error);
  const std::string directory = std::string(runtime) + "/tovix";
  if (!create) return directory;
  return PreparePrivateDirectory(directory, error) ? directory : std::string();
}

}  // namespace tovix::platform
