// The settings of a user with one adapter: the Settings key as the program saves it and a
// store with a WEP profile, a LEAP profile and a group, saved by the store itself.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "profiles/profile_store.h"
#include "profiles/settings_export.h"

namespace tovix::profiles::testing {

// The same name ends SampleAdapterKey and fills the instance lists the tests hand to
// ExportSettings, which is how an export finds the sample store.
inline constexpr const char* kInstance = "0001";

// Binary mode keeps \r\n as it is for byte comparisons. A path that cannot be opened gives an
// empty string, not an error.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string SampleAdapterKey() {
  return std::string(kNetClassKeyPath) + "\\" + kInstance;
}

inline ProfileStore SampleStore() {
  ProfileStore store;
  WlanProfile wep;
  wep.ConfigurationName = "Office WEP";
  // Quotes and backslashes have to be escaped in an exported file, so the sample carries both.
  wep.NetworkName = "Office \"3F\" C:\\net";
  wep.EnableSecurity = 1;
  wep.DefaultKey = 1;
  wep.SharedKey1 = "0123456789";
  wep.keyType0 = 1;
  wep.clist = 6;
  WlanProfile leap;
  leap.ConfigurationName = "Campus LEAP";
  leap.NetworkName = "campus";
  leap.EnableSecurity = 1;
  leap.DynamicSecurity = 1;
  leap.leapEnabled = 1;
  leap.leapUserName = "alice";
  leap.leapUserPasswd = "s3cret";
  // Counted in bits: the 6 characters of "s3cret" times 8.
  leap.leapUserPasswdLength = 48;
  leap.UseDHCP = 0;
  leap.IpAddress = "10.0.0.5";
  leap.SubnetMask = "255.0.0.0";
  leap.DefaultGateway = "10.0.0.1";
  store.profiles = {wep, leap};
  store.groups = {{"Travel", {"Office WEP", "Campus LEAP"}, 2}};
  // The name has to be among the profiles, or an import of this store's export is refused; index 0
  // is the same profile.
  store.currentName = "Office WEP";
  store.currentIndex = 0;
  return store;
}

inline void WriteSampleSettings(platform::Registry& hive) {
  platform::HKey key = platform::kNoKey;
  hive.CreateKey(platform::kHkeyCurrentUser, kSettingsKeyPath, platform::kKeyAllAccess, &key);
  hive.SetDword(key, "GrpRefreshInterval", 2);
  hive.SetDword(key, "GrpDisplaySpan", 2);
  hive.SetDword(key, "IpSwitching", 1);
  hive.SetDword(key, "11aNeverNortice", 0);
  hive.SetDword(key, "AutoProfile", 1);
  hive.SetDword(key, "radioEnable", 1);
  hive.CloseKey(key);

  // The adapter key has to exist for an import too: a store below a missing adapter is refused.
  hive.CreateKey(platform::kHkeyLocalMachine, SampleAdapterKey(), platform::kKeyAllAccess, &key);
  hive.SetString(key, "CardCfgId", "6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5");
  hive.SetDword(key, "radioEnable", 1);
  hive.CloseKey(key);
  SampleStore().Save(hive, platform::kHkeyLocalMachine, SampleAdapterKey());
}

}  // namespace tovix::profiles::testing
