// The cost of saving and loading a full profile store (24 profiles, 8 groups) on a hive
// file: what every connect and every group step pays.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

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
    store.groups.push_back(
        {"Group " + std::to_string(j), {"Profile 1", "Profile 2", "Profile 3"}, 3});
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

// The save commits durably: what a user's Connect pays. Each one makes another profile
// the one in use (the store's selection and the driver's mirror change) and renames a
// profile, as an edit does.
void BM_SaveFullStore(benchmark::State& state) {
  HiveFile file;
  auto store = FullStore();
  store.Save(file.registry(), platform::kHkeyLocalMachine, kAdapterKey);
  int n = 0;
  for (auto _ : state) {
    store.currentIndex = n % 24;
    store.currentName = store.profiles[static_cast<std::size_t>(n % 24)].ConfigurationName;
    store.profiles[static_cast<std::size_t>((n * 7) % 24)].NetworkName =
        "Renamed-" + std::to_string(n);
    ++n;
    store.Save(file.registry(), platform::kHkeyLocalMachine, kAdapterKey);
  }
}
BENCHMARK(BM_SaveFullStore)->Unit(benchmark::kMillisecond);

// What the save is held against: one durable transaction of SQLite itself that replaces
// 600 rows (about the store's values), on the same kind of file (write-ahead log, each
// commit synced).
void BM_PeerReplace600Rows(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tovix-bench-peer-" + std::to_string(getpid()) + ".db"))
                               .string();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE v(key INTEGER, name TEXT, data BLOB, PRIMARY KEY(key, name))",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO v VALUES(?, ?, ?)", -1, &insert, nullptr);
  const std::string data(24, 'x');
  int round = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 600; ++i) {
      const std::string name = "value" + std::to_string(i);
      sqlite3_bind_int(insert, 1, i / 25);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, data.data(), static_cast<int>(data.size()) - (round & 1),
                        SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ++round;
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}
BENCHMARK(BM_PeerReplace600Rows)->Unit(benchmark::kMillisecond);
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

void BM_LoadFullStore(benchmark::State& state) {
  Load(state, *Hive(":memory:"));
}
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
