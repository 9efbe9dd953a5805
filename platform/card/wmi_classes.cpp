/*
 * Holds the schema of the WMI classes the driver serves and the objects that carry their values.
 * The class table is built once on first use; callers reach a class by name or by id, and each
 * class finds its properties through its own small hash table. A DriverWmiObject keeps one variant
 * per property, in class order. Put converts a value to the form WMI delivers for that property's
 * type before storing it, so Get can hand it out unchanged. The cim helpers build values already
 * in that form and read them back into plain integers and bytes.
 */
#include "platform/card/wmi_classes.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/card/driver_contract.h"

namespace tovix::card {

using platform::CimType;
using platform::HResult;
using platform::Variant;

namespace {

constexpr CimType kArray = platform::kCimFlagArray;

// FNV-1a over the length and the last eight bytes (the names share their prefixes), each
// with bit 5 cleared so that both cases of a letter hash alike; other bytes may collide,
// the comparison after the hash decides.
std::uint32_t FoldedHash(std::string_view name) {
  // Mixing in the length separates names with the same ending: "eapIdentityLen" and
  // "eapAnonymousIdentityLen" share their last eight characters but are 14 and 23 long.
  std::uint32_t h = (2166136261u ^ static_cast<std::uint32_t>(name.size())) * 16777619u;
  for (const char c : name.substr(name.size() > 8 ? name.size() - 8 : 0)) {
    h = (h ^ (static_cast<unsigned char>(c) & 0xDFu)) * 16777619u;
  }
  return h;
}

// Puts the two common properties at indexes 0 and 1, so a class's own properties start at index 2
// and value lists must begin with the instance name and the active flag.
std::vector<WmiPropertyDef> Keyed(std::vector<WmiPropertyDef> own) {
  std::vector<WmiPropertyDef> all{{"InstanceName", platform::kCimString},
                                  {"Active", platform::kCimBoolean}};
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// Classes must be added in the numeric order of WmiClassId, without gaps, because GetWmiClass uses
// the id as an index into this vector. The boolean argument is false for the classes that occur
// only embedded in another object, and those also go without the Keyed properties. The number
// after an array type is its element count, such as 6 for a MAC address.
std::vector<WmiClassDef> BuildClasses() {
  using platform::kCimBoolean;
  using platform::kCimObject;
  using platform::kCimSint32;
  using platform::kCimSint8;
  using platform::kCimString;
  using platform::kCimUint16;
  using platform::kCimUint32;
  using platform::kCimUint64;
  using platform::kCimUint8;
  std::vector<WmiClassDef> c;
  c.emplace_back(WmiClassId::kEnumerateAdapter, wmi::kEnumerateAdapter, true,
                 Keyed({{"DeviceName", kCimString}}));
  c.emplace_back(
      WmiClassId::kProviderInfo, wmi::kProviderInfo, true,
      Keyed({{"FriendlyName", kCimString}, {"Description", kCimString}, {"Service", kCimString}}));
  c.emplace_back(WmiClassId::kEthernetCurrentAddress, wmi::kEthernetCurrentAddress, true,
                 Keyed({{"NdisCurrentAddress", kCimObject}}));
  c.emplace_back(WmiClassId::kNetworkAddress, wmi::kNetworkAddress, false,
                 std::vector<WmiPropertyDef>{{"Address", kCimUint8 | kArray, 6}});
  c.emplace_back(WmiClassId::kDriverVersion, wmi::kDriverVersion, true,
                 Keyed({{"NdisDriverVersion", kCimUint16}}));
  c.emplace_back(WmiClassId::kMediaConnectStatus, wmi::kMediaConnectStatus, true,
                 Keyed({{"NdisMediaConnectStatus", kCimUint32}}));
  c.emplace_back(WmiClassId::kXmitDataRate, wmi::kXmitDataRate, true,
                 Keyed({{"Value", kCimUint32}}));
  c.emplace_back(WmiClassId::kCurrentAddress, wmi::kCurrentAddress, true,
                 Keyed({{"Value", kCimUint8 | kArray, 6}}));
  c.emplace_back(WmiClassId::kGenDriverVersion, wmi::kGenDriverVersion, true,
                 Keyed({{"Value", kCimUint16}}));
  // AppendDiagValues fills this list by position, starting with kMediaConnect at index 2. A
  // property added, removed or moved here needs the same change there.
  c.emplace_back(WmiClassId::kDiagEverything, wmi::kDiagEverything, true,
                 Keyed({{wmi::diag::kMediaConnect, kCimUint32},
                        {wmi::diag::kXmitOk, kCimUint64},
                        {wmi::diag::kRcvOk, kCimUint64},
                        {wmi::diag::kTurbo, kCimUint32},
                        {wmi::diag::kNetworkType, kCimUint32},
                        {wmi::diag::kEncryption, kCimUint32},
                        {wmi::diag::kPowersave, kCimUint32},
                        {wmi::diag::kVendorId, kCimUint16},
                        {wmi::diag::kDeviceId, kCimUint16},
                        {wmi::diag::kSubVendorId, kCimUint16},
                        {wmi::diag::kSubVendorDeviceId, kCimUint16},
                        {wmi::diag::kMacRev, kCimUint16},
                        {wmi::diag::kPhyRev, kCimUint16},
                        {wmi::diag::kA5gRev, kCimUint16},
                        {wmi::diag::kA2gRev, kCimUint16},
                        {wmi::diag::kChannel, kCimUint32},
                        {wmi::diag::kXmitRate, kCimUint32},
                        {wmi::diag::kRcvRate, kCimUint32},
                        {wmi::diag::kXmitExcessiveRetries, kCimUint32},
                        {wmi::diag::kXmitFifoUnderruns, kCimUint32},
                        {wmi::diag::kXmitHwAcksMissing, kCimUint32},
                        {wmi::diag::kAckRssi, kCimSint32},
                        {wmi::diag::kXmitRetries, kCimUint32 | kArray, 16},
                        {wmi::diag::kRcvDuplicates, kCimUint32},
                        {wmi::diag::kRcvMultipleDuplicates, kCimUint32},
                        {wmi::diag::kRcvMulticast, kCimUint32},
                        {wmi::diag::kRcvFifoOverruns, kCimUint32},
                        {wmi::diag::kRcvHwFcsErrors, kCimUint32},
                        {wmi::diag::kRcvSwFcsErrors, kCimUint32},
                        {wmi::diag::kRcvDecryptErrors, kCimUint32},
                        {wmi::diag::kRcvRssi, kCimSint32},
                        {wmi::diag::kSsid, kCimSint8 | kArray, 32},
                        {wmi::diag::kBssid, kCimUint8 | kArray, 6},
                        {wmi::diag::kStationState, kCimUint32},
                        {wmi::diag::kRegulatoryDomain, kCimUint32},
                        {wmi::diag::kNdisResets, kCimUint32},
                        {wmi::diag::kXmitRequestsDenied, kCimUint32},
                        {wmi::diag::kXmitRequests, kCimUint64},
                        {wmi::diag::kSelfResets, kCimUint32},
                        {wmi::diag::kHungCount, kCimUint32}}));
  c.emplace_back(WmiClassId::kBssidList, wmi::kBssidList, true,
                 Keyed({{"Value", kCimObject | kArray}}));
  // BssidListValue builds each cell's values in this order, so the two must change together.
  c.emplace_back(WmiClassId::kBssidEntry, wmi::kBssidEntry, false,
                 std::vector<WmiPropertyDef>{{wmi::cell::kChannel, kCimUint32},
                                             {wmi::cell::kRssi, kCimSint32},
                                             {wmi::cell::kBssid, kCimUint8 | kArray, 6},
                                             {wmi::cell::kSsid, kCimSint8 | kArray, 32},
                                             {wmi::cell::kNetworkType, kCimUint32},
                                             {wmi::cell::kPrivacy, kCimUint32}});
  c.emplace_back(WmiClassId::kBssIdListScan, wmi::kBssIdListScan, true,
                 Keyed({{"UnusedParameter", kCimUint32}}));
  // Names, keys and passwords are byte arrays of fixed size, each with a separate length property
  // that tells how many of the bytes count.
  c.emplace_back(WmiClassId::kWlanConfig, wmi::kWlanConfig, true,
                 Keyed({{"version", kCimUint32},
                        {"cardCfgId", kCimUint8 | kArray, 37},
                        {"ssid", kCimUint8 | kArray, 32},
                        {"ssidLen", kCimUint32},
                        {"bssType", kCimUint32},
                        {"powerMode", kCimUint32},
                        {"bEnableSecurity", kCimBoolean},
                        {"defaultKeyIndex", kCimUint32},
                        {"key0", kCimUint8 | kArray, 16},
                        {"key1", kCimUint8 | kArray, 16},
                        {"key2", kCimUint8 | kArray, 16},
                        {"key3", kCimUint8 | kArray, 16},
                        {"uniqueKey", kCimUint8 | kArray, 16},
                        {"key0Length", kCimUint32},
                        {"key1Length", kCimUint32},
                        {"key2Length", kCimUint32},
                        {"key3Length", kCimUint32},
                        {"uniqueKeyLength", kCimUint32},
                        {"bLeapEnabled", kCimBoolean},
                        {"leapUserName", kCimUint8 | kArray, 64},
                        {"leapUserNameLen", kCimUint32},
                        {"leapUserPasswd", kCimUint8 | kArray, 64},
                        {"leapUserPasswdLen", kCimUint32},
                        {"scanType", kCimUint32},
                        {"xmitPower", kCimUint32},
                        {"bEnableQoS", kCimBoolean},
                        {"adhocBand", kCimUint32},
                        {"netBand", kCimUint32},
                        {"shortPreamble", kCimUint32},
                        // Today's security; a write without them is the original's.
                        {"securitySuite", kCimUint32},
                        {"passphrase", kCimUint8 | kArray, 64},
                        {"passphraseLen", kCimUint32},
                        {"eapMethod", kCimUint32},
                        {"eapInnerMethod", kCimUint32},
                        {"eapIdentity", kCimUint8 | kArray, 128},
                        {"eapIdentityLen", kCimUint32},
                        {"eapAnonymousIdentity", kCimUint8 | kArray, 128},
                        {"eapAnonymousIdentityLen", kCimUint32},
                        {"eapPassword", kCimUint8 | kArray, 128},
                        {"eapPasswordLen", kCimUint32},
                        {"eapCaCert", kCimUint8 | kArray, 256},
                        {"eapCaCertLen", kCimUint32},
                        {"eapDomain", kCimUint8 | kArray, 128},
                        {"eapDomainLen", kCimUint32}}));
  c.emplace_back(WmiClassId::kRadioEnable, wmi::kRadioEnable, true, Keyed({{"Value", kCimUint32}}));
  c.emplace_back(
      WmiClassId::kCapabilities, wmi::kCapabilities, true,
      Keyed({{"SecuritySuites", kCimUint32}, {"Bands", kCimUint32}, {"MaxRate", kCimUint32}}));
  return c;
}

const std::vector<WmiClassDef>& Classes() {
  // Initialization of a local static runs once even when threads race to it. The vector is never
  // changed afterwards, so pointers and references to its classes stay valid.
  static const std::vector<WmiClassDef> classes = BuildClasses();
  return classes;
}

// A scalar integer variant's value, sign- or zero-extended by its type.
std::int64_t IntegerValue(const Variant& v) {
  // Callers check IsIntegerVarType first, because the default branch reads whatever is left as a
  // signed 32-bit value. Widening to 64 bits lets kVtUi4 keep values above 2147483647 that a
  // signed 32-bit result could not hold.
  switch (v.vt()) {
    case platform::kVtI1:
      return v.i1();
    case platform::kVtUi1:
      return v.ui1();
    case platform::kVtI2:
    // A boolean is held as a 16-bit integer, so a true value of VARIANT_TRUE comes out as -1, not
    // 1.
    case platform::kVtBool:
      return v.i2();
    case platform::kVtUi2:
      return v.ui2();
    case platform::kVtUi4:
      return v.ui4();
    default:
      return v.i4();
  }
}

// Accepts digits only: a leading space or sign, trailing text and numbers beyond 64 bits all fail.
// On "12x" it returns false although 12 has already been written to value, so callers must look at
// the result first.
bool ParseDecimal(const std::string& text, std::uint64_t* value) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end && !text.empty();
}

// How WMI delivers an integer or boolean CIM type: the variant type, and the value
// narrowed to the CIM type and widened again as the variant holds it.
bool IntegerForm(CimType type, std::int64_t value, platform::VarType* vt, std::int32_t* held) {
  using namespace platform;
  // Values out of range wrap instead of failing: 300 for a kCimUint8 property becomes 44, and 200
  // for kCimSint8 becomes -56.
  switch (type) {
    case kCimUint8:
      *vt = kVtUi1;
      *held = static_cast<std::uint8_t>(value);
      return true;
    case kCimSint8:
      *vt = kVtI2;
      *held = static_cast<std::int8_t>(value);
      return true;
    case kCimSint16:
      *vt = kVtI2;
      *held = static_cast<std::int16_t>(value);
      return true;
    // Held in 32 bits because a signed 16-bit variant could not show values above 32767 as
    // positive.
    case kCimUint16:
      *vt = kVtI4;
      *held = static_cast<std::uint16_t>(value);
      return true;
    // Both types share the signed variant, so an unsigned 4000000000 is held as -294967296. The
    // bits are unchanged, and ToUint32 gets the original number back.
    case kCimSint32:
    case kCimUint32:
      *vt = kVtI4;
      *held = static_cast<std::int32_t>(value);
      return true;
    case kCimBoolean:
      *vt = kVtBool;
      *held = value != 0 ? kVariantTrue : kVariantFalse;
      return true;
    // Strings, objects and 64-bit types have no such form. The outputs are left unset here, so
    // callers use them only after true.
    default:
      return false;
  }
}

// Converts a scalar to the form WMI delivers for `type`; false when it does not convert.
bool ConvertScalar(CimType type, const Variant& in, Variant* out) {
  using namespace platform;
  switch (type) {
    case kCimString:
      if (in.vt() != kVtBstr) return false;
      *out = in;
      return true;
    case kCimObject:
      if (in.vt() != kVtUnknown) return false;
      *out = in;
      return true;
    // WMI carries 64-bit integers as decimal strings. A string that parses is stored as it came,
    // so "007" keeps its zeros, while a number is turned into text.
    case kCimUint64:
    case kCimSint64: {
      std::uint64_t n = 0;
      if (in.vt() == kVtBstr && ParseDecimal(in.str(), &n)) {
        *out = in;
        return true;
      }
      if (!platform::IsIntegerVarType(in.vt())) return false;
      *out = Variant::String(std::to_string(IntegerValue(in)));
      return true;
    }
    default:
      break;
  }
  VarType vt;
  std::int32_t held;
  // The order matters: the variant must be known to hold an integer before IntegerValue reads it.
  if (!platform::IsIntegerVarType(in.vt()) || !IntegerForm(type, IntegerValue(in), &vt, &held))
    return false;
  *out = Variant::Int(vt, held);
  return true;
}

// Takes the element type without the array flag, which Put strips before the call.
bool ConvertArray(CimType element, const Variant& in, Variant* out) {
  using namespace platform;
  if (!in.IsArray()) return false;
  const VarType in_element = in.vt() & ~kVtArray;
  if (element == kCimObject || element == kCimString) {
    // Object and string arrays are not converted element by element; they pass whole when the
    // element type matches and fail otherwise.
    if (in_element != (element == kCimObject ? kVtUnknown : kVtBstr)) return false;
    *out = in;
    return true;
  }
  VarType vt;
  std::int32_t held;
  // Called with 0 only to learn whether the element type is an integer one and which variant type
  // it uses. This settles vt even for an array with no elements, where the loop never runs.
  if (!platform::IsIntegerVarType(in_element) || !IntegerForm(element, 0, &vt, &held)) return false;
  std::vector<std::int32_t> values;
  values.reserve(in.ElementCount());
  // Runs over the array's own bounds, since a variant array need not start at index 0.
  for (std::int32_t i = in.LowerBound(); i <= in.UpperBound(); ++i) {
    std::int32_t x = 0;
    in.GetElement(i, &x);
    IntegerForm(element, x, &vt, &held);
    values.push_back(held);
  }
  *out = Variant::IntArray(vt, values);
  return true;
}

}  // namespace

// Builds an open-addressing table over the property names. The size is a power of two, so that a
// mask can replace a division, and at least twice the property count: the 42 properties of
// kDiagEverything get 128 slots. At most half the slots are ever taken, so every probe reaches an
// empty one and ends.
WmiClassDef::WmiClassDef(WmiClassId id, std::string_view name, bool instances,
                         std::vector<WmiPropertyDef> properties)
    : id_(id), name_(name), instances_(instances), properties_(std::move(properties)) {
  std::size_t size = 8;
  while (size < 2 * properties_.size()) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < properties_.size(); ++i) {
    std::size_t slot = FoldedHash(properties_[i].name) & (size - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    // Stores the index plus one because 0 marks an empty slot.
    slots_[slot] = static_cast<std::uint16_t>(i + 1);
  }
}

// Starts at the slot the constructor would choose and walks on until a match or an empty slot.
// That holds only while nothing is removed from the table. Returns the property's index, or -1
// when the class has no such name.
int WmiClassDef::Find(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = FoldedHash(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const int i = slots_[slot] - 1;
    const std::string_view candidate = properties_[static_cast<std::size_t>(i)].name;
    // The plain comparison settles names spelled as in the class; only others need the slower WMI
    // comparison.
    if (candidate == name || platform::WmiNameEquals(candidate, name)) return i;
  }
  return -1;
}

// Tries the classes one after another and returns null for an unknown name. The caller does not
// own the result.
const WmiClassDef* FindWmiClass(std::string_view name) {
  for (const auto& c : Classes()) {
    if (platform::WmiNameEquals(c.name(), name)) return &c;
  }
  return nullptr;
}

// The id must belong to a class that BuildClasses has added.
const WmiClassDef& GetWmiClass(WmiClassId id) {
  return Classes()[static_cast<std::size_t>(id)];
}

// Values are taken by position and stored without conversion, so the caller must supply them in
// the delivered form, as the cim helpers do.
DriverWmiObject::DriverWmiObject(const WmiClassDef& cls, std::vector<Variant> values)
    : cls_(cls), values_(std::move(values)) {
  // Properties without a value become null and surplus values are dropped, so indexes from Find
  // always fit.
  values_.resize(cls_.properties().size(), Variant::Null());
}

// Either output pointer may be null when the caller does not want that part. For an unknown name
// both outputs stay untouched. The reported type is the one the class declares, array flag
// included, even when the value is null.
HResult DriverWmiObject::Get(std::string_view name, Variant* value, CimType* type) const {
  // The class name is a system property that no property list contains, so it is answered before
  // the lookup. Put has no such case and reports the name as not found.
  if (platform::WmiNameEquals(name, "__CLASS")) {
    if (value) *value = Variant::String(cls_.name());
    if (type) *type = platform::kCimString;
    return platform::kSOk;
  }
  const int i = cls_.Find(name);
  if (i < 0) return platform::kWbemENotFound;
  if (value) *value = values_[static_cast<std::size_t>(i)];
  if (type) *type = cls_.properties()[static_cast<std::size_t>(i)].type;
  return platform::kSOk;
}

// Converts into a temporary first, so a type mismatch leaves the old value in place. A kVtUi1 of 1
// written to a kCimUint32 property, for example, is stored and later read as a kVtI4 of 1.
HResult DriverWmiObject::Put(std::string_view name, const Variant& value) {
  const int i = cls_.Find(name);
  if (i < 0) return platform::kWbemENotFound;
  const CimType type = cls_.properties()[static_cast<std::size_t>(i)].type;
  Variant converted;
  // Null and empty both clear a property, whatever its type, and are stored as null.
  if (value.IsNull() || value.IsEmpty()) {
    converted = Variant::Null();
  } else if (type & platform::kCimFlagArray) {
    if (!ConvertArray(type & ~platform::kCimFlagArray, value, &converted)) {
      return platform::kWbemETypeMismatch;
    }
  } else if (!ConvertScalar(type, value, &converted)) {
    return platform::kWbemETypeMismatch;
  }
  values_[static_cast<std::size_t>(i)] = std::move(converted);
  return platform::kSOk;
}

namespace cim {

// Gives the same decimal string that ConvertScalar stores for 64-bit types.
Variant Uint64(std::uint64_t v) {
  return Variant::String(std::to_string(v));
}

// Each byte is read as signed and held in 16 bits, so 0xE9 becomes -23. Input beyond 64 bytes is
// cut off; the 32-byte names fit.
Variant Sint8Array(std::span<const std::uint8_t> bytes) {
  std::array<std::int32_t, 64> values{};
  const std::size_t n = std::min(bytes.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::int8_t>(bytes[i]);
  return Variant::IntArray(platform::kVtI2, std::span(values.data(), n));
}

// Takes at most 16 values, which is exactly the length of the retry array; a longer one needs a
// larger buffer here. Values above 2147483647 appear negative with their bits kept.
Variant Uint32Array(std::span<const std::uint32_t> values) {
  std::array<std::int32_t, 16> ints{};
  const std::size_t n = std::min(values.size(), ints.size());
  for (std::size_t i = 0; i < n; ++i) ints[i] = static_cast<std::int32_t>(values[i]);
  return Variant::IntArray(platform::kVtI4, std::span(ints.data(), n));
}

// Reads numbers and the string form of 64-bit values alike. Only the low 32 bits remain, so
// "4294967297" gives 1. A result of 0 can also mean that the value was no number.
std::uint32_t ToUint32(const Variant& v) {
  if (v.vt() == platform::kVtBstr) {
    std::uint64_t n = 0;
    return ParseDecimal(v.str(), &n) ? static_cast<std::uint32_t>(n) : 0;
  }
  return platform::IsIntegerVarType(v.vt()) ? static_cast<std::uint32_t>(IntegerValue(v)) : 0;
}

// Keeps the low byte of each element, which undoes Sint8Array: -23 becomes 0xE9 again.
std::vector<std::uint8_t> ToBytes(const Variant& v) {
  std::vector<std::uint8_t> out;
  if (!v.IsArray()) return out;
  out.reserve(v.ElementCount());
  for (std::int32_t i = v.LowerBound(); i <= v.UpperBound(); ++i) {
    std::int32_t x = 0;
    // An element that cannot be read empties the whole result, so callers never get a shortened
    // array.
    if (v.GetElement(i, &x) != platform::kSOk) return {};
    out.push_back(static_cast<std::uint8_t>(x));
  }
  return out;
}

}  // namespace cim

}  // namespace tovix::card
