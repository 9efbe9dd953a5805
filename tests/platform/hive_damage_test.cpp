// A hive damaged on disk (a flipped bit anywhere in the file) is refused when it is opened,
// or reads exactly as it was: a damaged page is never read as data.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/hive_checksums.h"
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
    EXPECT_TRUE(read == original_)
        << "byte " << at << " of " << bytes_.size() << " changed the content unseen";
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

// A hive made before its pages carried checksums gets them at its next open, with its
// content as it was; from then on a changed byte is refused.
TEST_F(HiveDamage, AnOlderHiveGetsItsChecksums) {
  {
    // The same hive as one made before: a file of SQLite's default layout, no room for
    // checksums, with the same tables and content.
    const std::string old = dir_ + "/old.hive";
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(old.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    const std::string attach = "ATTACH '" + hive_ + "' AS src";
    ASSERT_EQ(sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::pair<std::string, std::string>> tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, sql FROM src.sqlite_schema WHERE type='table' AND sql "
                       "NOT LIKE 'CREATE TABLE sqlite_%'",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    sqlite3_finalize(stmt);
    ASSERT_FALSE(tables.empty());
    for (const auto& [name, sql] : tables) {
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
      const std::string copy = "INSERT INTO main." + name + " SELECT * FROM src." + name;
      ASSERT_EQ(sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << copy;
    }
    for (const char* pragma : {"application_id", "user_version"}) {
      sqlite3_prepare_v2(db, (std::string("PRAGMA src.") + pragma).c_str(), -1, &stmt, nullptr);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
      const std::string set = std::string("PRAGMA main.") + pragma + "=" +
                              std::to_string(sqlite3_column_int64(stmt, 0));
      sqlite3_finalize(stmt);
      ASSERT_EQ(sqlite3_exec(db, set.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_exec(db, "DETACH src; PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    fs::rename(old, hive_);
  }
  auto header = [&] {
    std::ifstream in(hive_, std::ios::binary);
    std::string bytes(100, '\0');
    in.read(bytes.data(), 100);
    return static_cast<int>(static_cast<unsigned char>(bytes[20]));
  };
  ASSERT_EQ(header(), 0);
  std::string error;
  {
    // While another program has it open it stays as it is: that one reads its pages in
    // the old layout.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(hive_.c_str(), &other, SQLITE_OPEN_READWRITE, HiveChecksumVfs()),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM vals", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_TRUE(DumpHive(hive_, &error) == original_) << error;
    EXPECT_EQ(header(), 0);
    sqlite3_close(other);
  }
  EXPECT_TRUE(DumpHive(hive_, &error) == original_) << error;
  EXPECT_EQ(header(), kChecksumBytes);
  std::ifstream in(hive_, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  const std::size_t at = bytes.find("Office-7919");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 7] = '8';
  std::ofstream(hive_, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(DumpHive(hive_, &error), "");
  EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovix::platform
