// WMI as the program uses it: a locator that connects to a namespace, the namespace's
// services (enumerate a class's instances, get an object by path, store an instance
// back), class objects with typed properties, and VARIANT-like values.
//
// The calls follow the COM interfaces they stand for (IWbemLocator, IWbemServices,
// IEnumWbemClassObject, IWbemClassObject) one for one, with HRESULT-style results, so
// that the program's WMI wrapper keeps its steps and a Windows backend could implement
// this header directly. Objects are shared (std::shared_ptr) where COM would hand out
// counted references.
//
// Values are delivered as WMI delivers them: uint32, sint32 and uint16 in the 32-bit
// field (VT_I4), sint16 and sint8 in the 16-bit field (VT_I2), uint8 as VT_UI1, 64-bit
// integers as decimal text, booleans as VT_BOOL, strings as the ANSI bytes of the
// machine's code page, embedded objects as VT_UNKNOWN, arrays as one-dimensional
// SAFEARRAYs of those.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace tovix::platform {

// CIM type of a property (CIMTYPE), as IWbemClassObject::Get reports it.
using CimType = std::int32_t;
inline constexpr CimType kCimEmpty = 0;
inline constexpr CimType kCimSint16 = 2;
inline constexpr CimType kCimSint32 = 3;
inline constexpr CimType kCimReal32 = 4;
inline constexpr CimType kCimReal64 = 5;
inline constexpr CimType kCimString = 8;
inline constexpr CimType kCimBoolean = 11;
inline constexpr CimType kCimObject = 13;
inline constexpr CimType kCimSint8 = 16;
inline constexpr CimType kCimUint8 = 17;
inline constexpr CimType kCimUint16 = 18;
inline constexpr CimType kCimUint32 = 19;
inline constexpr CimType kCimSint64 = 20;
inline constexpr CimType kCimUint64 = 21;
inline constexpr CimType kCimDatetime = 101;
inline constexpr CimType kCimReference = 102;
inline constexpr CimType kCimChar16 = 103;
inline constexpr CimType kCimIllegal = 0xFFF;
inline constexpr CimType kCimFlagArray = 0x2000;

// Type of a variant (VARTYPE).
using VarType = std::uint16_t;
inline constexpr VarType kVtEmpty = 0;
inline constexpr VarType kVtNull = 1;
inline constexpr VarType kVtI2 = 2;
inline constexpr VarType kVtI4 = 3;
inline constexpr VarType kVtBstr = 8;
inline constexpr VarType kVtBool = 11;
inline constexpr VarType kVtUnknown = 13;
inline constexpr VarType kVtI1 = 16;
inline constexpr VarType kVtUi1 = 17;
inline constexpr VarType kVtUi2 = 18;
inline constexpr VarType kVtUi4 = 19;
inline constexpr VarType kVtArray = 0x2000;

// The integer types a variant holds as a number (kVtI1 … kVtUi4, kVtBool).
constexpr bool IsIntegerVarType(VarType vt) {
  switch (vt) {
    case kVtI1:
    case kVtUi1:
    case kVtI2:
    case kVtUi2:
    case kVtI4:
    case kVtUi4:
    case kVtBool:
      return true;
    default:
      return false;
  }
}

inline constexpr std::int16_t kVariantTrue = -1;
inline constexpr std::int16_t kVariantFalse = 0;

// Flags of CreateInstanceEnum and PutInstance (WBEM_FLAG_*), Next's endless wait.
inline constexpr std::int32_t kWbemFlagShallow = 0x1;
inline constexpr std::int32_t kWbemFlagReturnImmediately = 0x10;
inline constexpr std::int32_t kWbemFlagForwardOnly = 0x20;
inline constexpr std::int32_t kWbemFlagCreateOrUpdate = 0x0;
inline constexpr std::int32_t kWbemFlagUpdateOnly = 0x1;
inline constexpr std::int32_t kWbemFlagCreateOnly = 0x2;
inline constexpr std::int32_t kWbemInfinite = -1;

// Results of these calls beyond those of platform/errors.h.
inline constexpr HResult kWbemENotSupported = static_cast<HResult>(0x8004100Cu);
inline constexpr HResult kWbemEAlreadyExists = static_cast<HResult>(0x80041019u);
inline constexpr HResult kWbemEProviderNotCapable = static_cast<HResult>(0x80041024u);
inline constexpr HResult kDispEBadIndex = static_cast<HResult>(0x8002000Bu);
inline constexpr HResult kRegDbEClassNotReg = static_cast<HResult>(0x80040154u);

// Security blanket of a namespace proxy (CoSetProxyBlanket's arguments).
inline constexpr std::uint32_t kRpcAuthnWinNt = 10;
inline constexpr std::uint32_t kRpcAuthzNone = 0;
inline constexpr std::uint32_t kRpcAuthnLevelConnect = 2;
inline constexpr std::uint32_t kRpcImpLevelImpersonate = 3;

class WmiObject;
using WmiObjectPtr = std::shared_ptr<WmiObject>;

// A VARIANT: empty, null, a scalar, a string, an embedded object or a one-dimensional
// array of one of those. Copies share array contents, which are never changed after
// construction, so copying is cheap and behaves like VariantCopy.
class Variant {
 public:
  Variant() = default;
  static Variant Null();
  static Variant I1(std::int8_t v) { return Scalar(kVtI1, static_cast<std::uint8_t>(v)); }
  static Variant Ui1(std::uint8_t v) { return Scalar(kVtUi1, v); }
  static Variant I2(std::int16_t v) { return Scalar(kVtI2, static_cast<std::uint16_t>(v)); }
  static Variant Ui2(std::uint16_t v) { return Scalar(kVtUi2, v); }
  static Variant I4(std::int32_t v) { return Scalar(kVtI4, static_cast<std::uint32_t>(v)); }
  static Variant Ui4(std::uint32_t v) { return Scalar(kVtUi4, v); }
  // The 16-bit field as given: WMI delivers kVariantTrue, the program may put 0 or 1.
  static Variant Bool(std::int16_t v) { return Scalar(kVtBool, static_cast<std::uint16_t>(v)); }
  static Variant String(std::string_view text);
  static Variant Object(WmiObjectPtr object);
  // A scalar integer of type `vt` (kVtI1 … kVtUi4, kVtBool), narrowed to its width.
  static Variant Int(VarType vt, std::int32_t v);
  // An array of integers of `element` type (kVtI1 … kVtUi4, kVtBool); each value is
  // narrowed to the element's width as it is stored.
  static Variant IntArray(VarType element, std::span<const std::int32_t> values,
                          std::int32_t lower_bound = 0);
  static Variant ByteArray(std::span<const std::uint8_t> bytes);
  static Variant StringArray(std::vector<std::string> texts);
  static Variant ObjectArray(std::vector<WmiObjectPtr> objects);

  VarType vt() const { return vt_; }
  bool IsArray() const { return (vt_ & kVtArray) != 0; }
  bool IsEmpty() const { return vt_ == kVtEmpty; }
  bool IsNull() const { return vt_ == kVtNull; }

  // Scalar fields, read the way the VARIANT union reads on a little-endian machine: a
  // narrower field gives the low bits of a wider value.
  std::int8_t i1() const { return static_cast<std::int8_t>(bits_); }
  std::uint8_t ui1() const { return static_cast<std::uint8_t>(bits_); }
  std::int16_t i2() const { return static_cast<std::int16_t>(bits_); }
  std::uint16_t ui2() const { return static_cast<std::uint16_t>(bits_); }
  std::int32_t i4() const { return static_cast<std::int32_t>(bits_); }
  std::uint32_t ui4() const { return bits_; }
  std::int16_t bool_val() const { return i2(); }
  // The text of a VT_BSTR, empty for any other type.
  const std::string& str() const;
  // The object of a VT_UNKNOWN, null for any other type.
  const WmiObjectPtr& object() const { return object_; }

  // Arrays (SafeArrayGetLBound / GetUBound / GetElement on dimension 1). Bounds of a
  // non-array are 0 and -1; GetElement answers kDispEBadIndex outside the bounds and
  // kEInvalidArg when the element is not of the asked kind.
  std::int32_t LowerBound() const;
  std::int32_t UpperBound() const;
  std::size_t ElementCount() const;
  // An integer element, sign- or zero-extended by the element type.
  HResult GetElement(std::int32_t index, std::int32_t* value) const;
  HResult GetElement(std::int32_t index, std::string* value) const;
  HResult GetElement(std::int32_t index, WmiObjectPtr* value) const;
  // SafeArrayAccessData: every element of an integer array at once, as GetElement gives
  // them; empty for anything else.
  std::span<const std::int32_t> IntElements() const;
  // The same for an array of objects.
  std::span<const WmiObjectPtr> ObjectElements() const;

  // Same type and contents (objects compare by identity).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct ArrayData;
  static Variant Scalar(VarType vt, std::uint32_t bits) {
    Variant v;
    v.vt_ = vt;
    v.bits_ = bits;
    return v;
  }

  VarType vt_ = kVtEmpty;
  std::uint32_t bits_ = 0;
  std::shared_ptr<const std::string> text_;
  WmiObjectPtr object_;
  std::shared_ptr<const ArrayData> array_;
};

// A class object (IWbemClassObject): an instance as fetched, or an embedded object.
// A fetched object is the caller's own copy: Put changes it and nothing else until
// the object is stored back with WmiServices::PutInstance.
class WmiObject {
 public:
  virtual ~WmiObject() = default;
  // Get(name, 0, &value, &type, nullptr): a copy of the value and the property's declared
  // CIM type (either out-parameter may be null). kWbemENotFound for an unknown name.
  virtual HResult Get(std::string_view name, Variant* value, CimType* type) const = 0;
  // Put(name, 0, &value, 0): the property keeps its declared type; a value that does not
  // convert to it gives kWbemETypeMismatch, an unknown name kWbemENotFound.
  virtual HResult Put(std::string_view name, const Variant& value) = 0;
};

// IEnumWbemClassObject, one object at a time.
class WmiEnumerator {
 public:
  virtual ~WmiEnumerator() = default;
  // The next object: kWbemSNoError with an object, kWbemSFalse with none at the end.
  // `timeout` in milliseconds, kWbemInfinite to wait without limit.
  virtual HResult Next(std::int32_t timeout, WmiObjectPtr* object) = 0;
};
using WmiEnumeratorPtr = std::shared_ptr<WmiEnumerator>;

// IWbemServices of one namespace.
class WmiServices {
 public:
  virtual ~WmiServices() = default;
  // The security blanket of the namespace proxy (IClientSecurity::SetBlanket).
  virtual HResult SetProxyBlanket(std::uint32_t authn_service, std::uint32_t authz_service,
                                  std::uint32_t authn_level, std::uint32_t imp_level) = 0;
  // The instances of a class; kWbemEInvalidClass when the class does not exist.
  virtual HResult CreateInstanceEnum(std::string_view class_name, std::int32_t flags,
                                     WmiEnumeratorPtr* result) = 0;
  // One object by its path, e.g. \\.\root\wmi:Class.InstanceName="name".
  virtual HResult GetObject(std::string_view path, WmiObjectPtr* result) = 0;
  // Stores an instance back (kWbemFlagUpdateOnly: it must exist).
  virtual HResult PutInstance(const WmiObjectPtr& object, std::int32_t flags) = 0;
};
using WmiServicesPtr = std::shared_ptr<WmiServices>;

// IWbemLocator: ConnectServer with no user, password, locale, authority or context.
class WmiLocator {
 public:
  virtual ~WmiLocator() = default;
  virtual HResult ConnectServer(std::string_view name_space, WmiServicesPtr* services) = 0;
};

// Case-insensitive comparison of ASCII letters, as WMI compares class, property and
// namespace names.
bool WmiNameEquals(std::string_view a, std::string_view b);

}  // namespace tovix::platform
