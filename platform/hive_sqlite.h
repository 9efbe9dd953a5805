// The registry hive's SQLite file, shared by its two halves: opening and checking the file
// (hive_file.cpp) and the registry calls over it (registry_sqlite.cpp).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.h"

namespace tovix::platform::hive {

constexpr int kApplicationId = 0x54567248;  // "TVrH": marks our hive files
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;
constexpr std::uint32_t kDefaultCodePage = 1252;

constexpr const char* kSchemaSql = R"sql(
CREATE TABLE hive(code_page INTEGER NOT NULL);
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  UNIQUE(parent, fold));
CREATE TABLE vals(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  fold BLOB NOT NULL,
  name BLOB NOT NULL,
  seq INTEGER NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)) WITHOUT ROWID;
INSERT INTO keys(id, parent, name, fold) VALUES
  (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),
  (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),
  (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB));
)sql";

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

// The registry over a checked hive; `wal`: a file in write-ahead-log mode, whose commits
// the cache can follow.
std::unique_ptr<Registry> MakeSqliteRegistry(DbPtr db, std::string path, bool administrator,
                                             std::uint32_t code_page, bool memory, bool wal);

}  // namespace tovix::platform::hive
