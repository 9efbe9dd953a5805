// The registry's hot paths on a real hive file: the program reads a handful of values
// per key many times a second, and saves a whole profile store (16 profiles, about 600
// values) as one group of writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"

namespace tovix::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStorePath =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001\\"
    "CustomParams\\Configurations";

class HiveFile {
 public:
  HiveFile() {
    std::string pattern = (fs::temp_directory_path() / "tovix-bench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    std::string error;
    registry_ = Registry::Open((dir_ / "hive.db").string(), {}, &error);
    if (!registry_) throw std::runtime_error(error);
  }
  ~HiveFile() {
    registry_.reset();
    fs::remove_all(dir_);
  }
  Registry& registry() { return *registry_; }

 private:
  fs::path dir_;
  std::unique_ptr<Registry> registry_;
};

// One profile's worth of values: strings, numbers and key blobs.
void WriteProfile(Registry& reg, HKey key, int profile, int values) {
  for (int v = 0; v < values; ++v) {
    const std::string name = "Param" + std::to_string(v);
    if (v % 3 == 0) {
      reg.SetString(key, name, "Profile " + std::to_string(profile) + " text");
    } else if (v % 3 == 1) {
      reg.SetDword(key, name, static_cast<std::uint32_t>(v * profile));
    } else {
      reg.SetBinary(key, name, Bytes(16, static_cast<std::uint8_t>(v)));
    }
  }
}

void BM_OpenKeyAndRead10Values(benchmark::State& state) {
  HiveFile hive;
  Registry& reg = hive.registry();
  HKey key = kNoKey;
  reg.CreateKey(kHkeyLocalMachine, std::string(kStorePath) + "\\Cfg0", kKeyAllAccess, &key);
  WriteProfile(reg, key, 0, 10);
  reg.CloseKey(key);
  for (auto _ : state) {
    ScopedKey open;
    HKey raw = kNoKey;
    reg.OpenKey(kHkeyLocalMachine, std::string(kStorePath) + "\\Cfg0", kKeyRead, &raw);
    open = ScopedKey(reg, raw);
    for (int v = 0; v < 10; ++v) {
      RegType type = kRegNone;
      std::uint8_t buffer[64];
      std::uint32_t size = sizeof buffer;
      benchmark::DoNotOptimize(
          reg.QueryValue(open.get(), "Param" + std::to_string(v), &type, buffer, &size));
    }
  }
}
BENCHMARK(BM_OpenKeyAndRead10Values);

// Rewrites the store from scratch as the profile save does: 16 profiles of 37 values.
void BM_SaveStoreOf600Values(benchmark::State& state) {
  HiveFile hive;
  Registry& reg = hive.registry();
  for (auto _ : state) {
    RegistryTransaction txn(reg);
    reg.DeleteTree(kHkeyLocalMachine, kStorePath);
    HKey store = kNoKey;
    reg.CreateKey(kHkeyLocalMachine, kStorePath, kKeyAllAccess, &store);
    for (int p = 0; p < 16; ++p) {
      HKey profile = kNoKey;
      reg.CreateKey(store, "Cfg" + std::to_string(p), kKeyAllAccess, &profile);
      WriteProfile(reg, profile, p, 37);
      reg.CloseKey(profile);
    }
    reg.CloseKey(store);
    if (txn.Commit() != kErrorSuccess) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_SaveStoreOf600Values)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovix::platform
