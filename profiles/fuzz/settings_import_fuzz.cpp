// libFuzzer target: the settings import, from the file to the registry. The first byte
// picks the code page (bit 0) and which registry write fails (bits 1-7; 0: none), the rest
// is the file.
//
// - The parser: a plan that passes names only keys inside the stores, a store first; in
//   code page 1252 a quoted text reads back what EscapeRegText wrote.
// - The whole import against an in-memory hive holding one adapter's settings: after it,
//   the hive is the old one (the import failed, the host was not called) or holds the
//   complete new stores (every key of the file with exactly its values, nothing else below
//   the stores), and the rest of the hive is untouched. The import clears a store of its
//   profiles and groups, not of its own values: a value of the store key that the file
//   does not name is kept as it was.
//   The rest of the hive is checked as the import writes: a write outside the store (or
//   of anything but "radioEnable" in its adapter key) traps at once, and so does a group
//   of writes left open. Only the store and that key are then compared after a failure,
//   and only when a write reached the hive.
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_script.h"
#include "profiles/profile_store.h"
#include "profiles/settings_export.h"
#include "profiles/settings_import.h"
#include "profiles/settings_key.h"
#include "tests/profiles/settings_fixture.h"
#include "tests/support/forwarding_registry.h"

using namespace tovix;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

namespace {

constexpr std::string_view kStore = "\\CustomParams\\Configurations";

// Appends the character at `i` as the hive tells names apart: an ASCII letter folded, but not
// the second byte of a double-byte character (which may look like a letter or a backslash);
// `i` ends on the character's last byte.
void AppendFolded(std::string& out, std::string_view text, std::size_t& i,
                  std::uint32_t code_page) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (platform::IsDbcsLeadByte(code_page, c) && i + 1 < text.size()) {
    out += text[i];
    out += text[++i];
  } else {
    out += static_cast<char>(std::toupper(c));
  }
}

std::string Folded(std::string_view name, std::uint32_t code_page) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) AppendFolded(out, name, i, code_page);
  return out;
}

// A key as the hive tells keys apart: its root, then its non-empty components, folded, each
// after a backslash. `ends`, when given, receives the id's length after each component: the
// ids of the key's ancestors.
std::string KeyId(std::string_view base, std::string_view path, std::uint32_t code_page,
                  std::vector<std::size_t>* ends = nullptr) {
  std::string id(base);
  id.reserve(base.size() + path.size() + 1);
  bool open = false;  // a component has begun
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      if (open && ends != nullptr) ends->push_back(id.size());
      open = false;
      continue;
    }
    if (!open) id += '\\';
    open = true;
    AppendFolded(id, path, i, code_page);
  }
  if (open && ends != nullptr) ends->push_back(id.size());
  return id;
}

bool Within(const std::string& id, const std::string& key) {
  return id.size() >= key.size() && id.compare(0, key.size(), key) == 0 &&
         (id.size() == key.size() || id[key.size()] == '\\');
}

// Fails the n-th write of the hive (0: none), reads in the chosen code page, and traps a
// write anywhere but the sample's store (its subtree), "radioEnable" of its adapter key and
// the three switches of the Settings key.
// The import reaches the hive only through the registry it is handed, so every write it
// makes passes here: the user's settings and the rest of the hive are untouched when none
// is trapped, and the hive is the sample still when none reached it at all. Keys are told
// apart by the path each handle was opened at.
class FailingRegistry final : public testing::ForwardingRegistry {
 public:
  FailingRegistry(platform::Registry& inner, int fail_at, std::uint32_t code_page,
                  const std::string& store, const std::string& adapter)
      : ForwardingRegistry(inner),
        fail_at_(fail_at),
        code_page_(code_page),
        store_(store),
        adapter_(adapter),
        settings_(KeyId("HKCU", profiles::kSettingsKeyPath, code_page)) {}
  platform::WinError OpenKey(platform::HKey p, std::string_view s, platform::RegAccess a,
                             platform::HKey* k) override {
    const platform::WinError e = ForwardingRegistry::OpenKey(p, s, a, k);
    if (e == platform::kErrorSuccess) keys_[*k] = KeyId(IdOf(p), s, code_page_);
    return e;
  }
  platform::WinError CreateKey(platform::HKey p, std::string_view s, platform::RegAccess a,
                               platform::HKey* k, bool* c) override {
    std::string id = KeyId(IdOf(p), s, code_page_);
    if (!Within(id, store_) && id != settings_) __builtin_trap();  // a key made elsewhere
    if (Fails()) return platform::kErrorAccessDenied;
    const platform::WinError e = ForwardingRegistry::CreateKey(p, s, a, k, c);
    if (e == platform::kErrorSuccess) keys_[*k] = std::move(id);
    return e;
  }
  platform::WinError CloseKey(platform::HKey k) override {
    keys_.erase(k);
    return ForwardingRegistry::CloseKey(k);
  }
  platform::WinError SetValue(platform::HKey k, std::string_view n, platform::RegType t,
                              const std::uint8_t* d, std::uint32_t s) override {
    const std::string id = IdOf(k);
    const bool a_switch = id == settings_ && (profiles::EqualsIgnoreCase(n, "IpSwitching") ||
                                              profiles::EqualsIgnoreCase(n, "AutoProfile") ||
                                              profiles::EqualsIgnoreCase(n, "Notifications"));
    if (!Within(id, store_) && !a_switch &&
        !(id == adapter_ && profiles::EqualsIgnoreCase(n, "radioEnable")))
      __builtin_trap();  // a value written outside the store
    if (Fails()) return platform::kErrorAccessDenied;
    return ForwardingRegistry::SetValue(k, n, t, d, s);
  }
  platform::WinError DeleteValue(platform::HKey k, std::string_view n) override {
    if (!Within(IdOf(k), store_)) __builtin_trap();
    if (Fails()) return platform::kErrorAccessDenied;
    return ForwardingRegistry::DeleteValue(k, n);
  }
  platform::WinError DeleteKey(platform::HKey p, std::string_view s) override {
    if (!Within(KeyId(IdOf(p), s, code_page_), store_)) __builtin_trap();
    if (Fails()) return platform::kErrorAccessDenied;
    return ForwardingRegistry::DeleteKey(p, s);
  }
  platform::WinError DeleteTree(platform::HKey p, std::string_view s) override {
    if (!Within(KeyId(IdOf(p), s, code_page_), store_)) __builtin_trap();
    if (Fails()) return platform::kErrorAccessDenied;
    return ForwardingRegistry::DeleteTree(p, s);
  }
  // Every group the import begins it also ends: one committed or undone beyond its own
  // would end or undo the group the hive is kept in between inputs.
  platform::WinError BeginTransaction() override {
    const platform::WinError e = ForwardingRegistry::BeginTransaction();
    if (e == platform::kErrorSuccess) ++depth_;
    return e;
  }
  platform::WinError CommitTransaction() override {
    if (--depth_ < 0) __builtin_trap();
    return ForwardingRegistry::CommitTransaction();
  }
  void RollbackTransaction() override {
    if (--depth_ < 0) __builtin_trap();
    ForwardingRegistry::RollbackTransaction();
  }
  std::uint32_t CodePage() const override { return code_page_; }

  // Writes passed on to the hive, whatever their result.
  int reached() const { return reached_; }
  int depth() const { return depth_; }

 private:
  bool Fails() {
    if (++writes_ == fail_at_) return true;
    ++reached_;
    return false;
  }
  // A handle's key; one the import did not open here is no key it may write to.
  std::string IdOf(platform::HKey key) const {
    if (key == kHkeyLocalMachine) return "HKLM";
    if (key == kHkeyCurrentUser) return "HKCU";
    if (key == platform::kHkeyClassesRoot) return "HKCR";
    const auto it = keys_.find(key);
    return it == keys_.end() ? "?" : it->second;
  }

  int fail_at_;
  int writes_ = 0;
  int reached_ = 0;
  int depth_ = 0;
  std::uint32_t code_page_;
  const std::string& store_;
  const std::string& adapter_;
  const std::string settings_;
  std::map<platform::HKey, std::string> keys_;
};

class Host final : public profiles::ImportHost {
 public:
  void SwitchRadio(bool) override { ++calls; }
  void ReloadAndSaveStores() override { ++calls; }
  void ApplySettings(std::uint32_t, std::uint32_t, std::optional<std::uint32_t>) override {
    ++calls;
  }
  void RearmGroupWatch() override { ++calls; }
  int calls = 0;
};

// The key at `path` as it stands: its name as stored, its values in their order with their
// types and bytes, then (with `deep`) its subkeys the same way. Exact where an export
// leaves out values of some types. Subkeys are opened from their parent's handle: a walk
// from the root for each costs a query per component.
void Snapshot(platform::Registry& hive, platform::HKey parent, std::string_view name,
              const std::string& path, bool deep, std::string& out) {
  platform::HKey key = platform::kNoKey;
  if (hive.OpenKey(parent, name, platform::kKeyRead, &key) != platform::kErrorSuccess) return;
  out += "[" + path + "]\n";
  platform::RegValue value;
  for (std::uint32_t i = 0; hive.EnumValue(key, i, &value) == platform::kErrorSuccess; ++i) {
    out += value.name + '\0' + std::to_string(value.type) + ':' +
           std::to_string(value.data.size()) + ':';
    out.append(value.data.begin(), value.data.end());
    out += '\n';
  }
  std::string child;
  for (std::uint32_t i = 0; deep && hive.EnumKey(key, i, &child) == platform::kErrorSuccess; ++i)
    Snapshot(hive, key, child, path + "\\" + child, true, out);
  hive.CloseKey(key);
}

void Snapshot(platform::Registry& hive, const std::string& path, bool deep, std::string& out) {
  Snapshot(hive, kHkeyLocalMachine, path, path, deep, out);
}

// Every key below `path` (its own path included), by `KeyId`.
void Keys(platform::Registry& hive, platform::HKey parent, std::string_view name,
          const std::string& id, std::set<std::string>& out) {
  platform::HKey key = platform::kNoKey;
  if (hive.OpenKey(parent, name, platform::kKeyRead, &key) != platform::kErrorSuccess) return;
  out.insert(id);
  std::string child;
  for (std::uint32_t i = 0; hive.EnumKey(key, i, &child) == platform::kErrorSuccess; ++i)
    Keys(hive, key, child, id + KeyId("", child, hive.CodePage()), out);
  hive.CloseKey(key);
}

void Keys(platform::Registry& hive, const std::string& path, std::set<std::string>& out) {
  Keys(hive, kHkeyLocalMachine, path, KeyId("", path, hive.CodePage()), out);
}

void CheckParserPlan(const profiles::ImportPlan& plan) {
  const std::string class_key = std::string(profiles::kNetClassKeyPath) + "\\";
  for (const profiles::ImportedKey& key : plan.keys) {
    if (!profiles::EqualsIgnoreCase(key.path.substr(0, class_key.size()), class_key))
      __builtin_trap();
    const std::size_t instance_end = key.path.find('\\', class_key.size());
    if (instance_end == std::string::npos ||
        !profiles::EqualsIgnoreCase(key.path.substr(instance_end, kStore.size()), kStore))
      __builtin_trap();
  }
  if (!plan.keys.empty() && plan.keys.front().adapter_key.empty()) __builtin_trap();
}

// A key's values by folded name.
using Values = std::map<std::string, platform::RegValue>;

Values ValuesOf(platform::Registry& hive, const std::string& path) {
  Values values;
  platform::HKey key = platform::kNoKey;
  if (hive.OpenKey(kHkeyLocalMachine, path, platform::kKeyRead, &key) != platform::kErrorSuccess)
    return values;
  platform::RegValue value;
  for (std::uint32_t i = 0; hive.EnumValue(key, i, &value) == platform::kErrorSuccess; ++i)
    values[Folded(value.name, hive.CodePage())] = value;
  hive.CloseKey(key);
  return values;
}

// The stores after a done import: the plan's keys (and the keys between them and their
// store), each with the plan's last value of every name since its store was last named,
// and nothing else; a store key also keeps the values it had before (`kept`, by `KeyId`)
// that the file does not name. Keys and names compare as the hive compares them.
void CheckNewStores(platform::Registry& hive, const profiles::ImportPlan& plan,
                    const std::map<std::string, Values>& kept) {
  const std::uint32_t code_page = hive.CodePage();
  struct Wanted {
    std::string path;  // as the file wrote it last
    std::map<std::string, const profiles::ImportedValue*> values;
  };
  std::map<std::string, Wanted> want;
  std::set<std::string> stores;
  for (const profiles::ImportedKey& key : plan.keys) {
    const std::string id = KeyId("", key.path, code_page);
    if (!key.adapter_key.empty()) {
      // Every header of a store empties it: what the file wrote below it before is gone.
      for (auto it = want.begin(); it != want.end();)
        it = Within(it->first, id) && it->first != id ? want.erase(it) : std::next(it);
      stores.insert(id);
    }
    Wanted& wanted = want[id];
    wanted.path = key.path;
    for (const profiles::ImportedValue& v : key.values)
      wanted.values[Folded(v.name, code_page)] = &v;
  }
  std::set<std::string> expected;
  for (const auto& [id, wanted] : want) {
    std::vector<std::size_t> ends;
    KeyId("", wanted.path, code_page, &ends);
    bool in_store = false;
    for (auto end = ends.rbegin(); end != ends.rend() && !in_store; ++end) {
      const std::string up = id.substr(0, *end);
      in_store = stores.count(up) != 0;
      expected.insert(up);
    }
    if (!in_store) __builtin_trap();  // a key outside every store
  }
  std::set<std::string> found;
  for (const auto& [id, wanted] : want)
    if (stores.count(id)) Keys(hive, wanted.path, found);
  for (const auto& entry : want)
    if (!found.count(entry.first)) __builtin_trap();  // a key of the file is missing
  for (const std::string& id : found)
    if (!expected.count(id)) __builtin_trap();  // a key the file did not name
  for (const auto& [id, wanted] : want) {
    platform::HKey key = platform::kNoKey;
    if (hive.OpenKey(kHkeyLocalMachine, wanted.path, platform::kKeyRead, &key) !=
        platform::kErrorSuccess)
      __builtin_trap();
    const auto before = kept.find(id);
    std::size_t count = wanted.values.size();
    if (before != kept.end()) {
      for (const auto& [name, value] : before->second) {
        if (wanted.values.count(name)) continue;
        ++count;
        platform::RegType type = platform::kRegNone;
        platform::Bytes data;
        if (hive.QueryValue(key, value.name, &type, &data) != platform::kErrorSuccess ||
            type != value.type || data != value.data)
          __builtin_trap();  // a store's own value the file did not name was changed
      }
    }
    platform::RegKeyInfo info;
    if (hive.QueryInfoKey(key, &info) != platform::kErrorSuccess || info.values != count)
      __builtin_trap();
    for (const auto& [name, value] : wanted.values) {
      platform::RegType type = platform::kRegNone;
      platform::Bytes data;
      if (hive.QueryValue(key, value->name, &type, &data) != platform::kErrorSuccess ||
          type != value->type || data != value->data)
        __builtin_trap();
    }
    hive.CloseKey(key);
  }
}

// The Settings key's switches as the program saves them: 1 on, anything else off.
void CheckSwitches(platform::Registry& hive, const profiles::ImportPlan& plan) {
  platform::HKey key = platform::kNoKey;
  if (hive.OpenKey(kHkeyCurrentUser, profiles::kSettingsKeyPath, platform::kKeyRead, &key) !=
      platform::kErrorSuccess)
    __builtin_trap();
  const auto is = [&](const char* name, std::optional<std::uint32_t> want) {
    std::uint32_t value = 99;
    hive.GetDword(key, name, &value);
    if (want && value != (*want == 1 ? 1u : 0u)) __builtin_trap();
  };
  is("IpSwitching", plan.IpSwitching);
  is("AutoProfile", plan.AutoProfile);
  is("Notifications", plan.Notifications);
  hive.CloseKey(key);
}

// The file as the import reads it: a file in memory, named through /proc.
std::string MemoryFile(std::string_view text) {
  static int fd = -1;
  if (fd < 0) fd = memfd_create("import", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

// An in-memory hive holding one adapter's settings: its one store and adapter key, and
// what a failed import must leave of them and of the Settings key.
struct Sample {
  std::unique_ptr<platform::Registry> hive;
  std::string store_path;
  std::string adapter_path;
  std::string store_id;
  std::string adapter_id;
  std::string snapshot;  // the adapter key's values, the store's subtree, the Settings key
  Values store_values;
};

std::string SnapshotOf(platform::Registry& hive, const Sample& s) {
  std::string out;
  Snapshot(hive, s.adapter_path, false, out);
  Snapshot(hive, s.store_path, true, out);
  Snapshot(hive, kHkeyCurrentUser, profiles::kSettingsKeyPath,
           std::string(profiles::kSettingsKeyPath), false, out);
  return out;
}

// One sample per code page: the hive splits and folds names in its own code page, which
// must be the one the import reads the file in.
Sample MakeSample(std::uint32_t code_page) {
  Sample s;
  std::string error;
  s.hive = platform::Registry::Open(":memory:", {true, true, code_page}, &error);
  if (!s.hive) std::abort();
  profiles::testing::WriteSampleSettings(*s.hive);
  s.adapter_path = profiles::testing::SampleAdapterKey();
  s.store_path = s.adapter_path + std::string(kStore);
  s.adapter_id = KeyId("HKLM", s.adapter_path, code_page);
  s.store_id = KeyId("HKLM", s.store_path, code_page);
  s.snapshot = SnapshotOf(*s.hive, s);
  s.store_values = ValuesOf(*s.hive, s.store_path);
  if (s.snapshot.empty() || s.store_values.empty()) std::abort();
  return s;
}

Sample& TheSample(std::uint32_t code_page) {
  static Sample western = MakeSample(1252);
  static Sample japanese = MakeSample(932);
  return code_page == 932 ? japanese : western;
}

}  // namespace

// The hive's pages come from one block rather than a sanitizer's allocation each, which cost
// most of an input's time; statistics of the allocator are not wanted here either.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int header = 0;
  sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header);
  constexpr int kPages = 4096;
  const int slot = 4096 + header;
  static std::vector<std::uint64_t> block(static_cast<std::size_t>(slot) * kPages / 8 + 1);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, block.data(), slot, kPages);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t code_page = (data[0] & 1) ? 932 : 1252;
  const int fail_at = data[0] >> 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  profiles::ImportPlan plan;
  const bool parsed =
      profiles::ParseSettingsScript(text, code_page, plan) == profiles::ImportResult::kDone;
  if (parsed) CheckParserPlan(plan);

  if (code_page == 1252) {
    const std::string quoted = "\"" + platform::EscapeRegText(text, 1252) + "\"";
    std::size_t pos = 0;
    std::string back;
    if (!platform::ReadRegQuoted(quoted, pos, 1252, back) || back != text || pos != quoted.size())
      __builtin_trap();
  }

  // One hive for every input: each input runs inside a group of writes that is undone at
  // its end, so the next finds the sample again (making and checking the sample per input
  // cost most of the time). The import's own group is then a nested one: its all-or-nothing
  // rollback is the same.
  Sample& sample = TheSample(code_page);
  platform::Registry* const hive = sample.hive.get();
  if (hive->BeginTransaction() != platform::kErrorSuccess) std::abort();
  struct Undo {
    platform::Registry& hive;
    ~Undo() { hive.RollbackTransaction(); }
  } undo{*hive};

  // The hive is the sample here, whose only store is the sample's: another store the file
  // names does not exist, and the import fails on it.
  std::map<std::string, Values> kept;
  if (parsed) {
    for (const profiles::ImportedKey& key : plan.keys)
      if (!key.adapter_key.empty() && KeyId("HKLM", key.path, code_page) == sample.store_id)
        kept[KeyId("", key.path, code_page)] = sample.store_values;
  }

  FailingRegistry registry(*hive, fail_at, code_page, sample.store_id, sample.adapter_id);
  Host host;
  const profiles::ImportResult result = profiles::ImportSettings(registry, MemoryFile(text), host);
  if (registry.depth() != 0) __builtin_trap();  // a group of writes left open

  // Of the user's settings the import writes the switches, with the stores; every other
  // key outside the store it leaves: the registry above traps any write there.
  if (result != profiles::ImportResult::kDone) {
    if (host.calls != 0) __builtin_trap();
    if (registry.reached() > 0 && SnapshotOf(*hive, sample) != sample.snapshot)
      __builtin_trap();  // a failed import left part of its writes
    return 0;
  }
  if (!parsed || host.calls < 3) __builtin_trap();
  CheckNewStores(*hive, plan, kept);
  CheckSwitches(*hive, plan);
  return 0;
}
