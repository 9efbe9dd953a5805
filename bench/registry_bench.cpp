// The registry's hot paths on a real hive file: the program reads a handful of values
// per key many times a second, and saves a whole profile store (16 profiles, about 600
// values) as one group of writes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "bench/cost_runs.h"
#include "platform/hive_checksums.h"
#include "platform/reg_key.h"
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

const std::string& ParamName(int v) {
  static const auto names = [] {
    std::array<std::string, 64> all;
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = "Param" + std::to_string(i);
    return all;
  }();
  return names.at(static_cast<std::size_t>(v));
}

// One profile's worth of values: strings, numbers and key blobs.
void WriteProfile(Registry& reg, HKey key, int profile, int values) {
  for (int v = 0; v < values; ++v) {
    const std::string& name = ParamName(v);
    if (v % 3 == 0) {
      reg.SetString(key, name, "Profile " + std::to_string(profile) + " text");
    } else if (v % 3 == 1) {
      reg.SetDword(key, name, static_cast<std::uint32_t>(v * profile));
    } else {
      reg.SetBinary(key, name, Bytes(16, static_cast<std::uint8_t>(v)));
    }
  }
}

// A hive holding one profile key of 37 values at the store's depth.
struct OneProfile {
  OneProfile() {
    HKey key = kNoKey;
    hive.registry().CreateKey(kHkeyLocalMachine, path, kKeyAllAccess, &key);
    WriteProfile(hive.registry(), key, 0, 37);
    hive.registry().CloseKey(key);
  }
  HiveFile hive;
  const std::string path = std::string(kStorePath).append("\\Cfg0");
};

// One value read through a key already open: what a poll or a load pays per value.
void BM_ReadValue(benchmark::State& state) {
  OneProfile fixture;
  Registry& reg = fixture.hive.registry();
  HKey key = kNoKey;
  reg.OpenKey(kHkeyLocalMachine, fixture.path, kKeyRead, &key);
  reg.QueryValue(key, ParamName(0), nullptr, nullptr, nullptr);
  int v = 0;
  for (auto _ : state) {
    RegType type = kRegNone;
    std::uint8_t buffer[64];
    std::uint32_t size = sizeof buffer;
    benchmark::DoNotOptimize(reg.QueryValue(key, ParamName(v), &type, buffer, &size));
    v = (v + 1) % 37;
  }
  reg.CloseKey(key);
}
BENCHMARK(BM_ReadValue);
[[maybe_unused]] const bool kReadCost = bench::RegisterCostRuns("read", BM_ReadValue, 1000);

// Opening a key nine levels down and closing it again.
void BM_OpenDeepKey(benchmark::State& state) {
  OneProfile fixture;
  Registry& reg = fixture.hive.registry();
  auto open_and_close = [&] {
    HKey key = kNoKey;
    benchmark::DoNotOptimize(reg.OpenKey(kHkeyLocalMachine, fixture.path, kKeyRead, &key));
    reg.CloseKey(key);
  };
  open_and_close();
  for (auto _ : state) open_and_close();
}
BENCHMARK(BM_OpenDeepKey);
[[maybe_unused]] const bool kOpenCost = bench::RegisterCostRuns("open", BM_OpenDeepKey, 500);

void BM_OpenKeyAndRead10Values(benchmark::State& state) {
  OneProfile fixture;
  Registry& reg = fixture.hive.registry();
  for (auto _ : state) {
    HKey raw = kNoKey;
    reg.OpenKey(kHkeyLocalMachine, fixture.path, kKeyRead, &raw);
    RegKey open(reg, raw);
    for (int v = 0; v < 10; ++v) {
      RegType type = kRegNone;
      std::uint8_t buffer[64];
      std::uint32_t size = sizeof buffer;
      benchmark::DoNotOptimize(reg.QueryValue(open.handle(), ParamName(v), &type, buffer, &size));
    }
  }
}
BENCHMARK(BM_OpenKeyAndRead10Values);

// A full store: 16 profiles of 37 values.
void WriteStore(Registry& reg) {
  HKey store = kNoKey;
  reg.CreateKey(kHkeyLocalMachine, kStorePath, kKeyAllAccess, &store);
  for (int p = 0; p < 16; ++p) {
    HKey profile = kNoKey;
    reg.CreateKey(store, "Cfg" + std::to_string(p), kKeyAllAccess, &profile);
    WriteProfile(reg, profile, p, 37);
    reg.CloseKey(profile);
  }
  reg.CloseKey(store);
}

// Rewrites the store from scratch as the profile save does.
void BM_SaveStoreOf600Values(benchmark::State& state) {
  HiveFile hive;
  Registry& reg = hive.registry();
  for (auto _ : state) {
    RegistryTransaction txn(reg);
    reg.DeleteTree(kHkeyLocalMachine, kStorePath);
    WriteStore(reg);
    if (txn.Commit() != kErrorSuccess) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_SaveStoreOf600Values)->Unit(benchmark::kMillisecond);

// A hive with a full store (16 profiles of 37 values), closed: what a start opens.
struct FullHive {
  FullHive() {
    WriteStore(hive.registry());
    path = hive.registry().Path();
  }
  HiveFile hive;
  std::string path;
};

// The check a start makes of its hive, alone: 0 quick_check as SQLite reads the file,
// 1 the same through the page checksums (every page read is verified), 2 integrity_check.
void BM_HiveCheckAtOpen(benchmark::State& state) {
  FullHive full;
  const bool checksums = state.range(0) == 1;
  const char* check = state.range(0) == 2 ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(full.path.c_str(), &db, SQLITE_OPEN_READONLY,
                    checksums ? HiveChecksumVfs() : nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, check, -1, &stmt, nullptr);
    if (sqlite3_step(stmt) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) != "ok")
      state.SkipWithError("the check failed");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_HiveCheckAtOpen)
    ->ArgName("how")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

// The whole open of a start, checks and all.
void BM_OpenHive(benchmark::State& state) {
  FullHive full;
  for (auto _ : state) {
    std::string error;
    auto reg = Registry::Open(full.path, {}, &error);
    if (!reg) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_OpenHive)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovix::platform
