#include "appcore/autostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tovix::app {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The XDG rule: a relative $XDG_CONFIG_HOME is to be ignored.
std::filesystem::path ConfigHome() {
  const std::string config = Env("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config;
  const std::string home = Env("HOME");
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".config";
}

}  // namespace

std::string UserAutostartFile() {
  const std::filesystem::path config = ConfigHome();
  if (config.empty()) return {};
  return (config / "autostart" / (std::string(kDesktopId) + ".desktop")).string();
}

bool SetAutostart(bool on, std::string* error) {
  const std::filesystem::path file = UserAutostartFile();
  if (file.empty()) {
    *error = "neither XDG_CONFIG_HOME nor HOME names a folder";
    return false;
  }
  std::error_code ec;
  if (on) {
    std::filesystem::remove(file, ec);
    if (ec) *error = file.string() + ": " + ec.message();
    return !ec;
  }
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    *error = file.parent_path().string() + ": " + ec.message();
    return false;
  }
  // Name and Exec keep the entry valid on its own; Hidden makes it count as deleted.
  std::ofstream out(file, std::ios::trunc);
  out << "[Desktop Entry]\nType=Application\nName=Wavorin\nExec=tovix --minimized\n"
         "Hidden=true\n";
  out.close();
  if (!out) {
    *error = file.string() + ": cannot be written";
    return false;
  }
  return true;
}

bool AutostartEnabled() {
  std::ifstream in(UserAutostartFile());
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') in_entry = line == "[Desktop Entry]";
    if (in_entry && line == "Hidden=true") return false;
  }
  return true;
}

}  // namespace tovix::app
