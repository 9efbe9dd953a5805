// libFuzzer target: an export read back by the import gives the same store. The input
// decodes to a store the commands could have made (1-16 profiles of any field values, as
// loading keeps them, and texts of any bytes but zero, up to 8 groups of up to 16 members,
// the selected profile among them), in code page 1252 or 932, and three settings switches. It is
// saved into a hive with the user's settings, exported, imported into another hive that holds the
// same adapter with another store, and exported again: the import must take the file, and
// both exports, and both stores as they load, must be the same.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/profile_store.h"
#include "profiles/settings_export.h"
#include "profiles/settings_import.h"
#include "tests/profiles/settings_fixture.h"

using namespace tovix;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly the small values the fields take, sometimes any 32 bits.
  std::int32_t Int() {
    const std::uint8_t kind = Byte();
    if (kind < 0xF0) return static_cast<std::int32_t>(kind % 8) - 1;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  // A text of any bytes but zero (a registry string ends at its first zero).
  std::string Text(std::size_t max) {
    std::string text;
    const std::size_t length = Byte() % (max + 1);
    for (std::size_t i = 0; i < length; ++i)
      if (const std::uint8_t b = Byte(); b != 0) text.push_back(static_cast<char>(b));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

profiles::WlanProfile DecodeProfile(Reader& in) {
  profiles::WlanProfile p;
  p.ConfigurationName = in.Text(64);
  p.NetworkName = in.Text(32);
  for (std::int32_t* field : {&p.NetworkConnectionType,
                              &p.PowerManagement,
                              &p.EnableMacAddress,
                              &p.EnableSecurity,
                              &p.DynamicSecurity,
                              &p.HexEntry,
                              &p.EncryptionAlg,
                              &p.DefaultKey,
                              &p.leapEnabled,
                              &p.SharedKey1Length,
                              &p.SharedKey2Length,
                              &p.SharedKey3Length,
                              &p.SharedKey4Length,
                              &p.UniqueKeyLength,
                              &p.leapUserPasswdLength,
                              &p.NetBand,
                              &p.scanType,
                              &p.tpc,
                              &p.QoS,
                              &p.EnableTurbo,
                              &p.Enable11g,
                              &p.EnableRange,
                              &p.AdHocBand,
                              &p.Preamble,
                              &p.clist,
                              &p.keyType0,
                              &p.keyType1,
                              &p.keyType2,
                              &p.keyType3,
                              &p.uniqKeyType,
                              &p.UseDHCP,
                              &p.DNSAuto})
    *field = in.Int();
  for (std::string* text : {&p.MacAddress, &p.UniqueKey, &p.SharedKey1, &p.SharedKey2,
                            &p.SharedKey3, &p.SharedKey4, &p.leapUserPasswd, &p.leapUserName,
                            &p.IpAddress, &p.SubnetMask, &p.DefaultGateway, &p.DNS, &p.HotspotURL})
    *text = in.Text(40);
  return p;
}

profiles::ProfileStore DecodeStore(Reader& in) {
  profiles::ProfileStore store;
  const int profiles = 1 + in.Byte() % profiles::kMaxProfiles;
  for (int i = 0; i < profiles; ++i) store.profiles.push_back(DecodeProfile(in));
  const int groups = in.Byte() % (profiles::kMaxGroups + 1);
  for (int j = 0; j < groups; ++j) {
    profiles::ProfileGroup g;
    g.GroupName = in.Text(64);
    const int members = in.Byte() % (profiles::kMaxProfiles + 1);
    for (int k = 0; k < members; ++k) {
      const std::uint8_t pick = in.Byte();
      g.members.push_back(pick < 0xC0
                              ? store.profiles[pick % store.profiles.size()].ConfigurationName
                              : in.Text(64));
    }
    g.ProfileCount = static_cast<std::int32_t>(g.members.size());
    store.groups.push_back(std::move(g));
  }
  store.currentIndex = in.Byte() % profiles;
  store.currentName =
      store.profiles[static_cast<std::size_t>(store.currentIndex)].ConfigurationName;
  if (store.currentName.empty()) store.currentName = store.profiles[0].ConfigurationName = "P";
  store.groupName = in.Byte() < 0x40 && !store.groups.empty() ? store.groups[0].GroupName : "";
  return store;
}

std::unique_ptr<platform::Registry> Hive(std::uint32_t code_page) {
  std::string error;
  auto hive = platform::Registry::Open(":memory:", {true, true, code_page}, &error);
  if (!hive) std::abort();
  profiles::testing::WriteSampleSettings(*hive);
  return hive;
}

std::string Export(platform::Registry& hive, const std::string& file) {
  if (!profiles::ExportSettings(
          hive, file, [] { return std::vector<std::string>{profiles::testing::kInstance}; }))
    std::abort();
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's steps after an import, as far as the hive goes: the stores saved again.
class Host final : public profiles::ImportHost {
 public:
  explicit Host(platform::Registry& hive) : hive_(hive) {}
  void SwitchRadio(bool) override {}
  void ReloadAndSaveStores() override {
    profiles::ProfileStore store;
    store.Load(hive_, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
    store.Save(hive_, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  }
  void ApplySettings(std::uint32_t, std::uint32_t, std::optional<std::uint32_t>) override {}
  void RearmGroupWatch() override {}

 private:
  platform::Registry& hive_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint32_t code_page = in.Byte() & 1 ? 932 : 1252;
  const profiles::ProfileStore store = DecodeStore(in);
  auto original = Hive(code_page);
  {
    platform::HKey key = platform::kNoKey;
    original->CreateKey(kHkeyCurrentUser, profiles::kSettingsKeyPath, platform::kKeyAllAccess,
                        &key);
    for (const char* name : {"IpSwitching", "AutoProfile", "Notifications"})
      original->SetDword(key, name, in.Byte() & 1);
    original->CloseKey(key);
  }
  // As the program holds it: what loading made of the decoded fields.
  store.Save(*original, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  profiles::ProfileStore held;
  held.Load(*original, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  held.Save(*original, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());

  static const std::string file = "/tmp/export-import-fuzz-" + std::to_string(getpid()) + ".reg";
  const std::string first = Export(*original, file);
  auto other = Hive(code_page);
  Host host(*other);
  std::string why;
  if (profiles::ImportSettings(*other, file, host, &why) != profiles::ImportResult::kDone) {
    std::fprintf(stderr, "the import refused the export: %s\n", why.c_str());
    __builtin_trap();
  }
  if (Export(*other, file) != first) __builtin_trap();  // the store or the settings changed

  profiles::ProfileStore before, after;
  before.Load(*original, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  after.Load(*other, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  if (before.profiles != after.profiles || before.groups != after.groups ||
      before.selectedName != after.selectedName || !after.selectedFound)
    __builtin_trap();
  unlink(file.c_str());
  return 0;
}
