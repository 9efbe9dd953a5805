/*
 * Builds the file paths by which server and clients find each other: one folder joined with the
 * socket, lock and event names. An optional instance text from the environment extends the names,
 * so both sides need the same one to meet.
 */
#include "pipe/pipe_names.h"

#include <cstdlib>

namespace tovix::pipe {

namespace {

constexpr std::size_t kMaxInstance = 32;

// An empty text passes and changes nothing. With '/' and '.' excluded, the instance cannot lead a
// path out of the folder.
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

PipeNames PipeNames::FromEnvironment() {
  PipeNames names;
  const char* instance = std::getenv("TOVIX_PIPE_INSTANCE");
  // An unusable instance text leaves the plain names, which a test would notice.
  if (instance) WithInstance(instance, names);
  return names;
}

bool PipeNames::WithInstance(const std::string& instance, PipeNames& names) {
  // Checked before the first append, so either all four names change or none does.
  if (!UsableInstance(instance)) return false;
  names.pipe += instance;
  names.request_event += instance;
  names.reply_event += instance;
  names.run_event += instance;
  return true;
}

std::string PipeNames::Directory() const {
  return directory.empty() ? platform::UserRuntimeDirectory(false) : directory;
}

std::string PipeNames::PrepareDirectory(std::string* error) const {
  if (directory.empty()) return platform::UserRuntimeDirectory(true, error);
  return PreparePrivateDirectory(directory, error) ? directory : std::string();
}

std::string PipeNames::SocketPath() const {
  return InDirectory(pipe);
}

std::string PipeNames::LockPath() const {
  return SocketPath() + ".lock";
}

std::string PipeNames::InDirectory(const std::string& event) const {
  const std::string folder = Directory();
  // An empty folder gives an empty path, not one starting at the root.
  return folder.empty() ? std::string() : folder + "/" + event;
}

}  // namespace tovix::pipe
