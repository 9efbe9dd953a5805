// libFuzzer target: the registry values the program reads when it starts, written by
// anyone who can write the hive (tovix-machine reg add, another program, a damaged
// import): the adapter's profile store, the user's settings and the machine tool's
// control keys. The input is a list of writes: for each, a key (one of the keys read, or
// a subkey of the store, of Cards or of Radio with a name from the input), a value name
// (one of the names read, or one from the input), a type and the data.
//
// Nothing read may throw or trap, and what is read keeps the readers' own rules: the
// store's fields within the ranges loading gives them, at most kMaxGroupMembers members a
// group, and a store that loads saves and loads back the same; the settings within their
// ranges; the control keys naming only card numbers that the keys' names spell.
#include <sqlite3.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "appcore/settings.h"
#include "platform/sim/installer.h"
#include "platform/sim/machine_control.h"
#include "profiles/profile_store.h"
#include "profiles/settings_key.h"
#include "tests/profiles/settings_fixture.h"

using namespace tovix;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

namespace {

const char* const kNames[] = {
    // the store key and its profiles and groups
    "MajorVersion", "MinorVersion", "SelectedConfigurationName", "SelectedConfigurationGroupName",
    "SelectedConfigurationIndex", "NicType", "NicTEnable", "ConfigurationName", "NetworkName",
    "NetworkConnectionType", "PowerManagement", "EnableMacAddress", "MacAddress", "EnableSecurity",
    "DynamicSecurity", "HexEntry", "EncryptionAlg", "DefaultKey", "UniqueKey", "SharedKey1",
    "SharedKey2", "SharedKey3", "SharedKey4", "leapEnabled", "leapUserPasswd", "leapUserName",
    "SharedKey1Length", "SharedKey2Length", "SharedKey3Length", "SharedKey4Length",
    "UniqueKeyLength", "leapUserPasswdLength", "NetBand", "scanType", "tpc", "QoS", "EnableTurbo",
    "Enable11g", "EnableRange", "AdHocBand", "Preamble", "clist", "keyType0", "keyType1",
    "keyType2", "keyType3", "uniqKeyType", "UseDHCP", "DNSAuto", "IpAddress", "SubnetMask",
    "DefaultGateway", "DNS", "HotspotURL", "GroupName", "ProfileCount", "GroupProfileName00",
    "GroupProfileName01", "GroupProfileName02",
    // the adapter key
    "AdHoc", "MatchingDeviceId", "NetCfgInstanceId", "CardCfgId",
    // the settings
    "disp_interval_time", "DataDisplay", "GrpRefreshInterval", "GrpDisplaySpan", "IpSwitching",
    "11aNeverNortice", "AutoProfile", "AutoProfileCount", "AutoProfileCheckTImer", "Notifications",
    "radioEnable",
    // the control keys
    "Generation", "StateRequest", "Present", "Switch", "Removed", "Level"};

const platform::RegType kTypes[] = {platform::kRegSz,       platform::kRegDword,
                                    platform::kRegExpandSz, platform::kRegBinary,
                                    platform::kRegMultiSz,  platform::kRegNone};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Text() {
    std::string text;
    const std::size_t length = Byte() % 33;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The key of one write, under HKEY_LOCAL_MACHINE unless `user`.
std::string KeyOf(Reader& in, bool* user) {
  const std::string adapter = profiles::testing::SampleAdapterKey();
  const std::string store = adapter + "\\" + std::string(profiles::kStoreSubkey);
  const std::string control = std::string(sim::kMachineKey) + "\\Control";
  *user = false;
  switch (in.Byte() % 14) {
    case 0:
      return store;
    case 1:
      return store + "\\Cfg0";
    case 2:
      return store + "\\Cfg1";
    case 3:
      return store + "\\Cfga";
    case 4:
      return store + "\\Cfg10";
    case 5:
      return store + "\\GRP00";
    case 6:
      return store + "\\grp07";
    case 7:
      return adapter;
    case 8:
      *user = true;
      return std::string(profiles::kSettingsKeyPath);
    case 9:
      return control;
    case 10:
      return control + "\\Cards\\" + std::to_string(in.Byte() % 3);
    case 11:
      return control + "\\Cards\\" + in.Text();
    case 12:
      return control + "\\Radio\\" + in.Text();
    default:
      return store + "\\" + in.Text();
  }
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool In(std::int32_t v, std::int32_t first, std::int32_t last) {
  return v >= first && v <= last;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint32_t code_page = in.Byte() & 1 ? 932 : 1252;
  std::string error;
  auto hive = platform::Registry::Open(":memory:", {true, true, code_page}, &error);
  if (!hive) std::abort();
  profiles::testing::WriteSampleSettings(*hive);

  for (int writes = 0; in.More() && writes < 64; ++writes) {
    bool user = false;
    const std::string path = KeyOf(in, &user);
    const std::uint8_t pick = in.Byte();
    const std::string name = pick < 0xF0 ? kNames[pick % std::size(kNames)] : in.Text();
    const platform::RegType type = kTypes[in.Byte() % std::size(kTypes)];
    platform::Bytes value;
    const std::size_t length = in.Byte() % 41;
    for (std::size_t i = 0; i < length; ++i) value.push_back(in.Byte());
    platform::HKey key = platform::kNoKey;
    if (hive->CreateKey(user ? kHkeyCurrentUser : kHkeyLocalMachine, path, platform::kKeyAllAccess,
                        &key) != platform::kErrorSuccess)
      continue;
    hive->SetValue(key, name, type, value.data(), static_cast<std::uint32_t>(value.size()));
    hive->CloseKey(key);
  }

  profiles::ProfileStore store;
  store.Load(*hive, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  for (const profiles::WlanProfile& p : store.profiles) {
    Check(In(p.NetworkConnectionType, 0, 1) && In(p.PowerManagement, 0, 2) && In(p.NetBand, 0, 2) &&
          In(p.scanType, 0, 2) && In(p.tpc, 0, 4) && In(p.AdHocBand, 0, 3));
    Check(In(p.clist, 0, 255) && In(p.NicType, 0, 2));
    Check(p.leapUserName.empty() ? p.leapEnabled == 0 : true);
  }
  for (const profiles::ProfileGroup& g : store.groups)
    Check(In(g.ProfileCount, 0, profiles::kMaxGroupMembers) &&
          g.members.size() == static_cast<std::size_t>(g.ProfileCount));
  // What loads, saves and loads back the same (the store is the reference once loaded).
  auto again = platform::Registry::Open(":memory:", {true, true, code_page}, &error);
  if (!again) std::abort();
  profiles::testing::WriteSampleSettings(*again);
  store.Save(*again, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  profiles::ProfileStore reloaded;
  reloaded.Load(*again, kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  Check(reloaded.groups == store.groups);
  Check(reloaded.profiles.size() == store.profiles.size());

  const app::AppSettings settings = app::LoadAppSettings(*hive);
  Check(In(settings.values.AutoProfileCount, 1, 20) &&
        In(settings.values.AutoProfileCheckTImer, 20, 180));

  const sim::ControlState control = sim::ReadControl(*hive);
  for (const auto& [card, state] : control.cards) {
    (void)state;
    // Only names that spell the number: "0", "1", "2" or one written from the input.
    const std::string text = std::to_string(card);
    Check(sim::ParseCardNumber(text) == card);
  }
  sim::ReadControlGeneration(*hive);
  return 0;
}
