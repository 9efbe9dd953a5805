// The registry: a hive kept in a real SQLite database file, with the semantics of the
// Windows registry that the program relies on.
//
// - Roots HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT.
// - Key and value names are compared without regard to ASCII letter case and keep the
//   case they were created with.
// - Values keep their type and bytes exactly as written (a REG_SZ written without its
//   terminating zero is read back without it).
// - Subkeys enumerate sorted without regard to case, values in creation order
//   (rewriting a value keeps its place).
// - A user who is not an administrator opens HKEY_LOCAL_MACHINE read-only: asking for
//   write access, creating, setting or deleting there fails with kErrorAccessDenied.
// - Several processes may use one hive file at once, and several threads one object
//   (a transaction then belongs to the object, not to the thread that began it).
// - Writing needs a handle opened with a write right (kKeySetValue, kKeyCreateSubKey,
//   DELETE ...): a key opened with kKeyRead is read-only, as on Windows.
// - A group of reads (RegistryRead) sees one commit, however other connections write.
// - A Transaction makes a group of writes atomic: all of them, or none after a failure,
//   a rollback or a crash; its commit returns once the group is on the disk. A lone
//   write is safe from a crash of the program at once, and from a power loss with the
//   next group or checkpoint (as Windows writes its hives lazily).
// - A file that is not a hive, or is damaged, is refused with an error; it is never
//   overwritten.
//
// The calls follow the Win32 registry functions: Win32 error codes as results, open
// handles closed with CloseKey, out-parameters untouched on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace tovix::platform {

// An open key. Predefined roots are constants; others come from OpenKey/CreateKey.
using HKey = std::uint32_t;
inline constexpr HKey kHkeyClassesRoot = 0x80000000u;
inline constexpr HKey kHkeyCurrentUser = 0x80000001u;
inline constexpr HKey kHkeyLocalMachine = 0x80000002u;
inline constexpr HKey kNoKey = 0;

using RegType = std::uint32_t;
inline constexpr RegType kRegNone = 0;
inline constexpr RegType kRegSz = 1;
inline constexpr RegType kRegExpandSz = 2;
inline constexpr RegType kRegBinary = 3;
inline constexpr RegType kRegDword = 4;
inline constexpr RegType kRegDwordBigEndian = 5;
inline constexpr RegType kRegLink = 6;
inline constexpr RegType kRegMultiSz = 7;

// Access rights asked for at open (REGSAM); only read versus write matters here.
using RegAccess = std::uint32_t;
inline constexpr RegAccess kKeyQueryValue = 0x0001;
inline constexpr RegAccess kKeySetValue = 0x0002;
inline constexpr RegAccess kKeyCreateSubKey = 0x0004;
inline constexpr RegAccess kKeyEnumerateSubKeys = 0x0008;
inline constexpr RegAccess kKeyRead = 0x20019;
inline constexpr RegAccess kKeyWrite = 0x20006;
inline constexpr RegAccess kKeyAllAccess = 0xF003F;

using Bytes = std::vector<std::uint8_t>;

// Whether `byte` starts a double-byte character in the ANSI code page (IsDBCSLeadByteEx):
// only code page 932 of those the program meets has them.
constexpr bool IsDbcsLeadByte(std::uint32_t code_page, std::uint8_t byte) {
  return code_page == 932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

struct RegKeyInfo {
  std::uint32_t subkeys = 0;
  std::uint32_t values = 0;
  std::uint32_t max_subkey_len = 0;  // longest subkey name, in bytes
  std::uint32_t max_value_name_len = 0;
  std::uint32_t max_value_len = 0;  // largest value data, in bytes
};

struct RegValue {
  std::string name;
  RegType type = kRegNone;
  Bytes data;
};

struct HiveOptions {
  // A non-administrator gets HKEY_LOCAL_MACHINE read-only.
  bool administrator = true;
  // Create the file when it does not exist (an existing file is never replaced).
  bool create = true;
  // ANSI code page of the names (1252, or 932 where double-byte characters are kept
  // whole when folding case). Fixed when the hive is created; 0 takes the hive's own
  // (1252 for a new hive), another value than the hive's is refused.
  std::uint32_t code_page = 0;
};

class Registry {
 public:
  // Opens (or creates) the hive at `path`; ":memory:" gives a private in-memory hive.
  // On failure returns null and sets `error` to a sentence naming the file and the fault.
  static std::unique_ptr<Registry> Open(const std::string& path, const HiveOptions& options,
                                        std::string* error);
  virtual ~Registry() = default;

  // --- keys (RegOpenKeyEx, RegCreateKeyEx, RegCloseKey)
  virtual WinError OpenKey(HKey parent, std::string_view subkey, RegAccess access,
                           HKey* result) = 0;
  // `created` (optional) tells whether the key is new.
  virtual WinError CreateKey(HKey parent, std::string_view subkey, RegAccess access, HKey* result,
                             bool* created = nullptr) = 0;
  virtual WinError CloseKey(HKey key) = 0;

  // --- values (RegQueryValueEx, RegSetValueEx, RegDeleteValue)
  // Reads into a buffer the caller sizes. `size` in: buffer size, out: bytes needed or
  // copied. A buffer that is too small gives kErrorMoreData and the needed size; a null
  // buffer asks only for type and size. Missing value: kErrorFileNotFound.
  virtual WinError QueryValue(HKey key, std::string_view name, RegType* type, std::uint8_t* data,
                              std::uint32_t* size) = 0;
  // Convenience: the whole value.
  virtual WinError QueryValue(HKey key, std::string_view name, RegType* type, Bytes* data) = 0;
  virtual WinError SetValue(HKey key, std::string_view name, RegType type, const std::uint8_t* data,
                            std::uint32_t size) = 0;
  virtual WinError DeleteValue(HKey key, std::string_view name) = 0;

  // --- enumeration (RegEnumKeyEx, RegEnumValue, RegQueryInfoKey)
  // kErrorNoMoreItems past the end.
  virtual WinError EnumKey(HKey key, std::uint32_t index, std::string* name) = 0;
  virtual WinError EnumValue(HKey key, std::uint32_t index, RegValue* value) = 0;
  virtual WinError QueryInfoKey(HKey key, RegKeyInfo* info) = 0;

  // --- deletion (RegDeleteKey: only a key without subkeys; RegDeleteTree: the subtree;
  // an empty `subkey` with DeleteTree empties `key` itself, keeping it)
  virtual WinError DeleteKey(HKey parent, std::string_view subkey) = 0;
  virtual WinError DeleteTree(HKey parent, std::string_view subkey) = 0;

  // --- atomic groups of writes. Nested transactions join the outer one.
  virtual WinError BeginTransaction() = 0;
  virtual WinError CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;

  // --- a consistent group of reads: from BeginRead to its EndRead every read sees the
  // hive as one commit left it, whatever other connections commit meanwhile (a lone call
  // always does). A write through the object, from any thread, ends the group first (its
  // later reads then see the newest commit); nested groups join the outer one, and inside
  // a transaction a group is that transaction's.
  virtual WinError BeginRead() { return kErrorSuccess; }
  virtual void EndRead() {}

  // Whether the caller was given administrator rights at open.
  virtual bool IsAdministrator() const = 0;
  // The hive's file path (":memory:" for an in-memory hive).
  virtual const std::string& Path() const = 0;
  // The ANSI code page of names (HiveOptions::code_page as the hive keeps it).
  virtual std::uint32_t CodePage() const { return 1252; }

  // --- conveniences over the calls above (ANSI strings as bytes; REG_SZ written with
  // its terminating zero, read back without trailing zeros)
  WinError SetString(HKey key, std::string_view name, std::string_view text, RegType type = kRegSz);
  WinError SetDword(HKey key, std::string_view name, std::uint32_t value);
  WinError SetBinary(HKey key, std::string_view name, const Bytes& data);
  WinError GetString(HKey key, std::string_view name, std::string* text);  // REG_SZ/EXPAND_SZ only
  WinError GetDword(HKey key, std::string_view name, std::uint32_t* value);  // REG_DWORD only
};

// Rolls back unless committed: a group of writes that is all or nothing.
class RegistryTransaction {
 public:
  explicit RegistryTransaction(Registry& registry)
      : registry_(registry), result_(registry.BeginTransaction()) {}
  ~RegistryTransaction() {
    if (result_ == kErrorSuccess && !done_) registry_.RollbackTransaction();
  }
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  WinError begin_result() const { return result_; }
  WinError Commit() {
    if (result_ != kErrorSuccess) return result_;
    done_ = true;
    return registry_.CommitTransaction();
  }

 private:
  Registry& registry_;
  WinError result_;
  bool done_ = false;
};

// A group of reads for the length of a scope (Registry::BeginRead). Without one, the
// reads still work, each seeing a committed state of its own.
class RegistryRead {
 public:
  explicit RegistryRead(Registry& registry)
      : registry_(registry), held_(registry.BeginRead() == kErrorSuccess) {}
  ~RegistryRead() {
    if (held_) registry_.EndRead();
  }
  RegistryRead(const RegistryRead&) = delete;
  RegistryRead& operator=(const RegistryRead&) = delete;

 private:
  Registry& registry_;
  bool held_;
};

}  // namespace tovix::platform
