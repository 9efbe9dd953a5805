// A scratch hive with one adapter key, for the store, scrambling and mirror tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry.h"

namespace tovix::profiles::testing {

inline constexpr const char* kAdapterKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";
inline constexpr const char* kCardCfgId = "6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5";

// A failed open is reported without stopping the test, and the null pointer still goes back to the
// caller. With administrator false, a test can check how code behaves when its writes are refused.
inline std::unique_ptr<platform::Registry> MemoryHive(bool administrator = true) {
  std::string error;
  auto hive = platform::Registry::Open(":memory:", {administrator, true}, &error);
  EXPECT_NE(hive, nullptr) << error;
  return hive;
}

// Sets values under HKLM\path, creating the key.
class Writer {
 public:
  // The key handle stays open until the destructor runs, so the hive must outlive the writer. A
  // writer used as a temporary closes its key at the end of the statement.
  Writer(platform::Registry& hive, const std::string& path) : hive_(hive) {
    EXPECT_EQ(hive.CreateKey(platform::kHkeyLocalMachine, path, platform::kKeyAllAccess, &key_),
              platform::kErrorSuccess);
  }
  ~Writer() { hive_.CloseKey(key_); }
  Writer& Str(std::string_view name, std::string_view text) {
    hive_.SetString(key_, name, text);
    return *this;
  }
  Writer& Dword(std::string_view name, std::uint32_t value) {
    hive_.SetDword(key_, name, value);
    return *this;
  }

 private:
  platform::Registry& hive_;
  platform::HKey key_ = platform::kNoKey;
};

// An empty result can mean an empty value as well as a missing key or value; pass found to tell
// them apart.
inline std::string ReadString(platform::Registry& hive, const std::string& path,
                              std::string_view name, bool* found = nullptr) {
  platform::HKey key = platform::kNoKey;
  std::string text;
  bool ok = hive.OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyRead, &key) ==
            platform::kErrorSuccess;
  ok = ok && hive.GetString(key, name, &text) == platform::kErrorSuccess;
  // The key may have opened although the value could not be read, so the handle decides here, not
  // ok.
  if (key != platform::kNoKey) hive.CloseKey(key);
  if (found) *found = ok;
  return text;
}

}  // namespace tovix::profiles::testing
