// The registry calls over the hive's SQLite database (opened and checked in hive_file.cpp).
//
// Keys are rows of `keys` (id, parent, name as created, folded name); values are rows of
// `vals` keyed by (key, folded name) with a creation sequence number for their order.
// Names are stored and compared as BLOBs: they are ANSI bytes, never UTF-8 text.
// Deleting a key cascades through the foreign keys to its subkeys and values, and a
// write through the handle of a deleted key trips the foreign key (kErrorKeyDeleted).
//
// Reads go through a cache of the keys they touched, each key's values and subkeys read
// whole on first need. A statement costs little; beginning and ending the read
// transaction around it costs two system calls, and a program reads a handful of values
// of the same keys many times a second. The cache holds while no connection has
// committed: our own writes drop what they change, another's commit shows in the header
// of the write-ahead log's index, which every commit rewrites. A hive without that index
// (a read-only file in another journal mode) keeps nothing from one call to the next.
//
// Locking rule: every public call takes `mutex_` for its whole length; nothing inside
// calls back into a public function. The connection's transaction state (`depth_`,
// `aborted_`) and the cache are shared by all threads of the object.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/hive_cache.h"
#include "platform/hive_sqlite.h"
#include "platform/registry.h"

namespace tovix::platform::hive {
namespace {

constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;
// Keys the cache holds before it starts again: far more than the program reads.
constexpr std::size_t kMaxCachedKeys = 4096;

// Rights that write: set value, create subkey, create link, DELETE, WRITE_DAC, WRITE_OWNER.
constexpr RegAccess kWriteRights =
    kKeySetValue | kKeyCreateSubKey | 0x0020u | 0x00010000u | 0x00040000u | 0x00080000u;

// Row ids of the predefined roots.
constexpr sqlite3_int64 kClassesRootId = 1;
constexpr sqlite3_int64 kCurrentUserId = 2;
constexpr sqlite3_int64 kLocalMachineId = 3;
constexpr HKey kFirstHandle = 0x100;

enum Sql : std::size_t {
  kInsertKey,
  kKeyExists,
  kKeyValues,
  kKeySubkeys,
  kSetValue,
  kInsertValue,
  kUpdateValue,
  kDeleteValue,
  kDeleteKey,
  kDeleteLeafKey,
  kDeleteChildren,
  kDeleteValues,
  kBegin,
  kBeginRead,
  kCommit,
  kRollback,
  kSavepointNest,
  kReleaseNest,
  kRollbackNest,
  kSavepointOp,
  kReleaseOp,
  kRollbackOp,
  kSyncFull,
  kSyncNormal,
  kSqlCount
};

constexpr std::array<const char*, kSqlCount> kSqlText = {
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id=?1",
    // No row: the key is gone; one row of NULLs: it has no values. In the order of the
    // primary key, which holds every column: no lookup per row.
    "SELECT v.seq, v.name, v.fold, v.type, v.data FROM keys k LEFT JOIN vals v ON v.key=k.id "
    "WHERE k.id=?1 ORDER BY v.fold",
    // Windows order: upper-cased bytes, which is what `fold` holds.
    "SELECT c.id, c.name, c.fold FROM keys k LEFT JOIN keys c ON c.parent=k.id "
    "WHERE k.id=?1 ORDER BY c.fold",
    // A new value goes last; rewriting one keeps its place and its name's case.
    "INSERT INTO vals(key, fold, name, seq, type, data) VALUES(?1, ?2, ?3, "
    "(SELECT ifnull(max(seq), 0) + 1 FROM vals WHERE key=?1), ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
    // The same when the key's values are known.
    "INSERT INTO vals(key, fold, name, seq, type, data) VALUES(?1, ?2, ?5, ?6, ?3, ?4)",
    "UPDATE vals SET type=?3, data=?4 WHERE key=?1 AND fold=?2",
    "DELETE FROM vals WHERE key=?1 AND fold=?2",
    "DELETE FROM keys WHERE id=?1",
    "DELETE FROM keys WHERE id=?1 AND NOT EXISTS(SELECT 1 FROM keys WHERE parent=?1)",
    "DELETE FROM keys WHERE parent=?1",
    "DELETE FROM vals WHERE key=?1",
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT nest",
    "RELEASE nest",
    "ROLLBACK TO nest",
    "SAVEPOINT op",
    "RELEASE op",
    "ROLLBACK TO op",
    // A group of writes is on disk when its commit returns; a lone write, as on Windows,
    // reaches it with the next group or checkpoint (the log is synced in order, so what
    // survives a power loss is always a prefix of the commits).
    "PRAGMA synchronous=FULL",
    "PRAGMA synchronous=NORMAL",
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

// Case folding of names: ASCII letters only, as bytes of the hive's code page. In code
// page 932 the second byte of a double-byte character may look like an ASCII letter and
// must stay as it is, or two different characters would name the same key.
void FoldInto(std::string_view name, std::uint32_t code_page, std::string* folded) {
  folded->assign(name);
  for (std::size_t i = 0; i < folded->size(); ++i) {
    const auto c = static_cast<unsigned char>((*folded)[i]);
    if (IsDbcsLeadByte(code_page, c)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      (*folded)[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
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

// One use of a cached statement: binds, steps, and resets it when done.
// A statement that could not be prepared binds nothing and steps to its error.
// Every use binds all of its parameters, and what it binds outlives it: bytes are bound
// where they are, not copied.
class Query {
 public:
  Query(sqlite3_stmt* stmt, int prepare_rc) : stmt_(stmt), prepare_rc_(prepare_rc) {}
  ~Query() {
    if (stmt_ != nullptr) sqlite3_reset(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int index, sqlite3_int64 value) {
    if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // Blobs, never NULL: an empty name or value is a zero-length blob.
  Query& Bind(int index, const void* data, std::size_t size) {
    static const char kEmpty = 0;
    if (stmt_ != nullptr) {
      sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_STATIC);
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

enum class List { kValues, kSubkeys };

class SqliteRegistry final : public Registry {
 public:
  SqliteRegistry(DbPtr db, std::string path, bool administrator, std::uint32_t code_page,
                 bool memory, bool wal)
      : db_(std::move(db)),
        path_(std::move(path)),
        administrator_(administrator),
        code_page_(code_page),
        memory_(memory),
        wal_(wal) {
    stamp_.known = memory_;  // alone on its hive: always at the same commit
  }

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
    if (e == kErrorSuccess) {
      ReadCall call(*this);
      e = Walk(from.id, parts, &id, nullptr);
    }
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
    if (e == kErrorSuccess) {
      ReadCall call(*this);
      e = Walk(from.id, parts, &id, nullptr);
    }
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
    return ReadValue(key, name, [&](const CachedValue& value) {
      const auto needed = static_cast<std::uint32_t>(value.data.size());
      WinError e = kErrorSuccess;
      if (data != nullptr && *size < needed) {
        e = kErrorMoreData;
      } else if (data != nullptr && needed > 0) {
        std::memcpy(data, value.data.data(), needed);
      }
      if (type != nullptr) *type = value.type;
      if (size != nullptr) *size = needed;
      return e;
    });
  }

  WinError QueryValue(HKey key, std::string_view name, RegType* type, Bytes* data) override {
    std::lock_guard lock(mutex_);
    return ReadValue(key, name, [&](const CachedValue& value) {
      if (type != nullptr) *type = value.type;
      if (data != nullptr) data->assign(value.data.begin(), value.data.end());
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
    BreakHold();
    const std::string& fold = Fold(name);
    CachedKey* k = Known(h.id, List::kValues);
    if (k == nullptr) {
      DropList(h.id, List::kValues);
      Query q = Use(kSetValue);
      q.Bind(1, h.id).Bind(2, fold).Bind(3, name).Bind(4, sqlite3_int64{type}).Bind(5, data, size);
      return Checked(q.Step());
    }
    // What the key holds is known: a plain insert or update, and the cache kept in step.
    const auto slot = k->ValueSlot(fold);
    const bool exists = slot != k->by_fold.end() && k->values[*slot].fold == fold;
    {
      Query q = Use(exists ? kUpdateValue : kInsertValue);
      q.Bind(1, h.id).Bind(2, fold).Bind(3, sqlite3_int64{type}).Bind(4, data, size);
      if (!exists) q.Bind(5, name).Bind(6, k->next_seq);
      if (WinError e = Checked(q.Step()); e != kErrorSuccess) return e;
    }
    if (exists) {
      CachedValue& value = k->values[*slot];
      value.type = type;
      value.data.assign(data, data + size);
    } else {
      k->AddValue({std::string(name), fold, type, Bytes(data, data + size)});
    }
    return kErrorSuccess;
  }

  WinError DeleteValue(HKey key, std::string_view name) override {
    std::lock_guard lock(mutex_);
    Handle h;
    if (WinError e = FindWritable(key, &h); e != kErrorSuccess) return e;
    BreakHold();
    DropList(h.id, List::kValues);
    {
      Query q = Use(kDeleteValue);
      q.Bind(1, h.id).Bind(2, Fold(name));
      if (WinError e = Checked(q.Step()); e != kErrorSuccess) return e;
    }
    if (sqlite3_changes(db_.get()) > 0) return kErrorSuccess;
    return MissingIn(h.id);
  }

  WinError EnumKey(HKey key, std::uint32_t index, std::string* name) override {
    if (name == nullptr) return kErrorInvalidParameter;
    return Enumerate(key, List::kSubkeys, [&](const CachedKey& k) {
      if (index >= k.subkeys.size()) return kErrorNoMoreItems;
      name->assign(k.subkeys[index].name);
      return kErrorSuccess;
    });
  }

  WinError EnumValue(HKey key, std::uint32_t index, RegValue* value) override {
    if (value == nullptr) return kErrorInvalidParameter;
    return Enumerate(key, List::kValues, [&](const CachedKey& k) {
      if (index >= k.values.size()) return kErrorNoMoreItems;
      const CachedValue& v = k.values[index];
      value->name.assign(v.name);
      value->type = v.type;
      value->data.assign(v.data.begin(), v.data.end());
      return kErrorSuccess;
    });
  }

  WinError QueryInfoKey(HKey key, RegKeyInfo* info) override {
    if (info == nullptr) return kErrorInvalidParameter;
    std::lock_guard lock(mutex_);
    Handle h;
    if (!FindHandle(key, &h)) return kErrorInvalidHandle;
    ReadCall call(*this);
    const CachedKey* subkeys = nullptr;
    const CachedKey* values = nullptr;
    // Both lists from the same state of the hive (see Fetch).
    for (std::uint64_t generation = ~generation_; generation != generation_;) {
      generation = generation_;
      if (WinError e = Fetch(h.id, List::kSubkeys, &subkeys); e != kErrorSuccess) return e;
      if (WinError e = Fetch(h.id, List::kValues, &values); e != kErrorSuccess) return e;
    }
    RegKeyInfo counted;
    counted.subkeys = static_cast<std::uint32_t>(subkeys->subkeys.size());
    for (const CachedSubkey& s : subkeys->subkeys) {
      counted.max_subkey_len =
          std::max(counted.max_subkey_len, static_cast<std::uint32_t>(s.name.size()));
    }
    counted.values = static_cast<std::uint32_t>(values->values.size());
    for (const CachedValue& v : values->values) {
      counted.max_value_name_len =
          std::max(counted.max_value_name_len, static_cast<std::uint32_t>(v.name.size()));
      counted.max_value_len =
          std::max(counted.max_value_len, static_cast<std::uint32_t>(v.data.size()));
    }
    *info = counted;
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
    if (depth_ > 0) {
      if (WinError e = Exec(kSavepointNest); e != kErrorSuccess) return e;
    } else {
      BreakHold();
      // The group's commit waits for the disk (the setting is taken at the start).
      if (!memory_) Exec(kSyncFull);
      if (WinError e = Exec(kBegin); e != kErrorSuccess) {
        if (!memory_) Exec(kSyncNormal);
        return e;
      }
      // Holding the write lock, nobody else commits until the group ends.
      Revalidate();
    }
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

  WinError BeginRead() override {
    std::lock_guard lock(mutex_);
    if (hold_depth_++ > 0 || memory_ || sqlite3_get_autocommit(db_.get()) == 0)
      return kErrorSuccess;  // joins the hold or the transaction that is open
    MapWalIndex();
    const HiveStamp before = ReadStamp();
    // The snapshot is taken at the first read of the file.
    if (Exec(kBeginRead) != kErrorSuccess) {
      --hold_depth_;
      return kErrorGenFailure;
    }
    KeyExists(kLocalMachineId);
    const HiveStamp after = ReadStamp();
    if (!(before == after)) {
      // A commit came between: which of the two the snapshot holds is not known, so what
      // the group loads serves the group only.
      Forget();
      stamp_ = {};
    } else if (!(after == stamp_)) {
      Forget();
      stamp_ = after;
    }
    reading_ = true;
    holding_ = true;
    return kErrorSuccess;
  }

  void EndRead() override {
    std::lock_guard lock(mutex_);
    if (hold_depth_ == 0 || --hold_depth_ > 0 || !holding_) return;
    holding_ = false;
    EndReadTransaction();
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

  // A public call that reads: it starts by forgetting what another connection's commit
  // made stale, and ends the read transaction its loads began.
  class ReadCall {
   public:
    explicit ReadCall(SqliteRegistry& registry) : r_(registry) { r_.Revalidate(); }
    ~ReadCall() { r_.EndReadTransaction(); }
    ReadCall(const ReadCall&) = delete;
    ReadCall& operator=(const ReadCall&) = delete;

   private:
    SqliteRegistry& r_;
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
      r_.Forget();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    WinError Begin() {
      if (r_.aborted_) return kErrorGenFailure;
      nested_ = r_.depth_ > 0;
      if (!nested_) r_.BreakHold();
      const WinError e = r_.Exec(nested_ ? kSavepointOp : kBegin);
      begun_ = e == kErrorSuccess;
      if (begun_ && !nested_) r_.Revalidate();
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

  // `name` folded, in a buffer that the next call reuses.
  const std::string& Fold(std::string_view name) {
    FoldInto(name, code_page_, &fold_);
    return fold_;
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
      Forget();
    }
    return e;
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

  // --- the cache

  // Finds SQLite's own mapping of the log's index (through the file's shared-memory
  // method, so that no second descriptor of the file can drop SQLite's locks on it).
  void MapWalIndex() {
    if (!wal_ || wal_index_ != nullptr) return;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return;
    }
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kWalIndexPageSize, 0, &region) == SQLITE_OK) {
      wal_index_ = static_cast<const volatile std::uint64_t*>(region);
    }
  }

  // A file hive's stamp (an in-memory one never changes).
  HiveStamp ReadStamp() const {
    HiveStamp stamp;
    if (wal_index_ == nullptr) return stamp;
    for (std::size_t i = 0; i < stamp.header.size(); ++i) {
      stamp.header[i] = __atomic_load_n(&wal_index_[i], __ATOMIC_ACQUIRE);
    }
    std::uint8_t bytes[16];
    std::memcpy(bytes, stamp.header.data(), sizeof bytes);
    std::uint32_t version = 0;
    std::memcpy(&version, bytes, sizeof version);
    stamp.known = version == kWalIndexVersion && bytes[12] == 1;
    return stamp;
  }

  void Forget() {
    cache_.clear();
    ++generation_;
  }

  // Keeps the cache only if the hive is at the commit it was read at.
  void Revalidate() {
    if (holding_) return;  // the group's snapshot holds, whatever was committed since
    if (cache_.size() > kMaxCachedKeys) Forget();
    if (memory_) return;
    MapWalIndex();
    const HiveStamp now = ReadStamp();
    if (!(now == stamp_)) Forget();
    stamp_ = now;
  }

  // Key `id` with `list` cached, when our writes can keep it in step: holding the write
  // lock (or alone on an in-memory hive), nobody else changes the key meanwhile.
  CachedKey* Known(sqlite3_int64 id, List list) {
    if (!memory_ && (reading_ || sqlite3_get_autocommit(db_.get()) != 0)) return nullptr;
    const auto it = cache_.find(id);
    if (it == cache_.end() || it->second.gone) return nullptr;
    const CachedKey& k = it->second;
    return (list == List::kValues ? k.has_values : k.has_subkeys) ? &it->second : nullptr;
  }

  // Our own write changes one list of one key: only that list is read again.
  void DropList(sqlite3_int64 id, List list) {
    const auto it = cache_.find(id);
    if (it == cache_.end()) return;
    if (list == List::kValues) {
      it->second.has_values = false;
      it->second.values.clear();
      it->second.by_fold.clear();
    } else {
      it->second.has_subkeys = false;
      it->second.subkeys.clear();
    }
  }

  // On a file hive outside a transaction, a call's loads share one read transaction: a
  // consistent state of the hive, whichever keys they read.
  bool BeginReadTransaction() {
    if (memory_ || reading_ || sqlite3_get_autocommit(db_.get()) == 0) return false;
    if (Exec(kBeginRead) != kErrorSuccess) {
      stamp_ = {};  // loads one statement at a time: keep them for this call only
      return false;
    }
    reading_ = true;
    return true;
  }

  // A write ends a group of reads first, whichever thread holds it (the group's later
  // reads see the newest commit): a write never fails or waits for a group of reads.
  void BreakHold() {
    if (!holding_) return;
    holding_ = false;
    EndReadTransaction();
  }

  void EndReadTransaction() {
    if (holding_) return;  // a caller's group of reads ends it
    if (reading_) {
      reading_ = false;
      Exec(kCommit);
    }
    if (!stamp_.known) Forget();
  }

  // Key `id` with `list` read. The first load of a call checks that the hive is still at
  // the commit the cache was read at; when it is not, everything read before is
  // forgotten (`generation_` moves on, and a caller holding other keys starts again) and
  // what this call loads from its read transaction serves this call only.
  WinError Fetch(sqlite3_int64 id, List list, const CachedKey** result) {
    if (const auto it = cache_.find(id); it != cache_.end()) {
      const CachedKey& k = it->second;
      if (k.gone) return kErrorKeyDeleted;
      if (list == List::kValues ? k.has_values : k.has_subkeys) {
        *result = &k;
        return kErrorSuccess;
      }
    }
    const bool first = BeginReadTransaction();
    CachedKey loaded;
    if (WinError e = list == List::kValues ? LoadValues(id, &loaded) : LoadSubkeys(id, &loaded);
        e != kErrorSuccess) {
      return e;
    }
    if (first && !(ReadStamp() == stamp_)) {
      Forget();
      stamp_ = {};
    }
    CachedKey& k = cache_[id];
    if (loaded.gone) {
      k = std::move(loaded);
      return kErrorKeyDeleted;
    }
    if (list == List::kValues) {
      k.values = std::move(loaded.values);
      k.by_fold = std::move(loaded.by_fold);
      k.next_seq = loaded.next_seq;
      k.has_values = true;
    } else {
      k.subkeys = std::move(loaded.subkeys);
      k.has_subkeys = true;
    }
    *result = &k;
    return kErrorSuccess;
  }

  WinError LoadValues(sqlite3_int64 id, CachedKey* k) {
    Query q = Use(kKeyValues);
    q.Bind(1, id);
    std::vector<CachedValue> by_fold;
    std::vector<sqlite3_int64> seq;
    int rc = SQLITE_OK;
    bool any = false;
    while ((rc = q.Step()) == SQLITE_ROW) {
      any = true;
      if (q.IsNull(0)) continue;
      seq.push_back(q.Int(0));
      const std::string_view data = q.Blob(4);
      by_fold.push_back({std::string(q.Blob(1)), std::string(q.Blob(2)),
                         static_cast<RegType>(q.Int(3)), Bytes(data.begin(), data.end())});
    }
    if (rc != SQLITE_DONE) return Checked(rc);
    k->gone = !any;
    // Rows come by folded name; the values are kept in creation order.
    std::vector<std::uint32_t> order(by_fold.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&seq](std::uint32_t a, std::uint32_t b) { return seq[a] < seq[b]; });
    k->values.reserve(order.size());
    k->by_fold.resize(order.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      k->by_fold[order[i]] = i;
      k->values.push_back(std::move(by_fold[order[i]]));
    }
    k->next_seq = order.empty() ? 1 : seq[order.back()] + 1;
    return kErrorSuccess;
  }

  WinError LoadSubkeys(sqlite3_int64 id, CachedKey* k) {
    Query q = Use(kKeySubkeys);
    q.Bind(1, id);
    int rc = SQLITE_OK;
    bool any = false;
    while ((rc = q.Step()) == SQLITE_ROW) {
      any = true;
      if (q.IsNull(0)) continue;
      k->subkeys.push_back({q.Int(0), std::string(q.Blob(1)), std::string(q.Blob(2))});
    }
    if (rc != SQLITE_DONE) return Checked(rc);
    k->gone = !any;
    return kErrorSuccess;
  }

  // Follows `parts` down from `id`; with `created` (inside a write), makes the missing keys.
  WinError Walk(sqlite3_int64 id, const std::vector<std::string_view>& parts, sqlite3_int64* result,
                bool* created) {
    std::size_t found = 0;
    sqlite3_int64 at = id;
    for (std::uint64_t generation = ~generation_; generation != generation_;) {
      generation = generation_;
      found = 0;
      at = id;
      const CachedKey* key = nullptr;
      // The starting key must exist; a key found in its parent's list does.
      WinError e = Fetch(at, List::kSubkeys, &key);
      while (e == kErrorSuccess && generation == generation_ && found < parts.size()) {
        const CachedSubkey* child = key->FindSubkey(Fold(parts[found]));
        if (child == nullptr) break;
        at = child->id;
        if (++found < parts.size()) e = Fetch(at, List::kSubkeys, &key);
      }
      if (e != kErrorSuccess && generation == generation_) return e;
    }
    if (found < parts.size() && created == nullptr) return kErrorFileNotFound;
    for (std::size_t i = found; i < parts.size(); ++i) {
      const std::string& fold = Fold(parts[i]);
      {
        Query q = Use(kInsertKey);
        q.Bind(1, at).Bind(2, parts[i]).Bind(3, fold);
        if (WinError e = Checked(q.Step()); e != kErrorSuccess) return e;
      }
      const sqlite3_int64 child = sqlite3_last_insert_rowid(db_.get());
      // The new key is known to the last byte: empty.
      if (CachedKey* parent = Known(at, List::kSubkeys)) {
        parent->AddSubkey({child, std::string(parts[i]), fold});
        CachedKey& made = cache_[child];
        made.has_values = made.has_subkeys = true;
      }
      at = child;
      *created = true;
    }
    *result = at;
    return kErrorSuccess;
  }

  template <typename Take>
  WinError Enumerate(HKey key, List list, Take take) {
    std::lock_guard lock(mutex_);
    Handle h;
    if (!FindHandle(key, &h)) return kErrorInvalidHandle;
    ReadCall call(*this);
    const CachedKey* k = nullptr;
    if (WinError e = Fetch(h.id, list, &k); e != kErrorSuccess) return e;
    return take(*k);
  }

  template <typename Take>
  WinError ReadValue(HKey key, std::string_view name, Take take) {
    Handle h;
    if (!FindHandle(key, &h)) return kErrorInvalidHandle;
    ReadCall call(*this);
    const CachedKey* k = nullptr;
    if (WinError e = Fetch(h.id, List::kValues, &k); e != kErrorSuccess) return e;
    const CachedValue* value = k->FindValue(Fold(name));
    return value != nullptr ? take(*value) : kErrorFileNotFound;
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
    // Deletion cascades further than the cache can follow.
    Forget();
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
    if (--depth_ == 0) {
      aborted_ = false;
      if (!memory_) Exec(kSyncNormal);
    }
    if (undone) {
      Forget();
      DropVanishedHandles();
    }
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
  const bool memory_;
  const bool wal_;  // a file hive in write-ahead-log mode
  std::array<sqlite3_stmt*, kSqlCount> stmts_{};
  std::unordered_map<HKey, Handle> handles_;
  HKey next_handle_ = kFirstHandle;
  int depth_ = 0;
  bool aborted_ = false;

  // The cache (see the top of the file).
  std::unordered_map<sqlite3_int64, CachedKey> cache_;
  HiveStamp stamp_;
  std::uint64_t generation_ = 0;  // moves on whenever the cache is emptied
  bool reading_ = false;          // a call's read transaction is open
  bool holding_ = false;          // ... and held for a caller's group of reads
  int hold_depth_ = 0;            // BeginRead calls not yet ended
  const volatile std::uint64_t* wal_index_ = nullptr;
  std::string fold_;
};

}  // namespace

std::unique_ptr<Registry> MakeSqliteRegistry(DbPtr db, std::string path, bool administrator,
                                             std::uint32_t code_page, bool memory, bool wal) {
  return std::make_unique<SqliteRegistry>(std::move(db), std::move(path), administrator, code_page,
                                          memory, wal);
}

}  // namespace tovix::platform::hive
