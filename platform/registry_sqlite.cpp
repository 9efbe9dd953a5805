// The registry hive as an SQLite database file.
//
// Keys are rows of `keys` (id, parent, name as created, folded name); values are rows of
// `vals` keyed by (key, folded name) with a creation sequence number for their order.
// Names are stored and compared as BLOBs: they are ANSI bytes, never UTF-8 text.
// Deleting a key cascades through the foreign keys to its subkeys and values, and a
// write through the handle of a deleted key trips the foreign key (kErrorKeyDeleted).
//
// Locking rule: every public call takes `mutex_` for its whole length; nothing inside
// calls back into a public function. The connection's transaction state (`depth_`,
// `aborted_`) is shared by all threads of the object.

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace tovix::platform {
namespace {

constexpr int kApplicationId = 0x54567248;  // "TVrH": marks our hive files
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;
constexpr std::uint32_t kDefaultCodePage = 1252;
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// Rights that write: set value, create subkey, create link, DELETE, WRITE_DAC, WRITE_OWNER.
constexpr RegAccess kWriteRights =
    kKeySetValue | kKeyCreateSubKey | 0x0020u | 0x00010000u | 0x00040000u | 0x00080000u;

// Row ids of the predefined roots.
constexpr sqlite3_int64 kClassesRootId = 1;
constexpr sqlite3_int64 kCurrentUserId = 2;
constexpr sqlite3_int64 kLocalMachineId = 3;
constexpr sqlite3_int64 kDeadKeyId = 0;  // no row has it: a handle whose key vanished
constexpr HKey kFirstHandle = 0x100;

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
CREATE INDEX vals_by_seq ON vals(key, seq);
INSERT INTO keys(id, parent, name, fold) VALUES
  (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),
  (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),
  (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB));
)sql";

enum Sql : std::size_t {
  kWalk,
  kInsertKey,
  kKeyExists,
  kHasChildren,
  kQueryValue,
  kSetValue,
  kDeleteValue,
  kEnumKey,
  kEnumValue,
  kInfoKey,
  kDeleteKey,
  kDeleteLeafKey,
  kDeleteChildren,
  kDeleteValues,
  kBegin,
  kCommit,
  kRollback,
  kSavepointNest,
  kReleaseNest,
  kRollbackNest,
  kSavepointOp,
  kReleaseOp,
  kRollbackOp,
  kSqlCount
};

constexpr std::array<const char*, kSqlCount> kSqlText = {
    // Down a path of zero-ended folded names: how many were found, and the last key
    // (NULLs when the starting key is gone).
    "WITH RECURSIVE walk(depth, id, rest) AS ("
    " SELECT 0, id, ?2 FROM keys WHERE id=?1"
    " UNION ALL"
    " SELECT depth + 1, k.id, substr(rest, instr(rest, x'00') + 1) FROM walk"
    " JOIN keys k ON k.parent=walk.id AND k.fold=substr(rest, 1, instr(rest, x'00') - 1)"
    " WHERE instr(rest, x'00') > 0)"
    " SELECT max(depth), id FROM walk",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id=?1",
    "SELECT EXISTS(SELECT 1 FROM keys WHERE parent=?1)",
    // No row: the key is gone; a row of NULLs: the value is missing.
    "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key=k.id AND v.fold=?2 "
    "WHERE k.id=?1",
    // A new value goes last; rewriting one keeps its place and its name's case.
    "INSERT INTO vals(key, fold, name, seq, type, data) VALUES(?1, ?2, ?3, "
    "(SELECT ifnull(max(seq), 0) + 1 FROM vals WHERE key=?1), ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND fold=?2",
    // Windows order: upper-cased bytes, which is what `fold` holds.
    "SELECT (SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2) "
    "FROM keys WHERE id=?1",
    "SELECT v.name, v.type, v.data FROM keys k LEFT JOIN "
    "(SELECT name, type, data FROM vals WHERE key=?1 ORDER BY seq LIMIT 1 OFFSET ?2) v "
    "WHERE k.id=?1",
    "SELECT (SELECT count(*) FROM keys WHERE parent=?1), "
    "(SELECT ifnull(max(length(name)), 0) FROM keys WHERE parent=?1), "
    "(SELECT count(*) FROM vals WHERE key=?1), "
    "(SELECT ifnull(max(length(name)), 0) FROM vals WHERE key=?1), "
    "(SELECT ifnull(max(length(data)), 0) FROM vals WHERE key=?1) "
    "FROM keys WHERE id=?1",
    "DELETE FROM keys WHERE id=?1",
    "DELETE FROM keys WHERE id=?1 AND NOT EXISTS(SELECT 1 FROM keys WHERE parent=?1)",
    "DELETE FROM keys WHERE parent=?1",
    "DELETE FROM vals WHERE key=?1",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT nest",
    "RELEASE nest",
    "ROLLBACK TO nest",
    "SAVEPOINT op",
    "RELEASE op",
    "ROLLBACK TO op",
};

WinError FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kErrorSuccess;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kErrorAccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kErrorTimeout;
    case SQLITE_NOMEM:
      return kErrorNotEnoughMemory;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kErrorBadDbFile;
    case SQLITE_FULL:
    case SQLITE_TOOBIG:
      return kErrorNoSystemResources;
    case SQLITE_CONSTRAINT:
      return rc == SQLITE_CONSTRAINT_FOREIGNKEY ? kErrorKeyDeleted : kErrorGenFailure;
    default:
      return kErrorGenFailure;
  }
}

// Case folding of names: ASCII letters only, as bytes of the hive's code page. In code
// page 932 the second byte of a double-byte character may look like an ASCII letter and
// must stay as it is, or two different characters would name the same key.
std::string Fold(std::string_view name, std::uint32_t code_page) {
  std::string folded(name);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(folded[i]);
    if (IsDbcsLeadByte(code_page, c)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      folded[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return folded;
}

// The non-empty components of a backslash path (a doubled or trailing backslash adds
// none). In code page 932 a backslash byte after a lead byte is the second half of a
// character, not a separator.
WinError SplitPath(std::string_view path, std::uint32_t code_page,
                   std::vector<std::string_view>* parts) {
  if (path.find('\0') != std::string_view::npos) return kErrorInvalidParameter;  // C strings
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size()) {
      const auto c = static_cast<unsigned char>(path[i]);
      if (IsDbcsLeadByte(code_page, c) && i + 1 < path.size()) {
        ++i;
        continue;
      }
      if (c != '\\') continue;
    }
    if (i - start > kMaxKeyNameLength) return kErrorInvalidParameter;
    if (i > start) parts->push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return kErrorSuccess;
}

// One use of a cached statement: binds, steps, and resets it when done.
// A statement that could not be prepared binds nothing and steps to its error.
class Query {
 public:
  Query(sqlite3_stmt* stmt, int prepare_rc) : stmt_(stmt), prepare_rc_(prepare_rc) {}
  ~Query() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int index, sqlite3_int64 value) {
    if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // Blobs, never NULL: an empty name or value is a zero-length blob. Copied, so that a
  // temporary may be bound.
  Query& Bind(int index, const void* data, std::size_t size) {
    static const char kEmpty = 0;
    if (stmt_ != nullptr) {
      sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
    }
    return *this;
  }
  Query& Bind(int index, std::string_view bytes) { return Bind(index, bytes.data(), bytes.size()); }

  int Step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : prepare_rc_; }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  sqlite3_int64 Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view Blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return size > 0 ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
  }

 private:
  sqlite3_stmt* stmt_;
  int prepare_rc_;
};

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

class SqliteRegistry final : public Registry {
 public:
  SqliteRegistry(DbPtr db, std::string path, bool administrator, std::uint32_t code_page)
      : db_(std::move(db)),
        path_(std::move(path)),
        administrator_(administrator),
        code_page_(code_page) {}

  ~SqliteRegistry() override {
    if (depth_ > 0) Exec(kRollback);
    for (sqlite3_stmt* stmt : stmts_) sqlite3_finalize(stmt);
  }

  WinError OpenKey(HKey parent, std::string_view subkey, RegAccess access, HKey* result) override {
    if (result == nullptr) return kErrorInvalidParameter;
    std::lock_guard lock(mutex_);
    Handle from;
    if (!FindHandle(parent, &from)) return kErrorInvalidHandle;
    std::vector<std::string_view> parts;
    sqlite3_int64 id = 0;
    WinError e = SplitPath(subkey, code_page_, &parts);
    if (e == kErrorSuccess) e = Walk(from.id, parts, &id, nullptr);
    if (e != kErrorSuccess) return e;
    if (from.machine && !administrator_ && (access & kWriteRights) != 0) return kErrorAccessDenied;
    *result = AddHandle({id, access, from.machine});
    return kErrorSuccess;
  }

  WinError CreateKey(HKey parent, std::string_view subkey, RegAccess access, HKey* result,
                     bool* created) override {
    if (result == nullptr) return kErrorInvalidParameter;
    std::lock_guard lock(mutex_);
    Handle from;
    if (WinError e = FindWritable(parent, &from); e != kErrorSuccess) return e;
    std::vector<std::string_view> parts;
    sqlite3_int64 id = 0;
    bool made = false;
    WinError e = SplitPath(subkey, code_page_, &parts);
    if (e == kErrorSuccess) e = Walk(from.id, parts, &id, nullptr);
    if (e == kErrorFileNotFound) {
      // Walk again inside the write lock: another process may have made part of the path.
      WriteScope scope(*this);
      e = scope.Begin();
      if (e == kErrorSuccess) e = Walk(from.id, parts, &id, &made);
      if (e == kErrorSuccess) e = scope.Commit();
    }
    if (e != kErrorSuccess) return e;
    *result = AddHandle({id, access, from.machine});
    if (created != nullptr) *created = made;
    return kErrorSuccess;
  }

  WinError CloseKey(HKey key) override {
    if (IsRoot(key)) return kErrorSuccess;
    std::lock_guard lock(mutex_);
    return handles_.erase(key) != 0 ? kErrorSuccess : kErrorInvalidHandle;
  }

  WinError QueryValue(HKey key, std::string_view name, RegType* type, std::uint8_t* data,
                      std::uint32_t* size) override {
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    std::lock_guard lock(mutex_);
    return ReadValue(key, name, [&](RegType found, std::string_view bytes) {
      const auto needed = static_cast<std::uint32_t>(bytes.size());
      WinError e = kErrorSuccess;
      if (data != nullptr && *size < needed) {
        e = kErrorMoreData;
      } else if (data != nullptr && needed > 0) {
        std::memcpy(data, bytes.data(), needed);
      }
      if (type != nullptr) *type = found;
      if (size != nullptr) *size = needed;
      return e;
    });
  }

  WinError QueryValue(HKey key, std::string_view name, RegType* type, Bytes* data) override {
    std::lock_guard lock(mutex_);
    return ReadValue(key, name, [&](RegType found, std::string_view bytes) {
      if (type != nullptr) *type = found;
      if (data != nullptr) data->assign(bytes.begin(), bytes.end());
      return kErrorSuccess;
    });
  }

  WinError SetValue(HKey key, std::string_view name, RegType type, const std::uint8_t* data,
                    std::uint32_t size) override {
    if ((data == nullptr && size > 0) || name.size() > kMaxValueNameLength) {
      return kErrorInvalidParameter;
    }
    std::lock_guard lock(mutex_);
    Handle h;
    if (WinError e = FindWritable(key, &h); e != kErrorSuccess) return e;
    const std::string fold = Fold(name, code_page_);
    Query q = Use(kSetValue);
    q.Bind(1, h.id).Bind(2, fold).Bind(3, name).Bind(4, sqlite3_int64{type}).Bind(5, data, size);
    return Checked(q.Step());
  }

  WinError DeleteValue(HKey key, std::string_view name) override {
    std::lock_guard lock(mutex_);
    Handle h;
    if (WinError e = FindWritable(key, &h); e != kErrorSuccess) return e;
    const std::string fold = Fold(name, code_page_);
    Query q = Use(kDeleteValue);
    q.Bind(1, h.id).Bind(2, fold);
    if (WinError e = Checked(q.Step()); e != kErrorSuccess) return e;
    if (sqlite3_changes(db_.get()) > 0) return kErrorSuccess;
    return MissingIn(h.id);
  }

  WinError EnumKey(HKey key, std::uint32_t index, std::string* name) override {
    if (name == nullptr) return kErrorInvalidParameter;
    return Enumerate(key, kEnumKey, index, [&](const Query& q) { name->assign(q.Blob(0)); });
  }

  WinError EnumValue(HKey key, std::uint32_t index, RegValue* value) override {
    if (value == nullptr) return kErrorInvalidParameter;
    return Enumerate(key, kEnumValue, index, [&](const Query& q) {
      const std::string_view data = q.Blob(2);
      value->name.assign(q.Blob(0));
      value->type = static_cast<RegType>(q.Int(1));
      value->data.assign(data.begin(), data.end());
    });
  }

  WinError QueryInfoKey(HKey key, RegKeyInfo* info) override {
    if (info == nullptr) return kErrorInvalidParameter;
    std::lock_guard lock(mutex_);
    Handle h;
    if (!FindHandle(key, &h)) return kErrorInvalidHandle;
    Query q = Use(kInfoKey);
    q.Bind(1, h.id);
    if (WinError e = StepKeyRow(q); e != kErrorSuccess) return e;
    info->subkeys = static_cast<std::uint32_t>(q.Int(0));
    info->max_subkey_len = static_cast<std::uint32_t>(q.Int(1));
    info->values = static_cast<std::uint32_t>(q.Int(2));
    info->max_value_name_len = static_cast<std::uint32_t>(q.Int(3));
    info->max_value_len = static_cast<std::uint32_t>(q.Int(4));
    return kErrorSuccess;
  }

  WinError DeleteKey(HKey parent, std::string_view subkey) override {
    return Delete(parent, subkey, /*tree=*/false);
  }

  WinError DeleteTree(HKey parent, std::string_view subkey) override {
    return Delete(parent, subkey, /*tree=*/true);
  }

  WinError BeginTransaction() override {
    std::lock_guard lock(mutex_);
    if (aborted_) return kErrorGenFailure;
    if (WinError e = Exec(depth_ == 0 ? kBegin : kSavepointNest); e != kErrorSuccess) return e;
    ++depth_;
    return kErrorSuccess;
  }

  WinError CommitTransaction() override {
    std::lock_guard lock(mutex_);
    if (depth_ == 0) return kErrorInvalidParameter;
    // After an abort the database has already undone the whole group.
    WinError e = kErrorGenFailure;
    if (!aborted_) e = Exec(depth_ == 1 ? kCommit : kReleaseNest);
    if (e != kErrorSuccess && depth_ == 1 && sqlite3_get_autocommit(db_.get()) == 0) {
      Exec(kRollback);
    }
    EndLevel(e != kErrorSuccess);
    return e;
  }

  void RollbackTransaction() override {
    std::lock_guard lock(mutex_);
    if (depth_ == 0) return;
    if (!aborted_) {  // after an abort nothing is left to undo
      if (depth_ == 1) {
        Exec(kRollback);
      } else {
        Exec(kRollbackNest);
        Exec(kReleaseNest);
      }
    }
    EndLevel(true);
  }

  bool IsAdministrator() const override { return administrator_; }
  const std::string& Path() const override { return path_; }
  std::uint32_t CodePage() const override { return code_page_; }

 private:
  struct Handle {
    sqlite3_int64 id = kDeadKeyId;
    RegAccess access = 0;
    bool machine = false;  // under HKEY_LOCAL_MACHINE
  };

  // Makes a multi-statement write atomic: a transaction of its own, or a savepoint
  // inside the caller's transaction so that a failure undoes only this call.
  class WriteScope {
   public:
    explicit WriteScope(SqliteRegistry& registry) : r_(registry) {}
    ~WriteScope() {
      if (!begun_ || done_) return;
      if (nested_) {
        r_.Exec(kRollbackOp);
        r_.Exec(kReleaseOp);
      } else {
        r_.Exec(kRollback);
      }
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    WinError Begin() {
      if (r_.aborted_) return kErrorGenFailure;
      nested_ = r_.depth_ > 0;
      const WinError e = r_.Exec(nested_ ? kSavepointOp : kBegin);
      begun_ = e == kErrorSuccess;
      return e;
    }
    WinError Commit() {
      const WinError e = r_.Exec(nested_ ? kReleaseOp : kCommit);
      done_ = e == kErrorSuccess;
      return e;
    }

   private:
    SqliteRegistry& r_;
    bool begun_ = false;
    bool done_ = false;
    bool nested_ = false;
  };

  static bool IsRoot(HKey key) {
    return key == kHkeyClassesRoot || key == kHkeyCurrentUser || key == kHkeyLocalMachine;
  }

  bool FindHandle(HKey key, Handle* handle) const {
    switch (key) {
      case kHkeyClassesRoot:
        *handle = {kClassesRootId, kKeyAllAccess, false};
        return true;
      case kHkeyCurrentUser:
        *handle = {kCurrentUserId, kKeyAllAccess, false};
        return true;
      case kHkeyLocalMachine:
        *handle = {kLocalMachineId, administrator_ ? kKeyAllAccess : kKeyRead, true};
        return true;
      default:
        break;
    }
    const auto it = handles_.find(key);
    if (it == handles_.end()) return false;
    *handle = it->second;
    return true;
  }

  // A handle that may be written through now.
  WinError FindWritable(HKey key, Handle* handle) const {
    if (!FindHandle(key, handle)) return kErrorInvalidHandle;
    if ((handle->access & kWriteRights) == 0) return kErrorAccessDenied;
    return aborted_ ? kErrorGenFailure : kErrorSuccess;
  }

  HKey AddHandle(const Handle& handle) {
    // Handle numbers go round below the predefined roots, so that a stale handle meets
    // another key only after some hundred million opens, and never one still open.
    do {
      next_handle_ = next_handle_ + 4 < kHkeyClassesRoot ? next_handle_ + 4 : kFirstHandle;
    } while (handles_.count(next_handle_) != 0);
    handles_.emplace(next_handle_, handle);
    return next_handle_;
  }

  Query Use(Sql sql) {
    int rc = SQLITE_OK;
    if (stmts_[sql] == nullptr) {
      rc = sqlite3_prepare_v3(db_.get(), kSqlText[sql], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[sql],
                              nullptr);
    }
    return Query(stmts_[sql], rc);
  }

  // The result of a step; notes when a failure made the database undo the caller's
  // whole transaction, after which its writes are refused until it ends.
  WinError Checked(int rc) {
    const WinError e = FromSqlite(rc);
    if (e != kErrorSuccess && depth_ > 0 && sqlite3_get_autocommit(db_.get()) != 0) {
      aborted_ = true;
    }
    return e;
  }

  // Steps a query that gives one row while its key exists.
  WinError StepKeyRow(Query& q) {
    const int rc = q.Step();
    if (rc == SQLITE_DONE) return kErrorKeyDeleted;
    return rc == SQLITE_ROW ? kErrorSuccess : Checked(rc);
  }

  WinError Exec(Sql sql) {
    Query q = Use(sql);
    return Checked(q.Step());
  }

  bool KeyExists(sqlite3_int64 id) {
    Query q = Use(kKeyExists);
    q.Bind(1, id);
    return q.Step() == SQLITE_ROW;
  }

  // Why a lookup under `id` found nothing: the key itself is gone, or only the name.
  WinError MissingIn(sqlite3_int64 id) {
    return KeyExists(id) ? kErrorFileNotFound : kErrorKeyDeleted;
  }

  // Follows `parts` down from `id` in one query; with `created`, makes the missing keys.
  WinError Walk(sqlite3_int64 id, const std::vector<std::string_view>& parts, sqlite3_int64* result,
                bool* created) {
    std::string path;  // the folded components, each ended by a zero byte
    for (const std::string_view part : parts) path.append(Fold(part, code_page_)).push_back('\0');
    std::size_t found = 0;
    {
      Query q = Use(kWalk);
      q.Bind(1, id).Bind(2, path);
      if (const int rc = q.Step(); rc != SQLITE_ROW) return Checked(rc);
      if (q.IsNull(0)) return kErrorKeyDeleted;  // the starting key itself is gone
      found = static_cast<std::size_t>(q.Int(0));
      id = q.Int(1);
    }
    if (found < parts.size() && created == nullptr) return kErrorFileNotFound;
    for (std::size_t i = found; i < parts.size(); ++i) {
      Query q = Use(kInsertKey);
      q.Bind(1, id).Bind(2, parts[i]).Bind(3, Fold(parts[i], code_page_));
      if (WinError e = Checked(q.Step()); e != kErrorSuccess) return e;
      id = sqlite3_last_insert_rowid(db_.get());
      *created = true;
    }
    *result = id;
    return kErrorSuccess;
  }

  // Row `index` of an enumeration under `key`: NULLs past the end.
  template <typename Take>
  WinError Enumerate(HKey key, Sql sql, std::uint32_t index, Take take) {
    std::lock_guard lock(mutex_);
    Handle h;
    if (!FindHandle(key, &h)) return kErrorInvalidHandle;
    Query q = Use(sql);
    q.Bind(1, h.id).Bind(2, sqlite3_int64{index});
    if (WinError e = StepKeyRow(q); e != kErrorSuccess) return e;
    if (q.IsNull(0)) return kErrorNoMoreItems;
    take(q);
    return kErrorSuccess;
  }

  template <typename Take>
  WinError ReadValue(HKey key, std::string_view name, Take take) {
    Handle h;
    if (!FindHandle(key, &h)) return kErrorInvalidHandle;
    const std::string fold = Fold(name, code_page_);
    Query q = Use(kQueryValue);
    q.Bind(1, h.id).Bind(2, fold);
    if (WinError e = StepKeyRow(q); e != kErrorSuccess) return e;
    if (q.IsNull(0)) return kErrorFileNotFound;
    return take(static_cast<RegType>(q.Int(0)), q.Blob(1));
  }

  WinError Delete(HKey parent, std::string_view subkey, bool tree) {
    std::lock_guard lock(mutex_);
    Handle from;
    if (WinError e = FindWritable(parent, &from); e != kErrorSuccess) return e;
    std::vector<std::string_view> parts;
    if (WinError e = SplitPath(subkey, code_page_, &parts); e != kErrorSuccess) return e;
    WriteScope scope(*this);
    sqlite3_int64 id = 0;
    WinError e = scope.Begin();
    if (e == kErrorSuccess) e = Walk(from.id, parts, &id, nullptr);
    if (e != kErrorSuccess) return e;
    if (tree && parts.empty()) {
      // Emptying a key keeps the key itself (roots included).
      e = ExecOn(kDeleteChildren, id);
      if (e == kErrorSuccess) e = ExecOn(kDeleteValues, id);
    } else if (id <= kLocalMachineId) {
      return kErrorAccessDenied;  // a root is never deleted
    } else {
      e = ExecOn(tree ? kDeleteKey : kDeleteLeafKey, id);
      // Windows refuses RegDeleteKey on a key that has subkeys with access denied.
      if (e == kErrorSuccess && sqlite3_changes(db_.get()) == 0) e = kErrorAccessDenied;
    }
    if (e == kErrorSuccess) e = scope.Commit();
    return e;
  }

  WinError ExecOn(Sql sql, sqlite3_int64 id) {
    Query q = Use(sql);
    q.Bind(1, id);
    return Checked(q.Step());
  }

  void EndLevel(bool undone) {
    if (--depth_ == 0) aborted_ = false;
    if (undone) DropVanishedHandles();
  }

  // After a rollback, keys created inside the undone group are gone and their row ids may
  // be handed out again: their handles must not come to name a newer key.
  void DropVanishedHandles() {
    for (auto& [key, handle] : handles_) {
      if (handle.id != kDeadKeyId && !KeyExists(handle.id)) handle.id = kDeadKeyId;
    }
  }

  std::mutex mutex_;
  DbPtr db_;
  const std::string path_;
  const bool administrator_;
  const std::uint32_t code_page_;
  std::array<sqlite3_stmt*, kSqlCount> stmts_{};
  std::unordered_map<HKey, Handle> handles_;
  HKey next_handle_ = kFirstHandle;
  int depth_ = 0;
  bool aborted_ = false;
};

// --- opening and checking the file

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

std::string Fault(sqlite3* db, const std::string& path, int rc) {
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
    // A new file: write-ahead logging first, so that no reader ever sees it otherwise.
    if (!memory) sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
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
  if (*code_page != 0 && *code_page != stored) {
    return "The registry hive " + Quoted(path) + " keeps names in code page " +
           std::to_string(stored) + ", not " + std::to_string(*code_page) + ".";
  }
  *code_page = static_cast<std::uint32_t>(stored);
  return {};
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
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (options.create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) return fail(Fault(db.get(), path, rc));
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_exec(db.get(), "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);

  std::uint32_t code_page = options.code_page;
  if (std::string fault = CheckHive(db.get(), path, memory, options.create, &code_page);
      !fault.empty()) {
    return fail(std::move(fault));
  }
  if (!memory) {
    // No-ops on a hive that is already so; a read-only file stays as it is.
    sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  }
  return std::make_unique<SqliteRegistry>(std::move(db), path, options.administrator, code_page);
}

}  // namespace tovix::platform
