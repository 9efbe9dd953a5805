// Page checksums for the registry hive: SQLite's own checks (quick_check, integrity_check)
// only see a damaged tree, not a changed byte inside a record, so a flipped bit in a
// value would be read as the value. A file layer of our own under SQLite keeps the last
// 8 bytes of every page of the database file (the page's reserved bytes) as a checksum of
// the rest: written with the page and verified whenever the page is read. (The write-ahead
// log has checksums of SQLite's own for each frame.)
// A page that does not match reads as SQLITE_IOERR_DATA, so the damage is reported and
// never used.
//
// Only hives made with the reserved bytes (kChecksumBytes) carry checksums; older ones read
// and write as before.
#pragma once

namespace tovix::platform {

inline constexpr int kChecksumBytes = 8;

// The name of the file layer to open hives with (sqlite3_open_v2), registered on first use.
const char* HiveChecksumVfs();

}  // namespace tovix::platform
