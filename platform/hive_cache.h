// What the registry's read cache keeps of a key, and the stamp of the commit it holds for:
// a cross-process cache over the header of the write-ahead log's index (registry_sqlite.cpp
// says when it holds).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace tovix::platform::hive {

constexpr sqlite3_int64 kDeadKeyId = 0;  // no row has it: a handle whose key vanished

// The write-ahead log's index as SQLite's file format lays it down: mapped in pages of
// 32 KiB, the first beginning with the 48-byte header of the last commit (version
// 3007000 at byte 0, "initialised" at byte 12).
constexpr int kWalIndexPageSize = 32768;
constexpr std::uint32_t kWalIndexVersion = 3007000;

struct CachedValue {
  std::string name;
  std::string fold;
  RegType type = kRegNone;
  Bytes data;
};

struct CachedSubkey {
  sqlite3_int64 id = kDeadKeyId;
  std::string name;
  std::string fold;
};

// One key as it was read: each list is read whole the first time a call needs it, and
// kept in step with our own writes while we hold the write lock.
struct CachedKey {
  bool gone = false;
  bool has_values = false;
  bool has_subkeys = false;
  std::vector<CachedValue> values;     // in creation order
  std::vector<std::uint32_t> by_fold;  // positions in `values`, by folded name
  sqlite3_int64 next_seq = 1;          // the sequence number of a new value
  std::vector<CachedSubkey> subkeys;   // by folded name

  // Where a value of that folded name is, or would go, in `by_fold`.
  std::vector<std::uint32_t>::const_iterator ValueSlot(const std::string& fold) const {
    return std::lower_bound(
        by_fold.begin(), by_fold.end(), fold,
        [this](std::uint32_t at, const std::string& wanted) { return values[at].fold < wanted; });
  }
  std::vector<CachedSubkey>::const_iterator SubkeySlot(const std::string& fold) const {
    return std::lower_bound(
        subkeys.begin(), subkeys.end(), fold,
        [](const CachedSubkey& subkey, const std::string& wanted) { return subkey.fold < wanted; });
  }
  const CachedValue* FindValue(const std::string& fold) const {
    const auto it = ValueSlot(fold);
    return it != by_fold.end() && values[*it].fold == fold ? &values[*it] : nullptr;
  }
  const CachedSubkey* FindSubkey(const std::string& fold) const {
    const auto it = SubkeySlot(fold);
    return it != subkeys.end() && it->fold == fold ? &*it : nullptr;
  }

  void AddValue(CachedValue value) {
    by_fold.insert(ValueSlot(value.fold), static_cast<std::uint32_t>(values.size()));
    values.push_back(std::move(value));
    ++next_seq;
  }
  void AddSubkey(CachedSubkey subkey) {
    const auto slot = SubkeySlot(subkey.fold);
    subkeys.insert(slot, std::move(subkey));
  }
};

// Which commit the hive was at: the header of the log's index, or nothing known (a hive
// in memory has no other connection and is always at the same one).
struct HiveStamp {
  bool known = false;
  std::array<std::uint64_t, 6> header{};

  bool operator==(const HiveStamp& other) const {
    return known && other.known && header == other.header;
  }
};

}  // namespace tovix::platform::hive
