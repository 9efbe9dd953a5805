// The card driver's contract, as both sides speak it: the program reads it (adapter/) and
// the driver front writes it (card_driver.h). The device file's request and OIDs, the byte
// layouts of the diagnostic block, the cell entries and the Windows 98 shared status block,
// the WMI class and property names, and the values the driver reports. One place, so that
// the reader and the writer cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovix::card {

// --- little-endian values in the driver's byte layouts

inline std::uint16_t LeUint16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LeUint32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t LeInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(LeUint32(p));
}
inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// --- the device file: platform::kIoctlNdisQueryGlobalStats with a 4-byte OID

inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;  // 6 bytes
inline constexpr std::uint32_t kOidGenDriverVersion = 0x00010110;    // 2 bytes
inline constexpr std::uint32_t kOidDiagBlock = 0xFF100004;           // kDiagBlockSize bytes
inline constexpr std::uint32_t kOidBssList = 0xFF000019;             // n x kBssEntrySize bytes
inline constexpr std::uint32_t kOidRadioState = 0xFF300000;          // 4 bytes

// The diagnostic block: little-endian 32-bit fields unless noted.
inline constexpr std::uint32_t kDiagBlockSize = 272;
namespace diag {
inline constexpr std::uint32_t kXmitRetries = 4;  // 15 counters, by number of retries
inline constexpr std::uint32_t kXmitRetryCount = 15;
inline constexpr std::uint32_t kXmitExcessiveRetries = 64;
inline constexpr std::uint32_t kAckRssi = 68;  // signed
inline constexpr std::uint32_t kXmitHwAcksMissing = 72;
inline constexpr std::uint32_t kXmitRequests = 80;
inline constexpr std::uint32_t kXmitRequestsDenied = 84;
inline constexpr std::uint32_t kXmitFifoUnderruns = 88;
inline constexpr std::uint32_t kXmitRate = 92;
inline constexpr std::uint32_t kRcvRssi = 96;  // signed
inline constexpr std::uint32_t kRcvSwFcsErrors = 100;
inline constexpr std::uint32_t kRcvHwFcsErrors = 104;
inline constexpr std::uint32_t kRcvDecryptErrors = 108;
inline constexpr std::uint32_t kRcvDuplicates = 112;
inline constexpr std::uint32_t kRcvMultipleDuplicates = 116;
inline constexpr std::uint32_t kRcvFifoOverruns = 120;
inline constexpr std::uint32_t kRcvRate = 124;
inline constexpr std::uint32_t kRcvMulticast = 128;
inline constexpr std::uint32_t kChannel = 132;
inline constexpr std::uint32_t kTurbo = 136;
inline constexpr std::uint32_t kStationState = 140;
inline constexpr std::uint32_t kPowersave = 144;
inline constexpr std::uint32_t kBssid = 148;  // 6 bytes
inline constexpr std::uint32_t kSsid = 154;   // kSsidSize bytes, zero-padded
inline constexpr std::uint32_t kSsidSize = 32;
inline constexpr std::uint32_t kEncryption = 188;
inline constexpr std::uint32_t kNetworkType = 192;
inline constexpr std::uint32_t kHungCount = 196;
inline constexpr std::uint32_t kNdisResets = 200;
inline constexpr std::uint32_t kSelfResets = 204;
inline constexpr std::uint32_t kXmitOk = 208;
inline constexpr std::uint32_t kRcvOk = 212;
inline constexpr std::uint32_t kMediaConnect = 216;
inline constexpr std::uint32_t kRegulatoryDomain = 220;
// 16-bit each: vendor, device, subsystem vendor, subsystem device, then the MAC,
// baseband, 5 GHz and 2.4 GHz radio revisions.
inline constexpr std::uint32_t kIdentity = 240;
inline constexpr std::uint32_t kIdentityCount = 8;
}  // namespace diag

// One cell of the BSS list OID.
inline constexpr std::uint32_t kBssEntrySize = 72;
// The program's list reader asks for room for this many cells at most: the driver's table
// holds no more (the strongest), so that a crowded place never gives an empty list.
inline constexpr std::uint32_t kDeviceMaxBss = 500;
namespace bss {
inline constexpr std::uint32_t kBssid = 0;  // 6 bytes
inline constexpr std::uint32_t kSsid = 8;   // kSsidSize bytes, zero-padded
inline constexpr std::uint32_t kSsidSize = 32;
inline constexpr std::uint32_t kPrivacy = 40;
inline constexpr std::uint32_t kRssi = 44;  // signed
inline constexpr std::uint32_t kChannel = 56;
inline constexpr std::uint32_t kNetworkType = 60;
}  // namespace bss

// --- Windows 98 first edition: the shared status block

inline constexpr std::uint32_t kSharedBlockSize = 9312;
namespace shared {
inline constexpr std::uint32_t kRegulatoryDomain = 24;
inline constexpr std::uint32_t kSsid = 28;  // kSsidSize bytes, zero-ended
inline constexpr std::uint32_t kSsidSize = 256;
inline constexpr std::uint32_t kBssid = 284;  // 6 bytes
inline constexpr std::uint32_t kXmitOk = 292;
inline constexpr std::uint32_t kRcvOk = 296;
inline constexpr std::uint32_t kXmitRate = 300;
inline constexpr std::uint32_t kRcvRate = 304;
inline constexpr std::uint32_t kAckRssi = 308;
inline constexpr std::uint32_t kRcvRssi = 312;
inline constexpr std::uint32_t kNetworkType = 316;
inline constexpr std::uint32_t kEncryption = 320;
inline constexpr std::uint32_t kMediaConnect = 324;
inline constexpr std::uint32_t kChannel = 328;
inline constexpr std::uint32_t kRadioState = 332;
inline constexpr std::uint32_t kTurbo = 336;
inline constexpr std::uint32_t kBssCount = 340;
inline constexpr std::uint32_t kBssEntries = 344;
inline constexpr std::uint32_t kBssEntrySize = 280;
inline constexpr std::uint32_t kMaxBss = 32;
// Within one entry.
inline constexpr std::uint32_t kEntrySsid = 0;  // kSsidSize bytes, zero-ended
inline constexpr std::uint32_t kEntryBssid = 256;
inline constexpr std::uint32_t kEntryChannel = 264;  // the channel number, not the word
inline constexpr std::uint32_t kEntryRssi = 268;
inline constexpr std::uint32_t kEntryNetworkType = 272;
inline constexpr std::uint32_t kEntryPrivacy = 276;
// The program writes its radio request here; the driver reads it before its refresh.
inline constexpr std::uint32_t kRadioRequest = 9304;
// The driver clears it on every refresh, the program sets it when it has read the block.
inline constexpr std::uint32_t kReadFlag = 9308;
}  // namespace shared

// --- the values the driver reports

// "stationState".
inline constexpr std::uint32_t kStationRadioOff = 0;
inline constexpr std::uint32_t kStationSearching = 1;  // scanning, or waiting to search again
inline constexpr std::uint32_t kStationJoining = 2;
inline constexpr std::uint32_t kStationAssociated = 3;
inline constexpr std::uint32_t kStationOwnCell = 4;  // started its own Peer-to-Peer cell

// "encryptionAlg".
inline constexpr std::uint32_t kEncryptionNone = 0;
inline constexpr std::uint32_t kEncryptionWep = 1;
inline constexpr std::uint32_t kEncryptionLeap = 2;

// How a cell reports itself ("networkType"): 0 AccessPoint, 1 Peer-to-Peer.
inline constexpr std::uint32_t kNetworkInfrastructure = 0;
inline constexpr std::uint32_t kNetworkPeerToPeer = 1;

// What the program asks for ("bssType" of the configuration): 1 infrastructure,
// 2 Peer-to-Peer, anything else either.
inline constexpr std::uint32_t kBssInfrastructure = 1;
inline constexpr std::uint32_t kBssPeerToPeer = 2;

// --- what a card can do, and the security of today's networks
// What the card can do: wmi::kCapabilities, one read-only instance per card, with the
// properties wmi::cap::kSecuritySuites (kSuite* bits), kBands (kBand* bits) and kMaxRate
// (kbit/s).

// Security suites.
inline constexpr std::uint32_t kSuiteOpen = 0x01;
inline constexpr std::uint32_t kSuiteWep = 0x02;
inline constexpr std::uint32_t kSuiteLeap = 0x04;
inline constexpr std::uint32_t kSuiteWpa2Personal = 0x08;
inline constexpr std::uint32_t kSuiteWpa3Personal = 0x10;  // SAE
inline constexpr std::uint32_t kSuiteWpa2Enterprise = 0x20;
inline constexpr std::uint32_t kSuiteWpa3Enterprise = 0x40;
inline constexpr std::uint32_t kSuiteOwe = 0x80;  // Enhanced Open

inline constexpr std::uint32_t kBand24GHz = 0x1;
inline constexpr std::uint32_t kBand5GHz = 0x2;
inline constexpr std::uint32_t kBand6GHz = 0x4;

struct Abilities {
  std::uint32_t suites = 0;
  std::uint32_t bands = 0;
  std::uint32_t max_rate_kbps = 0;
  friend bool operator==(const Abilities&, const Abilities&) = default;
};

// The original a/b card; also what a driver without the class is taken to be.
inline constexpr Abilities kOriginalAbilities{kSuiteOpen | kSuiteWep | kSuiteLeap,
                                              kBand24GHz | kBand5GHz, 108000};

// A scanned cell's "Privacy" from a card that tells suites apart: this bit, with the
// suites the cell offers in the low byte (kSuiteOpen alone for an open cell). The
// original card reports 0-3 and never sets it.
inline constexpr std::uint32_t kPrivacySuites = 0x80000000u;
inline constexpr bool HasSuites(std::uint32_t privacy) {
  return (privacy & kPrivacySuites) != 0;
}
inline constexpr std::uint32_t CellSuites(std::uint32_t privacy) {
  return privacy & 0xFF;
}

// The profile's security of today ("SecuritySuite" of the store, "securitySuite" of the
// configuration class); 0 leaves it to the original fields (off, WEP keys, LEAP).
enum SecuritySuite : std::int32_t {
  kProfileLegacy = 0,
  kProfileWpa2Personal = 1,
  kProfileWpa3Personal = 2,
  kProfileWpa2Wpa3Personal = 3,
  kProfileWpa2Enterprise = 4,
  kProfileWpa3Enterprise = 5,
  kProfileOwe = 6,
};
inline constexpr bool IsPersonal(std::int32_t s) {
  return s >= kProfileWpa2Personal && s <= kProfileWpa2Wpa3Personal;
}
inline constexpr bool IsEnterprise(std::int32_t s) {
  return s == kProfileWpa2Enterprise || s == kProfileWpa3Enterprise;
}
// The card suites a profile's security needs (any one of them for the mixed mode).
inline constexpr std::uint32_t SuitesOf(std::int32_t s) {
  switch (s) {
    case kProfileWpa2Personal:
      return kSuiteWpa2Personal;
    case kProfileWpa3Personal:
      return kSuiteWpa3Personal;
    case kProfileWpa2Wpa3Personal:
      return kSuiteWpa2Personal | kSuiteWpa3Personal;
    case kProfileWpa2Enterprise:
      return kSuiteWpa2Enterprise;
    case kProfileWpa3Enterprise:
      return kSuiteWpa3Enterprise;
    case kProfileOwe:
      return kSuiteOwe;
    default:
      return 0;
  }
}

// EAP methods and the inner methods under them.
inline constexpr std::int32_t kEapPeap = 0;
inline constexpr std::int32_t kEapTtls = 1;
inline constexpr std::int32_t kInnerMschapv2 = 0;
inline constexpr std::int32_t kInnerPap = 1;  // TTLS only

// Widths of the configuration's byte arrays of today's security.
inline constexpr std::size_t kPassphraseWidth = 64;
inline constexpr std::size_t kEapTextWidth = 128;
inline constexpr std::size_t kEapPathWidth = 256;

// --- WMI: the driver's classes and the properties the program reads by name

namespace wmi {
inline constexpr std::string_view kEnumerateAdapter = "MsNdis_EnumerateAdapter";
inline constexpr std::string_view kProviderInfo = "MSWmi_ProviderInfo";
inline constexpr std::string_view kEthernetCurrentAddress = "MSNdis_EthernetCurrentAddress";
inline constexpr std::string_view kNetworkAddress = "MSNdis_NetworkAddress";
inline constexpr std::string_view kDriverVersion = "MSNdis_DriverVersion";
inline constexpr std::string_view kMediaConnectStatus = "MSNdis_MediaConnectStatus";
inline constexpr std::string_view kXmitDataRate = "Vovuzod5000_XmitDataRate";
inline constexpr std::string_view kCurrentAddress = "Vovuzod5000_802dot3CurrentAddress";
inline constexpr std::string_view kGenDriverVersion = "Vovuzod5000_GenDriverVersion";
inline constexpr std::string_view kDiagEverything = "Vovuzod5000_DiagEverything";
inline constexpr std::string_view kBssidList = "Vovuzod5000_BssidList";
inline constexpr std::string_view kBssidEntry = "Vovuzod5000_BssidEntry";
inline constexpr std::string_view kBssIdListScan = "Vovuzod5000_80211_BssIdListScan";
inline constexpr std::string_view kWlanConfig = "Vovuzod5000_WlanConfig";
inline constexpr std::string_view kRadioEnable = "Vovuzod5000_RadioEnable";
inline constexpr std::string_view kCapabilities = "Vovuzod5000_Capabilities";

// Properties of kCapabilities.
namespace cap {
inline constexpr std::string_view kSecuritySuites = "SecuritySuites";
inline constexpr std::string_view kBands = "Bands";
inline constexpr std::string_view kMaxRate = "MaxRate";
}  // namespace cap

// Properties of kDiagEverything.
namespace diag {
inline constexpr std::string_view kMediaConnect = "NdisGenMediaConnectStatus";
inline constexpr std::string_view kXmitOk = "NdisGenXmitOk";
inline constexpr std::string_view kRcvOk = "NdisGenRcvOk";
inline constexpr std::string_view kTurbo = "VovTurboMode";
inline constexpr std::string_view kNetworkType = "VovNetworkType";
inline constexpr std::string_view kEncryption = "VovEncryptionAlg";
inline constexpr std::string_view kPowersave = "VovPowersaveState";
inline constexpr std::string_view kVendorId = "VovVendorID";
inline constexpr std::string_view kDeviceId = "VovDeviceID";
inline constexpr std::string_view kSubVendorId = "VovSubVendorID";
inline constexpr std::string_view kSubVendorDeviceId = "VovSubVendor_DeviceID";
inline constexpr std::string_view kMacRev = "VovMacRev";
inline constexpr std::string_view kPhyRev = "VovPhyRev";
inline constexpr std::string_view kA5gRev = "VovA5GRev";
inline constexpr std::string_view kA2gRev = "VovA2GRev";
inline constexpr std::string_view kChannel = "VovCurrentChannel";
inline constexpr std::string_view kXmitRate = "VovXmitDataRate";
inline constexpr std::string_view kRcvRate = "VovRcvDataRate";
inline constexpr std::string_view kXmitExcessiveRetries = "VovXmitExcessiveRetries";
inline constexpr std::string_view kXmitFifoUnderruns = "VovXmitFifoUnderruns";
inline constexpr std::string_view kXmitHwAcksMissing = "VovXmitHwAcksMissing";
inline constexpr std::string_view kAckRssi = "VovXmitAckRssi";
inline constexpr std::string_view kXmitRetries = "VovXmitRetries";
inline constexpr std::string_view kRcvDuplicates = "VovRcvDuplicates";
inline constexpr std::string_view kRcvMultipleDuplicates = "VovRcvMultipleDuplicates";
inline constexpr std::string_view kRcvMulticast = "VovRcvMulticastFrames";
inline constexpr std::string_view kRcvFifoOverruns = "VovRcvFifoOverruns";
inline constexpr std::string_view kRcvHwFcsErrors = "VovRcvHwFcsErrors";
inline constexpr std::string_view kRcvSwFcsErrors = "VovRcvSwFcsErrors";
inline constexpr std::string_view kRcvDecryptErrors = "VovRcvDecryptErrors";
inline constexpr std::string_view kRcvRssi = "VovRcvRssi";
inline constexpr std::string_view kSsid = "VovSsid";
inline constexpr std::string_view kBssid = "VovBssid";
inline constexpr std::string_view kStationState = "VovStationState";
inline constexpr std::string_view kRegulatoryDomain = "VovRegulatoryDomain";
inline constexpr std::string_view kNdisResets = "VovDiagNdisResets";
inline constexpr std::string_view kXmitRequestsDenied = "VovXmitRequestsDenied";
inline constexpr std::string_view kXmitRequests = "VovXmitRequests";
inline constexpr std::string_view kSelfResets = "VovDiagSelfResets";
inline constexpr std::string_view kHungCount = "VovDiagHungCount";
}  // namespace diag

// Properties of kBssidEntry, the cells in kBssidList's "Value".
namespace cell {
inline constexpr std::string_view kChannel = "Channel";
inline constexpr std::string_view kRssi = "Rssi";
inline constexpr std::string_view kBssid = "Bssid";
inline constexpr std::string_view kSsid = "Ssid";
inline constexpr std::string_view kNetworkType = "NetworkType";
inline constexpr std::string_view kPrivacy = "Privacy";
}  // namespace cell
}  // namespace wmi

}  // namespace tovix::card
