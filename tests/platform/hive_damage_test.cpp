// A hive damaged on disk (a flipped bit anywhere in the file) is refused when it is opened,
// or reads exactly as it was: a damaged page is never read as data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/registry.h"

namespace tovix::platform {
namespace {

namespace fs = std::filesystem;

// Every key and value under `key`, as text.
void Dump(Registry& reg, HKey key, const std::string& path, std::ostringstream& out) {
  for (std::uint32_t i = 0;; ++i) {
    RegValue value;
    if (reg.EnumValue(key, i, &value) != kErrorSuccess) break;
    out << path << " " << value.name << " " << value.type << " "
        << std::string(value.data.begin(), value.data.end()) << "\n";
  }
  for (std::uint32_t i = 0;; ++i) {
    std::string name;
    if (reg.EnumKey(key, i, &name) != kErrorSuccess) break;
    HKey child = kNoKey;
    if (reg.OpenKey(key, name, kKeyRead, &child) != kErrorSuccess) {
      out << path << "\\" << name << " unreadable\n";
      continue;
    }
    Dump(reg, child, path + "\\" + name, out);
    reg.CloseKey(child);
  }
}

// The whole hive as text, or nothing when it cannot be opened (`error` then says why).
std::string DumpHive(const std::string& path, std::string* error) {
  HiveOptions options;
  options.create = false;
  auto reg = Registry::Open(path, options, error);
  if (!reg) return {};
  std::ostringstream out;
  Dump(*reg, kHkeyCurrentUser, "HKCU", out);
  Dump(*reg, kHkeyLocalMachine, "HKLM", out);
  return out.str();
}

class HiveDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tovix-hive-damage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    hive_ = dir_ + "/registry.hive";
    std::string error;
    auto reg = Registry::Open(hive_, {}, &error);
    ASSERT_TRUE(reg) << error;
    // A store's worth of profiles: SSIDs, keys and numbers over several pages.
    for (int p = 0; p < 16; ++p) {
      HKey key = kNoKey;
      const std::string path =
          "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}"
          "\\0001\\CustomParams\\Configurations\\Cfg" +
          std::to_string(p);
      ASSERT_EQ(reg->CreateKey(kHkeyLocalMachine, path, kKeyAllAccess, &key), kErrorSuccess);
      reg->SetString(key, "ConfigurationName", "Profile" + std::to_string(p));
      reg->SetString(key, "NetworkName", "Office-" + std::to_string(p * 7919));
      reg->SetBinary(key, "SharedKey1", Bytes(13, static_cast<std::uint8_t>(p)));
      for (int v = 0; v < 20; ++v) reg->SetDword(key, "Param" + std::to_string(v), p * v);
      reg->CloseKey(key);
    }
    reg.reset();
    ASSERT_FALSE(fs::exists(hive_ + "-wal") && fs::file_size(hive_ + "-wal") > 0)
        << "the log is in the file once the last connection closed";
    original_ = DumpHive(hive_, &error);
    ASSERT_FALSE(original_.empty()) << error;
    std::ifstream in(hive_, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string dir_, hive_, original_, bytes_;
};

TEST_F(HiveDamage, AFlippedBitIsRefusedOrChangesNothing) {
  const std::string copy = dir_ + "/copy.hive";
  int refused = 0, flips = 0;
  // Every 37th byte: headers, cells, free space and the checksums themselves of every page.
  for (std::size_t at = 0; at < bytes_.size(); at += 37, ++flips) {
    std::string damaged = bytes_;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    fs::remove(copy + "-wal");
    fs::remove(copy + "-shm");
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << damaged;
    std::string error;
    const std::string read = DumpHive(copy, &error);
    if (read.empty()) {
      ++refused;
      EXPECT_FALSE(error.empty()) << at;
      continue;
    }
    EXPECT_EQ(read, original_) << "byte " << at << " of " << bytes_.size()
                               << " changed the content unseen";
  }
  EXPECT_GT(refused, flips / 2) << "most bytes of a full hive are in pages in use";
}

TEST_F(HiveDamage, TheDamageIsNamed) {
  // A value's text in the middle of the file.
  const std::size_t at = bytes_.find("Office-7919");
  ASSERT_NE(at, std::string::npos);
  std::string damaged = bytes_;
  damaged[at + 7] = '8';
  std::ofstream(hive_, std::ios::binary | std::ios::trunc) << damaged;
  std::string error;
  EXPECT_EQ(DumpHive(hive_, &error), "");
  EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
  EXPECT_NE(error.find(hive_), std::string::npos) << error;
}

}  // namespace
}  // namespace tovix::platform
