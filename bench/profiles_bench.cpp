// The cost of saving and loading a full profile store (24 profiles, 8 groups) on a hive
// file: what every connect and every group step pays.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/cost_runs.h"
#include "platform/registry.h"
#include "profiles/profile_store.h"

namespace {

using namespace tovix;

constexpr const char* kAdapterKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

profiles::ProfileStore FullStore() {
  profiles::ProfileStore store;
  for (int i = 0; i < 24; ++i) {
    profiles::WlanProfile p;
    p.ConfigurationName = "Profile " + std::to_string(i);
    p.NetworkName = "Network-" + std::to_string(i);
    p.EnableSecurity = 1;
    p.SharedKey1 = "0123456789ABCDEF0123456789";
    p.SharedKey1Length = 104;
    p.keyType0 = 1;
    p.SharedKey2 = "hello";
    p.leapUserName = "user";
    p.leapUserPasswd = "password";
    p.leapUserPasswdLength = 64;
    p.clist = 36;
    store.profiles.push_back(p);
  }
  for (int j = 0; j < 8; ++j)
    store.groups.push_back({"Group " + std::to_string(j), {"Profile 1", "Profile 2", "Profile 3"}, 3});
  store.currentIndex = 3;
  return store;
}

std::unique_ptr<platform::Registry> Hive(const std::string& path) {
  std::string error;
  auto hive = platform::Registry::Open(path, {}, &error);
  platform::HKey key = platform::kNoKey;
  hive->CreateKey(platform::kHkeyLocalMachine, kAdapterKey, platform::kKeyAllAccess, &key);
  hive->SetString(key, "CardCfgId", "6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5");
  hive->CloseKey(key);
  return hive;
}

// A hive file in the temporary folder, removed with its log when done.
class HiveFile {
 public:
  HiveFile()
      : path_((std::filesystem::temp_directory_path() /
               ("tovix-bench-store-" + std::to_string(getpid()) + ".db"))
                  .string()) {
    Remove();
    hive_ = Hive(path_);
  }
  ~HiveFile() {
    hive_.reset();
    Remove();
  }
  platform::Registry& registry() { return *hive_; }
  const std::string& path() const { return path_; }

 private:
  void Remove() const {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
  }
  std::string path_;
  std::unique_ptr<platform::Registry> hive_;
};

// The save commits durably: what a user's OK pays. Each one replaces the store the one
// before wrote.
void BM_SaveFullStore(benchmark::State& state) {
  HiveFile file;
  const auto store = FullStore();
  store.Save(file.registry(), platform::kHkeyLocalMachine, kAdapterKey);
  for (auto _ : state) store.Save(file.registry(), platform::kHkeyLocalMachine, kAdapterKey);
}
BENCHMARK(BM_SaveFullStore)->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool kSaveCost = bench::RegisterCostRuns("save", BM_SaveFullStore, 5);

// Loads the store again and again; with `other`, another connection commits a write
// before each load, so that nothing read before may be kept.
void Load(benchmark::State& state, platform::Registry& hive, platform::Registry* other = nullptr) {
  FullStore().Save(hive, platform::kHkeyLocalMachine, kAdapterKey);
  profiles::ProfileStore().Load(hive, platform::kHkeyLocalMachine, kAdapterKey);
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (other != nullptr) {
      state.PauseTiming();
      other->SetDword(platform::kHkeyCurrentUser, "Elsewhere", ++n);
      state.ResumeTiming();
    }
    profiles::ProfileStore store;
    benchmark::DoNotOptimize(store.Load(hive, platform::kHkeyLocalMachine, kAdapterKey));
  }
}

void BM_LoadFullStore(benchmark::State& state) { Load(state, *Hive(":memory:")); }
BENCHMARK(BM_LoadFullStore)->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool kLoadCost = bench::RegisterCostRuns("load-warm", BM_LoadFullStore, 5);

void BM_LoadFullStoreFromFile(benchmark::State& state) {
  HiveFile file;
  Load(state, file.registry());
}
BENCHMARK(BM_LoadFullStoreFromFile)->Unit(benchmark::kMillisecond);

void BM_LoadFullStoreAfterAnotherWrite(benchmark::State& state) {
  HiveFile file;
  std::string error;
  auto other = platform::Registry::Open(file.path(), {}, &error);
  Load(state, file.registry(), other.get());
}
BENCHMARK(BM_LoadFullStoreAfterAnotherWrite)->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool kColdLoadCost =
    bench::RegisterCostRuns("load-after-write", BM_LoadFullStoreAfterAnotherWrite, 5);

}  // namespace
