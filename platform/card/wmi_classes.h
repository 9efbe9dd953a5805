// The WMI classes of the card's driver and of NDIS as the simulated machine declares
// them, and the class objects built from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wmi.h"

namespace tovix::card {

enum class WmiClassId {
  kEnumerateAdapter,
  kProviderInfo,
  kEthernetCurrentAddress,
  kNetworkAddress,  // embedded in kEthernetCurrentAddress
  kDriverVersion,
  kMediaConnectStatus,
  kXmitDataRate,
  kCurrentAddress,
  kGenDriverVersion,
  kDiagEverything,
  kBssidList,
  kBssidEntry,  // embedded in kBssidList
  kBssIdListScan,
  kWlanConfig,
  kRadioEnable,
  kCapabilities,
};

struct WmiPropertyDef {
  std::string_view name;
  platform::CimType type;
  std::uint16_t max_elements = 0;  // arrays: the most the driver takes on a store
};

class WmiClassDef {
 public:
  WmiClassDef(WmiClassId id, std::string_view name, bool instances,
              std::vector<WmiPropertyDef> properties);

  WmiClassId id() const { return id_; }
  std::string_view name() const { return name_; }
  // Instance classes begin with "InstanceName" and "Active"; embedded classes have
  // neither.
  bool has_instances() const { return instances_; }
  const std::vector<WmiPropertyDef>& properties() const { return properties_; }
  // Position of a property, found without regard to case; -1 when unknown.
  int Find(std::string_view name) const;

 private:
  WmiClassId id_;
  std::string_view name_;
  bool instances_;
  std::vector<WmiPropertyDef> properties_;
  // Open addressing by a case-folded hash: every poll looks up a few hundred names.
  std::vector<std::uint16_t> slots_;  // property position + 1, 0 for an empty slot
};

// A class by name (without regard to case), null when there is none.
const WmiClassDef* FindWmiClass(std::string_view name);
const WmiClassDef& GetWmiClass(WmiClassId id);

// Property positions of the classes whose values the card fills and reads by position.
namespace wlan {
enum : std::size_t {
  kVersion = 2,
  kCardCfgId,
  kSsid,
  kSsidLen,
  kBssType,
  kPowerMode,
  kEnableSecurity,
  kDefaultKeyIndex,
  kKey0,  // key0 … key3, then uniqueKey
  kUniqueKey = kKey0 + 4,
  kKey0Length,  // key0Length … key3Length, then uniqueKeyLength
  kUniqueKeyLength = kKey0Length + 4,
  kLeapEnabled,
  kLeapUserName,
  kLeapUserNameLen,
  kLeapUserPasswd,
  kLeapUserPasswdLen,
  kScanType,
  kXmitPower,
  kEnableQoS,
  kAdhocBand,
  kNetBand,
  kShortPreamble,
  kSecuritySuite,  // the rest: today's security, never reported back
  kPassphrase,
  kPassphraseLen,
  kEapMethod,
  kEapInnerMethod,
  kEapIdentity,
  kEapIdentityLen,
  kEapAnonymousIdentity,
  kEapAnonymousIdentityLen,
  kEapPassword,
  kEapPasswordLen,
  kEapCaCert,
  kEapCaCertLen,
  kEapDomain,
  kEapDomainLen,
  kCount
};
}  // namespace wlan

// An object of one of the driver's classes: one value per declared property.
class DriverWmiObject final : public platform::WmiObject {
 public:
  DriverWmiObject(const WmiClassDef& cls, std::vector<platform::Variant> values);

  // Also answers the system property "__CLASS".
  platform::HResult Get(std::string_view name, platform::Variant* value,
                        platform::CimType* type) const override;
  platform::HResult Put(std::string_view name, const platform::Variant& value) override;

  const WmiClassDef& cls() const { return cls_; }
  const std::vector<platform::Variant>& values() const { return values_; }

 private:
  const WmiClassDef& cls_;
  std::vector<platform::Variant> values_;
};

// Values as WMI delivers each CIM type.
namespace cim {
inline platform::Variant Uint32(std::uint32_t v) {
  return platform::Variant::I4(static_cast<std::int32_t>(v));
}
inline platform::Variant Sint32(std::int32_t v) {
  return platform::Variant::I4(v);
}
inline platform::Variant Uint16(std::uint16_t v) {
  return platform::Variant::I4(v);
}
platform::Variant Uint64(std::uint64_t v);  // decimal text
inline platform::Variant Boolean(bool v) {
  return platform::Variant::Bool(v ? platform::kVariantTrue : platform::kVariantFalse);
}
inline platform::Variant Uint8Array(std::span<const std::uint8_t> bytes) {
  return platform::Variant::ByteArray(bytes);
}
platform::Variant Sint8Array(std::span<const std::uint8_t> bytes);  // 16-bit elements, signed
platform::Variant Uint32Array(std::span<const std::uint32_t> values);

// The value of a variant that WmiObject::Put accepted for an integer or boolean
// property (0 for null or empty), and the bytes of one for a uint8 or sint8 array.
std::uint32_t ToUint32(const platform::Variant& v);
std::vector<std::uint8_t> ToBytes(const platform::Variant& v);
}  // namespace cim

}  // namespace tovix::card
