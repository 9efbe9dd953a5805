// Opening the registry hive's file: checking that it is one of our hives (making it in a
// new, empty file, its owner's alone), its layout version and code page, its pages'
// checksums, and that SQLite finds it whole.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/hive_checksums.h"
#include "platform/hive_sqlite.h"
#include "platform/registry.h"
#include "platform/utf8_text.h"

namespace tovix::platform {
namespace {

using namespace hive;

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// Reads one integer answer (a pragma or a count); false with `rc` set on failure.
bool ReadInt(sqlite3* db, const char* sql, sqlite3_int64* value, int* rc) {
  sqlite3_stmt* stmt = nullptr;
  *rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (*rc == SQLITE_OK) {
    *rc = sqlite3_step(stmt);
    if (*rc == SQLITE_ROW) {
      *value = sqlite3_column_int64(stmt, 0);
      *rc = SQLITE_OK;
    } else if (*rc == SQLITE_DONE) {
      *rc = SQLITE_CORRUPT;  // a table that must have a row has none
    }
  }
  sqlite3_finalize(stmt);
  return *rc == SQLITE_OK;
}

// Hives made before values were read a key at a time carry an index by creation order,
// which now only costs every write: it goes when the hive can be written (a hive keeps
// working with or without it).
void DropRetiredIndex(sqlite3* db) {
  sqlite3_int64 present = 0;
  int rc = SQLITE_OK;
  if (ReadInt(db, "SELECT count(*) FROM sqlite_schema WHERE type='index' AND name='vals_by_seq'",
              &present, &rc) &&
      present != 0) {
    sqlite3_exec(db, "DROP INDEX IF EXISTS vals_by_seq", nullptr, nullptr, nullptr);
  }
}

// The journal mode `pragma` (which may set it) leaves the hive in.
std::string JournalMode(sqlite3* db, const char* pragma) {
  sqlite3_stmt* stmt = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (text != nullptr) mode = text;
  }
  sqlite3_finalize(stmt);
  return mode;
}

// A hive made before its pages carried checksums gets them: its pages are rewritten with
// room for them (VACUUM). Only while no other program has it open (it could not leave
// write-ahead logging otherwise), since they would go on with the pages' old layout; else
// at a later start. The caller returns it to write-ahead logging.
void AddChecksums(sqlite3* db) {
  int reserve = -1;  // asks
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) != SQLITE_OK ||
      reserve == kChecksumBytes || sqlite3_db_readonly(db, "main") != 0)
    return;
  sqlite3_busy_timeout(db, 0);
  if (JournalMode(db, "PRAGMA journal_mode=DELETE") == "delete") {
    reserve = kChecksumBytes;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

bool InWalMode(sqlite3* db) {
  return JournalMode(db, "PRAGMA journal_mode") == "wal";
}

std::string Fault(sqlite3* db, const std::string& path, int rc) {
  if (rc == SQLITE_IOERR_DATA)
    return "The registry hive " + Quoted(path) + " is damaged: a page does not match its checksum.";
  switch (rc & 0xFF) {
    case SQLITE_NOTADB:
      return Quoted(path) + " is not a registry hive: the file is not an SQLite database.";
    case SQLITE_CORRUPT:
      return "The registry hive " + Quoted(path) + " is damaged: " + sqlite3_errmsg(db) + ".";
    default:
      return "The registry hive " + Quoted(path) + " cannot be opened: " + sqlite3_errmsg(db) + ".";
  }
}

// Creates the schema in an empty database. Another process may be doing the same: the
// write lock decides, and the loser finds the hive already made.
bool CreateSchema(sqlite3* db, std::uint32_t code_page, int* rc) {
  *rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (*rc != SQLITE_OK) return false;
  sqlite3_int64 app = 0;
  if (ReadInt(db, "PRAGMA application_id", &app, rc) && app == 0) {
    const std::string sql = std::string(kSchemaSql) + "INSERT INTO hive(code_page) VALUES(" +
                            std::to_string(code_page) +
                            "); PRAGMA application_id=" + std::to_string(kApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    *rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  if (*rc == SQLITE_OK) *rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (*rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return *rc == SQLITE_OK;
}

// Checks that `db` is one of our hives (making it in a new, empty file) and gives its
// code page; on failure the message says what is wrong with which file.
std::string CheckHive(sqlite3* db, const std::string& path, bool memory, bool create,
                      std::uint32_t* code_page) {
  sqlite3_int64 app = 0;
  sqlite3_int64 objects = 0;
  int rc = SQLITE_OK;
  if (!ReadInt(db, "PRAGMA application_id", &app, &rc) ||
      !ReadInt(db, "SELECT count(*) FROM sqlite_schema", &objects, &rc)) {
    return Fault(db, path, rc);
  }
  if (app == 0 && objects == 0) {
    if (!create && !memory) return Quoted(path) + " is not a registry hive: it is empty.";
    if (!memory) {
      // A new file: every page with room for its checksum, and write-ahead logging, before
      // anything is written, so that no reader ever sees it otherwise.
      int reserve = kChecksumBytes;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
      sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    if (!CreateSchema(db, *code_page != 0 ? *code_page : kDefaultCodePage, &rc)) {
      return Fault(db, path, rc);
    }
    if (!ReadInt(db, "PRAGMA application_id", &app, &rc)) return Fault(db, path, rc);
  }
  if (app != kApplicationId) {
    return Quoted(path) +
           " is not a registry hive: it is an SQLite database of another "
           "application.";
  }
  sqlite3_int64 version = 0;
  if (!ReadInt(db, "PRAGMA user_version", &version, &rc)) return Fault(db, path, rc);
  if (version != kSchemaVersion) {
    return "The registry hive " + Quoted(path) + " has layout version " + std::to_string(version) +
           ", which this program does not know (it knows " + std::to_string(kSchemaVersion) + ").";
  }
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    std::string verdict = text != nullptr ? text : "";
    std::replace(verdict.begin(), verdict.end(), '\n', ' ');
    sqlite3_finalize(stmt);
    if (verdict != "ok") {
      return "The registry hive " + Quoted(path) + " is damaged: " + verdict + ".";
    }
  } else {
    sqlite3_finalize(stmt);
    return Fault(db, path, rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
  }
  sqlite3_int64 stored = 0;
  if (!ReadInt(db, "SELECT code_page FROM hive", &stored, &rc)) return Fault(db, path, rc);
  // The host's hives were of code page 1252 before the host became a UTF-8 machine: its
  // names were ASCII or are kept as the bytes they were, so the hive is taken over.
  if (*code_page == kCodePageUtf8 && stored == 1252) {
    if (sqlite3_exec(db, ("UPDATE hive SET code_page=" + std::to_string(kCodePageUtf8)).c_str(),
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      return Fault(db, path, sqlite3_errcode(db));
    stored = kCodePageUtf8;
  }
  if (*code_page != 0 && *code_page != stored) {
    return "The registry hive " + Quoted(path) + " keeps names in code page " +
           std::to_string(stored) + ", not " + std::to_string(*code_page) + ".";
  }
  *code_page = static_cast<std::uint32_t>(stored);
  return {};
}

// A hive holds stored keys and the key that scrambles them: its files are its owner's
// alone. A new file is made so before SQLite writes to it (its log and index take the
// file's mode); an older one, and its log and index, lose any group and other rights.
void KeepPrivate(const std::string& path, bool create) {
  if (create) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) close(fd);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0)
      chmod(file.c_str(), st.st_mode & 0700);
  }
}

}  // namespace

std::unique_ptr<Registry> Registry::Open(const std::string& path, const HiveOptions& options,
                                         std::string* error) {
  auto fail = [error](std::string message) -> std::unique_ptr<Registry> {
    if (error != nullptr) *error = std::move(message);
    return nullptr;
  };
  const bool memory = path == ":memory:";
  struct stat st {};
  if (!memory && !options.create && stat(path.c_str(), &st) != 0) {
    return fail("The registry hive " + Quoted(path) + " does not exist.");
  }
  // SQLite counts every allocation under a global mutex for statistics nothing here reads
  // (a tenth of a store's save); it can be turned off only before its first use.
  static const bool kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)kNoMemoryStatistics;
  if (!memory) KeepPrivate(path, options.create);
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (options.create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, memory ? nullptr : HiveChecksumVfs());
  DbPtr db(raw);
  if (rc != SQLITE_OK) return fail(Fault(db.get(), path, rc));
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_exec(db.get(), "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  // The undo records of a call inside a group (a savepoint) stay in memory: written to a
  // temporary file they cost a system call a page.
  sqlite3_exec(db.get(), "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);

  std::uint32_t code_page = options.code_page;
  if (std::string fault = CheckHive(db.get(), path, memory, options.create, &code_page);
      !fault.empty()) {
    return fail(std::move(fault));
  }
  if (!memory) {
    AddChecksums(db.get());
    // No-ops on a hive that is already so; a read-only file stays as it is.
    sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  }
  if (!memory) DropRetiredIndex(db.get());
  const bool wal = !memory && InWalMode(db.get());
  return hive::MakeSqliteRegistry(std::move(db), path, options.administrator, code_page, memory,
                                  wal);
}

}  // namespace tovix::platform
