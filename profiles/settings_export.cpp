#include "profiles/settings_export.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/reg_key.h"
#include "platform/reg_script.h"

namespace tovix::profiles {

using platform::kErrorSuccess;

namespace {

// The limits of the reads the export makes: longer names or data are passed over.
constexpr std::size_t kMaxNameLength = 259;
constexpr std::size_t kMaxDataLength = 65536;

std::string NamePart(const std::string& name, std::uint32_t code_page) {
  return name.empty() ? "@" : "\"" + EscapeRegText(name, code_page) + "\"";
}

// Every byte widened to two, as the registry editor writes the wide form; `terminated`
// adds the string's terminator.
platform::Bytes Widened(const platform::Bytes& data, bool terminated) {
  platform::Bytes wide;
  wide.reserve(data.size() * 2 + 2);
  for (const std::uint8_t byte : data) {
    wide.push_back(byte);
    wide.push_back(0);
  }
  if (terminated) wide.insert(wide.end(), {0, 0});
  return wide;
}

// Whether the import reads `quoted` back as `text` on one line.
bool ReadsBack(const std::string& quoted, const std::string& text, std::uint32_t code_page) {
  if (text.find('\n') != std::string::npos) return false;
  std::size_t pos = 0;
  std::string read;
  return platform::ReadRegQuoted(quoted, pos, code_page, read) && pos == quoted.size() &&
         read == text;
}

// The value's line without its line break; empty for the types the file leaves out.
std::string ValueLine(const platform::RegValue& value, std::uint32_t code_page) {
  std::string line = NamePart(value.name, code_page) + "=";
  const platform::Bytes& data = value.data;
  switch (value.type) {
    case platform::kRegSz: {
      const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
      const std::string text(data.begin(), end);
      const std::string quoted = "\"" + EscapeRegText(text, code_page) + "\"";
      if (ReadsBack(quoted, text, code_page)) return line + quoted;
      // A text the quoted form cannot carry (a line break: an SSID is any 32 bytes) is
      // written as the registry editor writes a string's bytes, widened as hex(7) is.
      line += "hex(1):";
      const platform::Bytes wide = Widened(platform::Bytes(data.begin(), end), true);
      platform::AppendRegHex(line, wide.data(), wide.size());
      return line;
    }
    case platform::kRegDword: {
      std::uint32_t number = 0;
      for (std::size_t i = 0; i < std::min<std::size_t>(data.size(), 4); ++i)
        number |= static_cast<std::uint32_t>(data[i]) << (8 * i);
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08x", number);
      return line + "dword:" + digits;
    }
    case platform::kRegBinary:
      line += "hex:";
      platform::AppendRegHex(line, data.data(), data.size());
      return line;
    case platform::kRegMultiSz: {
      const platform::Bytes wide = Widened(data, false);
      line += "hex(7):";
      platform::AppendRegHex(line, wide.data(), wide.size());
      return line;
    }
    default:
      return {};
  }
}

// Removes the temporary file unless it was published.
class TempFile {
 public:
  explicit TempFile(const std::string& target) : path_(target + ".XXXXXX") {
    fd_ = mkstemp(path_.data());  // mode 0600
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (created_ && !published_) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = write(fd_, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool Publish(const std::string& target) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return false;
    published_ = rename(path_.c_str(), target.c_str()) == 0;
    return published_;
  }

 private:
  std::string path_;
  int fd_;
  bool created_;
  bool published_ = false;
};

}  // namespace

std::string ExportedStorePath(std::string_view instance_key) {
  return std::string(kNetClassKeyPath) + "\\" + std::string(instance_key) +
         "\\CustomParams\\Configurations";
}

void ExportKey(platform::Registry& registry, platform::HKey root, std::string_view root_name,
               const std::string& key_path, std::string& out) {
  platform::HKey raw = platform::kNoKey;
  if (registry.OpenKey(root, key_path, platform::kKeyRead, &raw) != kErrorSuccess) return;
  const platform::RegKey key(registry, raw);
  out += "[";
  out += root_name;
  out += "\\";
  out += key_path;
  out += "]\r\n";
  platform::RegKeyInfo info;
  if (registry.QueryInfoKey(raw, &info) != kErrorSuccess) return;

  const std::uint32_t code_page = registry.CodePage();
  platform::RegValue value;
  for (std::uint32_t i = 0; i < info.values; ++i) {
    if (registry.EnumValue(raw, i, &value) != kErrorSuccess) continue;
    if (value.name.size() > kMaxNameLength || value.data.size() > kMaxDataLength) continue;
    const std::string line = ValueLine(value, code_page);
    if (line.empty()) continue;
    out += line;
    out += "\r\n";
  }
  out += "\r\n";

  std::string name;
  for (std::uint32_t i = 0; i < info.subkeys; ++i) {
    if (registry.EnumKey(raw, i, &name) != kErrorSuccess || name.size() > kMaxNameLength) continue;
    ExportKey(registry, root, root_name, key_path + "\\" + name, out);
  }
}

bool ExportSettings(platform::Registry& registry, const std::string& file,
                    const CurrentAdapterInstances& current_adapter_instances) {
  // Written beside the target and renamed over it: the file never exists with looser
  // rights, a symbolic link in its place is replaced rather than followed, and a failed
  // write leaves the previous file.
  TempFile temp(file);
  if (!temp.ok()) return false;
  std::string text;
  ExportKey(registry, platform::kHkeyCurrentUser, "HKEY_CURRENT_USER",
            std::string(kSettingsKeyPath), text);
  for (const std::string& instance : current_adapter_instances())
    ExportKey(registry, platform::kHkeyLocalMachine, "HKEY_LOCAL_MACHINE",
              ExportedStorePath(instance), text);
  return temp.Write(text) && temp.Publish(file);
}

}  // namespace tovix::profiles
