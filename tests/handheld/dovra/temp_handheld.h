// A handheld of a test's own: a hive in a fresh temporary folder, removed afterwards. A second
// connection to the same hive stands for another program on the device.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "handheld/dovra/message_steps.h"
#include "platform/reg_key.h"
#include "platform/registry.h"

namespace tovix::dovra::testing {

// The names as the handheld's registry knows them, spelled out rather than taken from
// Dovra's own constants, so that a slip in those is a value nobody else reads.
inline constexpr std::string_view kHandheldKey = "Comm\\Cxport";
inline constexpr std::string_view kHandheldValue = "NoldleTimerReset";

class TempHandheld {
 public:
  TempHandheld() {
    std::string folder = (std::filesystem::temp_directory_path() / "dovra-XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
  }
  ~TempHandheld() { std::filesystem::remove_all(folder_); }
  TempHandheld(const TempHandheld&) = delete;
  TempHandheld& operator=(const TempHandheld&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  std::unique_ptr<platform::Registry> Open(bool administrator = true) const {
    platform::HiveOptions options;
    options.administrator = administrator;
    std::string error;
    auto registry = platform::Registry::Open((folder_ / kHiveFile).string(), options, &error);
    if (!registry) throw std::runtime_error(error);
    return registry;
  }

  // "NoldleTimerReset" as another program reads it; nothing when missing or not a DWORD.
  std::optional<std::uint32_t> Value() const {
    auto registry = Open();
    platform::HKey key = platform::kNoKey;
    if (registry->OpenKey(platform::kHkeyLocalMachine, kHandheldKey, platform::kKeyRead, &key) !=
        platform::kErrorSuccess) {
      return std::nullopt;
    }
    platform::RegKey scoped(*registry, key);
    std::uint32_t value = 0;
    if (registry->GetDword(key, kHandheldValue, &value) != platform::kErrorSuccess)
      return std::nullopt;
    return value;
  }

  // Another program writes the value as a DWORD, or as a string.
  void SetDword(std::uint32_t value) const {
    Write(
        [&](platform::Registry& r, platform::HKey key) { r.SetDword(key, kHandheldValue, value); });
  }
  void SetString(std::string_view text) const {
    Write(
        [&](platform::Registry& r, platform::HKey key) { r.SetString(key, kHandheldValue, text); });
  }

 private:
  template <typename F>
  void Write(F write) const {
    auto registry = Open();
    platform::HKey key = platform::kNoKey;
    if (registry->CreateKey(platform::kHkeyLocalMachine, kHandheldKey, platform::kKeyWrite, &key) !=
        platform::kErrorSuccess) {
      throw std::runtime_error("cannot create the key");
    }
    platform::RegKey scoped(*registry, key);
    write(*registry, key);
  }

  std::filesystem::path folder_;
};

}  // namespace tovix::dovra::testing
