#include "platform/hive_checksums.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tovix::platform {

namespace {

constexpr const char* kVfsName = "tovix-checksums";
// Byte 20 of the database header: the reserved bytes at the end of every page.
constexpr int kReserveOffset = 20;

// Only the database file carries checksums. Its log is left as it is: SQLite signs each
// frame of the log over the page before this layer would see it, so a page changed here
// would break the log's own check; pages reach the database from the log through the
// checkpoint's writes, which sign them.
struct File {
  sqlite3_file base;  // first: SQLite sees a File as an sqlite3_file
  sqlite3_file* real;
  bool database;   // the main database file
  bool checksums;  // its pages carry checksums (its header says so)
};

sqlite3_vfs* Real(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}
File* Of(sqlite3_file* file) {
  return reinterpret_cast<File*>(file);
}

// A page read or written whole: SQLite's pages are powers of two from 512 bytes to 64 KiB,
// every other read (the header) is smaller.
bool IsPage(int amount) {
  return amount >= 512 && amount <= 65536 && (amount & (amount - 1)) == 0;
}

std::uint64_t Checksum(const unsigned char* data, int length) {
  std::uint64_t a = 0xCBF29CE484222325ull, b = 0;
  for (int i = 0; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    a = (a ^ word) * 0x100000001B3ull;
    b += a;
  }
  return a ^ (b << 1);
}

int Close(sqlite3_file* file) {
  File* f = Of(file);
  return f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  File* f = Of(file);
  const int rc = f->real->pMethods->xRead(f->real, buffer, amount, offset);
  if (rc != SQLITE_OK || !f->database) return rc;
  auto* data = static_cast<unsigned char*>(buffer);
  // The header tells whether the pages carry checksums.
  if (offset == 0 && amount > kReserveOffset) f->checksums = data[kReserveOffset] == kChecksumBytes;
  if (!f->checksums || !IsPage(amount)) return rc;
  const std::uint64_t expected = Checksum(data, amount - kChecksumBytes);
  std::uint64_t stored;
  std::memcpy(&stored, data + amount - kChecksumBytes, kChecksumBytes);
  return stored == expected ? SQLITE_OK : SQLITE_IOERR_DATA;
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  File* f = Of(file);
  const auto* data = static_cast<const unsigned char*>(buffer);
  if (f->database && offset == 0 && amount > kReserveOffset)
    f->checksums = data[kReserveOffset] == kChecksumBytes;
  if (!f->database || !f->checksums || !IsPage(amount))
    return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
  // The page as SQLite has it, with its checksum in the reserved bytes.
  thread_local std::vector<unsigned char> page;
  page.assign(data, data + amount);
  const std::uint64_t sum = Checksum(page.data(), amount - kChecksumBytes);
  std::memcpy(page.data() + amount - kChecksumBytes, &sum, kChecksumBytes);
  return f->real->pMethods->xWrite(f->real, page.data(), amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Of(file)->real->pMethods->xTruncate(Of(file)->real, size);
}
int Sync(sqlite3_file* file, int flags) {
  return Of(file)->real->pMethods->xSync(Of(file)->real, flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Of(file)->real->pMethods->xFileSize(Of(file)->real, size);
}
int Lock(sqlite3_file* file, int level) {
  return Of(file)->real->pMethods->xLock(Of(file)->real, level);
}
int Unlock(sqlite3_file* file, int level) {
  return Of(file)->real->pMethods->xUnlock(Of(file)->real, level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Of(file)->real->pMethods->xCheckReservedLock(Of(file)->real, out);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
  return Of(file)->real->pMethods->xFileControl(Of(file)->real, op, arg);
}
int SectorSize(sqlite3_file* file) {
  return Of(file)->real->pMethods->xSectorSize(Of(file)->real);
}
int DeviceCharacteristics(sqlite3_file* file) {
  return Of(file)->real->pMethods->xDeviceCharacteristics(Of(file)->real);
}
int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return Of(file)->real->pMethods->xShmMap(Of(file)->real, page, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Of(file)->real->pMethods->xShmLock(Of(file)->real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
  Of(file)->real->pMethods->xShmBarrier(Of(file)->real);
}
int ShmUnmap(sqlite3_file* file, int remove) {
  return Of(file)->real->pMethods->xShmUnmap(Of(file)->real, remove);
}
// No memory-mapped pages: every page goes through Read, and so through its check.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) {
  return SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  File* f = Of(file);
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  f->checksums = false;
  file->pMethods = nullptr;
  const int rc = Real(vfs)->xOpen(Real(vfs), name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  file->pMethods = &kMethods;
  return SQLITE_OK;
}

// Everything else is the default layer's.
int Delete(sqlite3_vfs* vfs, const char* name, int sync) {
  return Real(vfs)->xDelete(Real(vfs), name, sync);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return Real(vfs)->xAccess(Real(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Real(vfs)->xFullPathname(Real(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) {
  return Real(vfs)->xDlOpen(Real(vfs), name);
}
void DlError(sqlite3_vfs* vfs, int size, char* out) {
  Real(vfs)->xDlError(Real(vfs), size, out);
}
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return Real(vfs)->xDlSym(Real(vfs), handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) {
  Real(vfs)->xDlClose(Real(vfs), handle);
}
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Real(vfs)->xRandomness(Real(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int micros) {
  return Real(vfs)->xSleep(Real(vfs), micros);
}
int CurrentTime(sqlite3_vfs* vfs, double* out) {
  return Real(vfs)->xCurrentTime(Real(vfs), out);
}
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return Real(vfs)->xGetLastError(Real(vfs), size, out);
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return Real(vfs)->xCurrentTimeInt64(Real(vfs), out);
}

bool Register() {
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  if (real == nullptr) return false;
  static sqlite3_vfs vfs = {2,
                            static_cast<int>(sizeof(File)) + real->szOsFile,
                            real->mxPathname,
                            nullptr,
                            kVfsName,
                            real,
                            Open,
                            Delete,
                            Access,
                            FullPathname,
                            DlOpen,
                            DlError,
                            DlSym,
                            DlClose,
                            Randomness,
                            Sleep,
                            CurrentTime,
                            GetLastError,
                            CurrentTimeInt64,
                            nullptr,
                            nullptr,
                            nullptr};
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
}

}  // namespace

const char* HiveChecksumVfs() {
  static const bool registered = Register();
  return registered ? kVfsName : nullptr;
}

}  // namespace tovix::platform
