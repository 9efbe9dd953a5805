// Scratch hives for the app tests, and a hive that fails chosen writes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry.h"

namespace tovix::app::testing {

inline std::unique_ptr<platform::Registry> MemoryHive(bool administrator = true) {
  std::string error;
  auto hive = platform::Registry::Open(":memory:", {administrator, true, 0}, &error);
  EXPECT_NE(hive, nullptr) << error;
  return hive;
}

// Passes every call to a real hive; the `fail_after`-th SetValue from now on fails.
class FailingRegistry : public platform::Registry {
 public:
  explicit FailingRegistry(platform::Registry& inner) : r_(inner) {}
  int fail_after = -1;  // -1: never

  using Registry::QueryValue;
  platform::WinError OpenKey(platform::HKey p, std::string_view s, platform::RegAccess a,
                             platform::HKey* k) override {
    return r_.OpenKey(p, s, a, k);
  }
  platform::WinError CreateKey(platform::HKey p, std::string_view s, platform::RegAccess a,
                               platform::HKey* k, bool* c) override {
    return r_.CreateKey(p, s, a, k, c);
  }
  platform::WinError CloseKey(platform::HKey k) override { return r_.CloseKey(k); }
  platform::WinError QueryValue(platform::HKey k, std::string_view n, platform::RegType* t,
                                std::uint8_t* d, std::uint32_t* s) override {
    return r_.QueryValue(k, n, t, d, s);
  }
  platform::WinError QueryValue(platform::HKey k, std::string_view n, platform::RegType* t,
                                platform::Bytes* d) override {
    return r_.QueryValue(k, n, t, d);
  }
  platform::WinError SetValue(platform::HKey k, std::string_view n, platform::RegType t,
                              const std::uint8_t* d, std::uint32_t s) override {
    if (fail_after >= 0 && fail_after-- == 0) return platform::kErrorAccessDenied;
    return r_.SetValue(k, n, t, d, s);
  }
  platform::WinError DeleteValue(platform::HKey k, std::string_view n) override {
    return r_.DeleteValue(k, n);
  }
  platform::WinError EnumKey(platform::HKey k, std::uint32_t i, std::string* n) override {
    return r_.EnumKey(k, i, n);
  }
  platform::WinError EnumValue(platform::HKey k, std::uint32_t i, platform::RegValue* v) override {
    return r_.EnumValue(k, i, v);
  }
  platform::WinError QueryInfoKey(platform::HKey k, platform::RegKeyInfo* i) override {
    return r_.QueryInfoKey(k, i);
  }
  platform::WinError DeleteKey(platform::HKey p, std::string_view s) override {
    return r_.DeleteKey(p, s);
  }
  platform::WinError DeleteTree(platform::HKey p, std::string_view s) override {
    return r_.DeleteTree(p, s);
  }
  platform::WinError BeginTransaction() override { return r_.BeginTransaction(); }
  platform::WinError CommitTransaction() override { return r_.CommitTransaction(); }
  void RollbackTransaction() override { r_.RollbackTransaction(); }
  bool IsAdministrator() const override { return r_.IsAdministrator(); }
  const std::string& Path() const override { return r_.Path(); }

 private:
  platform::Registry& r_;
};

}  // namespace tovix::app::testing
