/*
 * Locates the simulated handheld's folder and keeps its device names as a set, where adding and
 * opening normalise a name the same way, so spelling variants meet.
 */
#include "handheld/dovra/handheld.h"

#include <cstdlib>
#include <fstream>

namespace tovix::dovra {
namespace {

// The colon stays, so "\\dsk2:" becomes "DSK2:" but "DSK2" remains a different name.
std::string Normalized(std::string_view name) {
  while (name.starts_with('\\')) name.remove_prefix(1);
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string DefaultHandheldFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, as the XDG base directory specification requires.
  if (state && *state == '/') return std::string(state) + "/tovix/handheld";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/state/tovix/handheld";
}

DeviceSet::DeviceSet(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) Add(name);
}

DeviceSet DeviceSet::Load(const std::string& path) {
  DeviceSet devices;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Without a '#', find gives npos and substr keeps the whole line; a blank or comment-only line
    // trims to nothing, which Add drops.
    devices.Add(Trimmed(std::string_view(line).substr(0, line.find('#'))));
  }
  return devices;
}

void DeviceSet::Add(std::string_view name) {
  if (!name.empty()) names_.insert(Normalized(name));
}

bool DeviceSet::Open(std::string_view path) const {
  return names_.contains(Normalized(path));
}

}  // namespace tovix::dovra
