// libFuzzer target: the settings import, from the file to the registry. The first byte
// picks the code page (bit 0) and which registry write fails (bits 1-7; 0: none), the rest
// is the file.
//
// - The parser: a plan that passes names only keys inside the stores, a store first; in
//   code page 1252 a quoted text reads back what EscapeRegText wrote.
// - The whole import against an in-memory hive holding one adapter's settings: after it,
//   the hive is the old one (the import failed, the host was not called) or holds the
//   complete new stores (every key of the file with exactly its values, nothing else below
//   the stores), and the rest of the hive is untouched.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_script.h"
#include "profiles/profile_store.h"
#include "profiles/settings_export.h"
#include "profiles/settings_import.h"
#include "tests/profiles/settings_fixture.h"
#include "tests/support/forwarding_registry.h"

using namespace tovix;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

namespace {

constexpr std::string_view kStore = "\\CustomParams\\Configurations";

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Fails the n-th write of the hive (0: none) and reads in the chosen code page.
class FailingRegistry final : public testing::ForwardingRegistry {
 public:
  FailingRegistry(platform::Registry& inner, int fail_at, std::uint32_t code_page)
      : ForwardingRegistry(inner), fail_at_(fail_at), code_page_(code_page) {}
  platform::WinError CreateKey(platform::HKey p, std::string_view s, platform::RegAccess a,
                               platform::HKey* k, bool* c) override {
    if (Fails()) return platform::kErrorAccessDenied;
    return ForwardingRegistry::CreateKey(p, s, a, k, c);
  }
  platform::WinError SetValue(platform::HKey k, std::string_view n, platform::RegType t,
                              const std::uint8_t* d, std::uint32_t s) override {
    if (Fails()) return platform::kErrorAccessDenied;
    return ForwardingRegistry::SetValue(k, n, t, d, s);
  }
  platform::WinError DeleteTree(platform::HKey p, std::string_view s) override {
    if (Fails()) return platform::kErrorAccessDenied;
    return ForwardingRegistry::DeleteTree(p, s);
  }
  std::uint32_t CodePage() const override { return code_page_; }

 private:
  bool Fails() { return ++writes_ == fail_at_; }
  int fail_at_;
  int writes_ = 0;
  std::uint32_t code_page_;
};

class Host final : public profiles::ImportHost {
 public:
  void SwitchRadio(bool) override { ++calls; }
  void ReloadAndSaveStores() override { ++calls; }
  void ApplySettings(std::uint32_t, std::uint32_t) override { ++calls; }
  void RearmGroupWatch() override { ++calls; }
  int calls = 0;
};

std::string Dump(platform::Registry& hive, const char* root_name, platform::HKey root,
                 const char* path) {
  std::string out;
  profiles::ExportKey(hive, root, root_name, path, out);
  return out;
}

// Every key below `path` (its own path included), lower-cased.
void Keys(platform::Registry& hive, const std::string& path, std::set<std::string>& out) {
  platform::HKey key = platform::kNoKey;
  if (hive.OpenKey(kHkeyLocalMachine, path, platform::kKeyRead, &key) != platform::kErrorSuccess)
    return;
  out.insert(Lower(path));
  std::vector<std::string> children;
  std::string name;
  for (std::uint32_t i = 0; hive.EnumKey(key, i, &name) == platform::kErrorSuccess; ++i)
    children.push_back(name);
  hive.CloseKey(key);
  for (const std::string& child : children) Keys(hive, path + "\\" + child, out);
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

// The stores after a done import: the plan's keys (and the keys between them and their
// store), each with the plan's last value of every name, and nothing else.
void CheckNewStores(platform::Registry& hive, const profiles::ImportPlan& plan) {
  std::map<std::string, std::map<std::string, const profiles::ImportedValue*>> want;
  std::set<std::string> stores;
  for (const profiles::ImportedKey& key : plan.keys) {
    auto& values = want[Lower(key.path)];
    for (const profiles::ImportedValue& v : key.values) values[Lower(v.name)] = &v;
    if (!key.adapter_key.empty()) stores.insert(key.path);
  }
  std::set<std::string> lower_stores;
  for (const std::string& store : stores) lower_stores.insert(Lower(store));
  std::set<std::string> expected;
  for (const auto& entry : want) {
    std::string path = entry.first;
    for (;;) {
      expected.insert(path);
      if (lower_stores.count(path)) break;
      const std::size_t cut = path.rfind('\\');
      if (cut == std::string::npos) __builtin_trap();  // a key outside every store
      path.resize(cut);
    }
  }
  std::set<std::string> found;
  for (const std::string& store : stores) Keys(hive, store, found);
  for (const auto& entry : want)
    if (!found.count(entry.first)) __builtin_trap();  // a key of the file is missing
  for (const std::string& path : found)
    if (!expected.count(path)) __builtin_trap();  // a key the file did not name
  for (const auto& [path, values] : want) {
    platform::HKey key = platform::kNoKey;
    if (hive.OpenKey(kHkeyLocalMachine, path, platform::kKeyRead, &key) != platform::kErrorSuccess)
      __builtin_trap();
    platform::RegKeyInfo info;
    if (hive.QueryInfoKey(key, &info) != platform::kErrorSuccess || info.values != values.size())
      __builtin_trap();
    for (const auto& [name, value] : values) {
      platform::RegType type = platform::kRegNone;
      platform::Bytes data;
      if (hive.QueryValue(key, value->name, &type, &data) != platform::kErrorSuccess ||
          type != value->type || data != value->data)
        __builtin_trap();
    }
    hive.CloseKey(key);
  }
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

}  // namespace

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

  std::string error;
  auto hive = platform::Registry::Open(":memory:", {true, true}, &error);
  if (!hive) std::abort();
  profiles::testing::WriteSampleSettings(*hive);
  const std::string stores_before = Dump(*hive, "HKEY_LOCAL_MACHINE", kHkeyLocalMachine, "SYSTEM");
  const std::string user_before = Dump(*hive, "HKEY_CURRENT_USER", kHkeyCurrentUser, "SOFTWARE");

  FailingRegistry registry(*hive, fail_at, code_page);
  Host host;
  const profiles::ImportResult result = profiles::ImportSettings(registry, MemoryFile(text), host);

  // The user's settings are the host's to write; the import itself leaves them.
  if (Dump(*hive, "HKEY_CURRENT_USER", kHkeyCurrentUser, "SOFTWARE") != user_before)
    __builtin_trap();
  if (result != profiles::ImportResult::kDone) {
    if (host.calls != 0) __builtin_trap();
    if (Dump(*hive, "HKEY_LOCAL_MACHINE", kHkeyLocalMachine, "SYSTEM") != stores_before)
      __builtin_trap();  // a failed import left part of its writes
    return 0;
  }
  if (!parsed || host.calls < 3) __builtin_trap();
  CheckNewStores(*hive, plan);
  return 0;
}
