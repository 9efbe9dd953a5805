// A registry that counts the calls that reach the hive, over a real hive, so that a test sees
// how much work Dovra's message steps cost.
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace tovix::dovra::testing {

// Each override adds to its counter before it forwards the arguments to inner_ and returns
// inner_'s result unchanged, so a call that fails counts like one that succeeds. Closing,
// enumerating, key info and transactions pass through uncounted. Tests take a snapshot of a
// counter and compare differences, since nothing here resets them.
class CountingRegistry final : public platform::Registry {
 public:
  // Takes ownership of inner, which must not be null: the overrides dereference it without a
  // check.
  explicit CountingRegistry(std::unique_ptr<platform::Registry> inner) : inner_(std::move(inner)) {}

  // Calls that write (or would write): CreateKey, SetValue, DeleteValue, DeleteKey, DeleteTree.
  int writes = 0;
  // Calls that read: OpenKey, QueryValue.
  int reads = 0;

  using Registry::QueryValue;
  // Counts as a read whatever access is asked for, so opening a key for writing still adds nothing
  // to writes.
  platform::WinError OpenKey(platform::HKey parent, std::string_view subkey,
                             platform::RegAccess access, platform::HKey* result) override {
    ++reads;
    return inner_->OpenKey(parent, subkey, access, result);
  }
  platform::WinError CreateKey(platform::HKey parent, std::string_view subkey,
                               platform::RegAccess access, platform::HKey* result,
                               bool* created) override {
    // A create that finds the key already there counts too, since the counter moves before the
    // outcome is known.
    ++writes;
    return inner_->CreateKey(parent, subkey, access, result, created);
  }
  platform::WinError CloseKey(platform::HKey key) override { return inner_->CloseKey(key); }
  platform::WinError QueryValue(platform::HKey key, std::string_view name, platform::RegType* type,
                                std::uint8_t* data, std::uint32_t* size) override {
    ++reads;
    return inner_->QueryValue(key, name, type, data, size);
  }
  // This overload goes to its own counterpart in inner_. If that one calls the sized overload in
  // turn, it does so on the inner object, so one call here stays one read.
  platform::WinError QueryValue(platform::HKey key, std::string_view name, platform::RegType* type,
                                platform::Bytes* data) override {
    ++reads;
    return inner_->QueryValue(key, name, type, data);
  }
  platform::WinError SetValue(platform::HKey key, std::string_view name, platform::RegType type,
                              const std::uint8_t* data, std::uint32_t size) override {
    ++writes;
    return inner_->SetValue(key, name, type, data, size);
  }
  platform::WinError DeleteValue(platform::HKey key, std::string_view name) override {
    ++writes;
    return inner_->DeleteValue(key, name);
  }
  platform::WinError EnumKey(platform::HKey key, std::uint32_t index, std::string* name) override {
    return inner_->EnumKey(key, index, name);
  }
  platform::WinError EnumValue(platform::HKey key, std::uint32_t index,
                               platform::RegValue* value) override {
    return inner_->EnumValue(key, index, value);
  }
  platform::WinError QueryInfoKey(platform::HKey key, platform::RegKeyInfo* info) override {
    return inner_->QueryInfoKey(key, info);
  }
  platform::WinError DeleteKey(platform::HKey parent, std::string_view subkey) override {
    ++writes;
    return inner_->DeleteKey(parent, subkey);
  }
  platform::WinError DeleteTree(platform::HKey parent, std::string_view subkey) override {
    // One call is one write, however many keys and values the subtree holds.
    ++writes;
    return inner_->DeleteTree(parent, subkey);
  }
  // Transactions touch neither counter; only the calls made inside them do.
  platform::WinError BeginTransaction() override { return inner_->BeginTransaction(); }
  platform::WinError CommitTransaction() override { return inner_->CommitTransaction(); }
  void RollbackTransaction() override { inner_->RollbackTransaction(); }
  bool IsAdministrator() const override { return inner_->IsAdministrator(); }
  const std::string& Path() const override { return inner_->Path(); }

 private:
  std::unique_ptr<platform::Registry> inner_;
};

}  // namespace tovix::dovra::testing
