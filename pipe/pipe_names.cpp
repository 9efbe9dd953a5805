#include "pipe/pipe_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tovix::pipe {

namespace {

constexpr std::size_t kMaxInstance = 32;

bool UsableInstance(const std::string& instance) {
  if (instance.size() > kMaxInstance) return false;
  for (const char c : instance) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string DefaultPipeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/tovix";
  return "/tmp/tovix-" + std::to_string(geteuid());
}

PipeNames PipeNames::FromEnvironment() {
  PipeNames names;
  const char* instance = std::getenv("TOVIX_PIPE_INSTANCE");
  // An unusable instance text leaves the plain names, which a test would notice.
  if (instance) WithInstance(instance, names);
  return names;
}

bool PipeNames::WithInstance(const std::string& instance, PipeNames& names) {
  if (!UsableInstance(instance)) return false;
  names.pipe += instance;
  names.request_event += instance;
  names.reply_event += instance;
  names.run_event += instance;
  return true;
}

std::string PipeNames::Directory() const {
  return directory.empty() ? DefaultPipeDirectory() : directory;
}

std::string PipeNames::SocketPath() const {
  return Directory() + "/" + pipe;
}

std::string PipeNames::LockPath() const {
  return SocketPath() + ".lock";
}

std::string PipeNames::InDirectory(const std::string& event) const {
  // FNV-1a of the directory's name: the same for every program that finds the pipe there.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : Directory()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = event + ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
  return name;
}

bool PreparePrivateDirectory(const std::string& directory, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = directory + ": " + why;
    return false;
  };
  if (directory.empty() || directory[0] != '/') return fail("not an absolute path");
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  struct stat st {};
  if (lstat(directory.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail("not a directory");
  if (st.st_uid != geteuid()) return fail("owned by another user");
  if ((st.st_mode & 077) != 0) return fail("open to other users");
  return true;
}

}  // namespace tovix::pipe
