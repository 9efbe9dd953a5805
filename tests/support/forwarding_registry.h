// A registry that passes every call to a real hive: tests derive from it and override the
// calls they want to break or count.
#pragma once

#include "platform/registry.h"

namespace tovix::testing {

// Hands each call's arguments unchanged to the hive given at construction and returns that hive's
// result, keeping no keys, values or errors of its own. A derived test can act before or after a
// call, or answer it alone, and reach the real hive through the base version. Calls the hive makes
// on itself do not come back through here, so an override sees only what is asked of the wrapper.
class ForwardingRegistry : public platform::Registry {
 public:
  explicit ForwardingRegistry(platform::Registry& inner) : inner_(inner) {}

  using Registry::QueryValue;
  // The handle put in `k` is the hive's own, not translated, so a key opened here works on the
  // inner registry too, and the other way round.
  platform::WinError OpenKey(platform::HKey p, std::string_view s, platform::RegAccess a,
                             platform::HKey* k) override {
    return inner_.OpenKey(p, s, a, k);
  }
  platform::WinError CreateKey(platform::HKey p, std::string_view s, platform::RegAccess a,
                               platform::HKey* k, bool* c) override {
    return inner_.CreateKey(p, s, a, k, c);
  }
  platform::WinError CloseKey(platform::HKey k) override { return inner_.CloseKey(k); }
  // The two overloads are forwarded separately: a test that breaks or counts value reads must
  // override both, or reads through the other still reach the hive.
  platform::WinError QueryValue(platform::HKey k, std::string_view n, platform::RegType* t,
                                std::uint8_t* d, std::uint32_t* s) override {
    return inner_.QueryValue(k, n, t, d, s);
  }
  platform::WinError QueryValue(platform::HKey k, std::string_view n, platform::RegType* t,
                                platform::Bytes* d) override {
    return inner_.QueryValue(k, n, t, d);
  }
  platform::WinError SetValue(platform::HKey k, std::string_view n, platform::RegType t,
                              const std::uint8_t* d, std::uint32_t s) override {
    return inner_.SetValue(k, n, t, d, s);
  }
  platform::WinError DeleteValue(platform::HKey k, std::string_view n) override {
    return inner_.DeleteValue(k, n);
  }
  platform::WinError EnumKey(platform::HKey k, std::uint32_t i, std::string* n) override {
    return inner_.EnumKey(k, i, n);
  }
  platform::WinError EnumValue(platform::HKey k, std::uint32_t i, platform::RegValue* v) override {
    return inner_.EnumValue(k, i, v);
  }
  platform::WinError QueryInfoKey(platform::HKey k, platform::RegKeyInfo* i) override {
    return inner_.QueryInfoKey(k, i);
  }
  platform::WinError DeleteKey(platform::HKey p, std::string_view s) override {
    return inner_.DeleteKey(p, s);
  }
  platform::WinError DeleteTree(platform::HKey p, std::string_view s) override {
    return inner_.DeleteTree(p, s);
  }
  platform::WinError BeginTransaction() override { return inner_.BeginTransaction(); }
  platform::WinError CommitTransaction() override { return inner_.CommitTransaction(); }
  void RollbackTransaction() override { inner_.RollbackTransaction(); }
  platform::WinError BeginRead() override { return inner_.BeginRead(); }
  void EndRead() override { inner_.EndRead(); }
  bool IsAdministrator() const override { return inner_.IsAdministrator(); }
  const std::string& Path() const override { return inner_.Path(); }

 private:
  // Not owned: the hive must outlive this wrapper.
  platform::Registry& inner_;
};

}  // namespace tovix::testing
