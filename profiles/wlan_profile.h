// A profile: one named set of connection settings; a group: a named, ordered list of
// profile names walked when switching automatically. Field names are the registry value
// names; member initialisers are the values of a freshly created profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovix::profiles {

struct WlanProfile {
  std::string ConfigurationName;
  std::string NetworkName;
  std::int32_t NetworkConnectionType = 1;  // 1 access point, 0 peer-to-peer
  std::int32_t PowerManagement = 1;
  std::int32_t EnableMacAddress = 0;
  std::string MacAddress;
  std::int32_t EnableSecurity = 0;
  std::int32_t DynamicSecurity = 0;
  std::int32_t HexEntry = 1;
  std::int32_t EncryptionAlg = 4;
  std::int32_t DefaultKey = -1;  // -1: none chosen yet
  std::string UniqueKey;
  std::string SharedKey1;
  std::string SharedKey2;
  std::string SharedKey3;
  std::string SharedKey4;
  std::int32_t leapEnabled = 0;
  std::string leapUserPasswd;
  std::string leapUserName;
  std::int32_t SharedKey1Length = 40;  // bits
  std::int32_t SharedKey2Length = 40;
  std::int32_t SharedKey3Length = 40;
  std::int32_t SharedKey4Length = 40;
  std::int32_t UniqueKeyLength = 40;
  std::int32_t leapUserPasswdLength = 40;
  std::int32_t NetBand = 2;  // 0 2.4 GHz, 1 5 GHz, 2 both
  std::int32_t scanType = 2;
  std::int32_t tpc = 0;
  std::int32_t QoS = 0;
  std::int32_t EnableTurbo = 0;
  std::int32_t Enable11g = 0;
  std::int32_t EnableRange = 0;
  std::int32_t AdHocBand = 1;
  std::int32_t NicType = 2;     // copy of the store key's value
  std::int32_t NicTEnable = 1;  // copy of the store key's value
  bool adHocOff = false;        // copy of the store's flag
  std::int32_t Preamble = 1;
  std::int32_t clist = 0;     // channel number, 0 none
  std::int32_t keyType0 = 0;  // 1 hexadecimal digits, 0 characters
  std::int32_t keyType1 = 0;
  std::int32_t keyType2 = 0;
  std::int32_t keyType3 = 0;
  std::int32_t uniqKeyType = 0;
  std::int32_t UseDHCP = 1;
  std::int32_t DNSAuto = 1;
  std::string IpAddress = "0.0.0.0";
  std::string SubnetMask = "0.0.0.0";
  std::string DefaultGateway;
  std::string DNS;
  std::string HotspotURL;
  // Today's security (card::SecuritySuite; 0: the fields above decide). Stored only when
  // set, so that stores and exports of the original program stay as they were.
  std::int32_t SecuritySuite = 0;
  std::string Passphrase;             // scrambled in the store
  std::int32_t PassphraseLength = 0;  // bits (8 x characters)
  std::int32_t EapMethod = 0;         // 0 PEAP, 1 TTLS
  std::int32_t EapInnerMethod = 0;    // 0 MSCHAPv2, 1 PAP
  std::string EapIdentity;
  std::string EapAnonymousIdentity;
  std::string EapPassword;             // scrambled in the store
  std::int32_t EapPasswordLength = 0;  // bits
  std::string EapCaCertificate;        // a file; empty: the system's certificate store
  std::string EapServerDomain;         // the server's name must end in it

  bool operator==(const WlanProfile&) const = default;
};

struct ProfileGroup {
  std::string GroupName;
  std::vector<std::string> members;  // may name profiles that do not exist
  std::int32_t ProfileCount = 0;     // kept equal to members.size() by the group dialog

  bool operator==(const ProfileGroup&) const = default;
};

}  // namespace tovix::profiles
