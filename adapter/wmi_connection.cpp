/*
 * Wraps a WMI connection and the typed reads and writes done through it. After Connect has
 * succeeded, SelectInstance walks a class and keeps the matching object in selected_, from which
 * GetProperty reads. PutProperties makes its own selection, writes to it and clears it, so reads
 * and writes on one connection share a single selection. The free functions add type checks, build
 * object paths and widen integer arrays into 32-bit lists.
 */
#include "adapter/wmi_connection.h"

#include <cstdint>

#include "adapter/text.h"

namespace tovix::adapter {

using platform::Failed;
using platform::kWbemSFalse;
using platform::kWbemSNoError;

namespace {

// With these flags the enumerator comes back before the results are ready and can be walked just
// once, so an error of the query may first show up in Next.
constexpr std::int32_t kEnumFlags = platform::kWbemFlagShallow |
                                    platform::kWbemFlagReturnImmediately |
                                    platform::kWbemFlagForwardOnly;

// The value must arrive as a BSTR. need_string_type also demands the CIM type string, which shuts
// out 64-bit integers, since WMI delivers those as BSTR too.
bool ReadString(const WmiObjectPtr& object, std::string_view property, std::string* text,
                bool need_string_type) {
  Variant value;
  CimType type = platform::kCimEmpty;
  if (Failed(object->Get(property, &value, &type)) || value.vt() != platform::kVtBstr) return false;
  if (need_string_type && type != platform::kCimString) return false;
  *text = value.str();
  return true;
}

// Decimal text as the C library's atoi reads it; the value is kept modulo 2^32, the way
// a 64-bit counter's low half wraps.
std::int32_t DecimalText(std::string_view text) {
  // White space and one sign are skipped, and reading stops at the first non-digit: " -12x" gives
  // -12, and text without digits gives 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Unsigned, because overflow must wrap: "4294967297" ends as 1, where signed overflow would be
  // undefined.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

bool IsIntegerArray(const Variant& v) {
  return v.IsArray() &&
         platform::IsIntegerVarType(static_cast<platform::VarType>(v.vt() & ~platform::kVtArray));
}

template <typename Widen>
HResult ArrayToList(const Variant& array, std::vector<std::uint32_t>& list, Widen widen) {
  // Elements are appended to what the list already holds; a value that is no integer array leaves
  // it unchanged.
  if (!IsIntegerArray(array)) return platform::kEInvalidArg;
  // One access to the data, not one call per element.
  const std::span<const std::int32_t> elements = array.IntElements();
  list.reserve(list.size() + elements.size());
  for (const std::int32_t element : elements) list.push_back(widen(element));
  return platform::kSOk;
}

// An instance's property when its CIM type is one of two.
bool ReadInstanceOfType(WmiConnection& connection, std::string_view class_name,
                        std::string_view instance, std::string_view property, CimType one,
                        CimType other, Variant* value) {
  CimType type = platform::kCimEmpty;
  return ReadInstanceProperty(connection, class_name, instance, property, &type, value) &&
         (type == one || type == other);
}

}  // namespace

HResult WmiConnection::Connect(std::string_view name_space) {
  name_space_ = std::string(name_space);
  locator_ = &locator_source_;
  HResult hr = locator_->ConnectServer(name_space, &services_);
  // A success code without a services pointer is turned into a failure, so callers can rely on the
  // returned code alone.
  if (Failed(hr) || !services_) {
    Disconnect();
    return Failed(hr) ? hr : platform::kEFail;
  }
  // Impersonation lets the WMI service act with the caller's own rights. A proxy that cannot be
  // set up this way is not kept: the whole connection is dropped.
  hr = services_->SetProxyBlanket(platform::kRpcAuthnWinNt, platform::kRpcAuthzNone,
                                  platform::kRpcAuthnLevelConnect,
                                  platform::kRpcImpLevelImpersonate);
  if (Failed(hr)) Disconnect();
  return hr;
}

void WmiConnection::Disconnect() {
  selected_.reset();
  services_.reset();
  locator_ = nullptr;
  name_space_.clear();
}

// Callers check connected() first, because services_ is used here without a test. match returns
// true to stop the walk. The result is that of the last Next, and running out of objects is a
// success code too, so the code does not tell whether anything matched.
template <typename Match>
HResult WmiConnection::Walk(std::string_view class_name, Match match) {
  platform::WmiEnumeratorPtr enumerator;
  HResult hr = services_->CreateInstanceEnum(class_name, kEnumFlags, &enumerator);
  if (Failed(hr)) return hr;
  if (!enumerator) return platform::kEFail;
  for (;;) {
    WmiObjectPtr object;
    hr = enumerator->Next(platform::kWbemInfinite, &object);
    if (hr != kWbemSNoError || !object) break;
    if (match(object)) break;
  }
  return hr;
}

// An unknown instance still returns success, with selected_ empty, so a caller must test selected_
// or let GetProperty fail. The first match wins, and the previous selection is lost even when
// nothing matches.
HResult WmiConnection::SelectInstance(std::string_view class_name, std::string_view instance) {
  if (!connected()) return kNotConnected;
  selected_.reset();
  return Walk(class_name, [&](const WmiObjectPtr& object) {
    std::string name;
    if (!ReadString(object, "InstanceName", &name, false) ||
        !EqualsIgnoreCaseMb(name, instance, code_page_))
      return false;
    selected_ = object;
    return true;
  });
}

HResult WmiConnection::SelectInstanceByProperty(std::string_view class_name,
                                                std::string_view property, std::string_view value) {
  if (!connected()) return kNotConnected;
  selected_.reset();
  const HResult hr = Walk(class_name, [&](const WmiObjectPtr& object) {
    std::string text;
    if (!ReadString(object, property, &text, true) || !EqualsIgnoreCaseMb(text, value, code_page_))
      return false;
    selected_ = object;
    return true;
  });
  // Unlike SelectInstance, no match is a failure: callers fall back to another property.
  return !Failed(hr) && !selected_ ? kNotConnected : hr;
}

// The callback never asks to stop, so the walk goes on to the end of the class; names found before
// a failure stay in the list.
HResult WmiConnection::EnumerateInstanceNames(std::string_view class_name,
                                              std::vector<std::string>& names) {
  if (!connected()) return kNotConnected;
  return Walk(class_name, [&](const WmiObjectPtr& object) {
    Variant value;
    if (!Failed(object->Get("InstanceName", &value, nullptr))) names.push_back(value.str());
    return false;
  });
}

HResult WmiConnection::GetProperty(std::string_view property, CimType* type, Variant* value) const {
  if (!connected() || !selected_) return kNotConnected;
  return GetObjectProperty(selected_, property, type, value);
}

HResult WmiConnection::GetObjectByPath(std::string_view path, WmiObjectPtr* object) const {
  if (!connected()) return kNotConnected;
  return services_->GetObject(path, object);
}

HResult WmiConnection::PutProperty(std::string_view instance, std::string_view class_name,
                                   std::string_view property, const Variant& value) {
  return PutProperties(instance, class_name, {{std::string(property), value}});
}

// Clears the selection before and after, so a caller must select its instance again before the
// next GetProperty. An instance that is not found gives kNotConnected, the same code as a missing
// connection.
HResult WmiConnection::PutProperties(std::string_view instance, std::string_view class_name,
                                     const WmiPropertyList& properties) {
  selected_.reset();
  const HResult selected = SelectInstance(class_name, instance);
  if (Failed(selected) || !selected_) return kNotConnected;
  const HResult committed = Commit(selected_, properties, true);
  selected_.reset();
  return selected | committed;
}

HResult WmiConnection::Commit(const WmiObjectPtr& object, const WmiPropertyList& properties,
                              bool store_back) {
  if (!services_ || !object) return kNotConnected;
  // Every element is written even after a failure; there is no rollback.
  HResult combined = platform::kSOk;
  // A failure is marked by the top bit, which the OR keeps from any Put. Two different failures
  // mix their bits, so test the result with Failed instead of comparing it with one code.
  for (const WmiPropertyValue& p : properties) combined |= object->Put(p.name, p.value);
  // Put changes the local object, and PutInstance hands it to WMI, so one failed Put holds back
  // the whole update. Update-only means that a missing instance is not created.
  if (store_back && !Failed(combined))
    return services_->PutInstance(object, platform::kWbemFlagUpdateOnly);
  return combined;
}

HResult GetObjectProperty(const WmiObjectPtr& object, std::string_view property, CimType* type,
                          Variant* value) {
  if (!object) return kNotConnected;
  // Read into local variables first, so that *value and *type keep their old contents when Get
  // fails.
  Variant fresh;
  CimType cim = platform::kCimEmpty;
  const HResult hr = object->Get(property, &fresh, &cim);
  if (!Failed(hr)) {
    *value = std::move(fresh);
    *type = cim;
  }
  return hr;
}

namespace {

// A property read into a scratch value, which a failed read may leave changed: the
// typed reads below take two hundred properties a poll, and need no copy of each.
bool GetIntoScratch(const WmiObjectPtr& object, std::string_view property, CimType* type,
                    Variant* scratch) {
  return object && !Failed(object->Get(property, scratch, type));
}

}  // namespace

bool ReadInt32Property(const WmiObjectPtr& object, std::string_view property, std::int32_t* value) {
  Variant v;
  CimType type = platform::kCimEmpty;
  if (!GetIntoScratch(object, property, &type, &v)) return false;
  if (type == platform::kCimUint32 || type == platform::kCimSint32) {
    *value = v.i4();
    return true;
  }
  // WMI passes 64-bit integers as decimal text, of which the low 32 bits are kept: "5000000000"
  // gives 705032704. Empty text counts as unreadable, not as 0.
  if (type == platform::kCimUint64 && v.vt() == platform::kVtBstr && !v.str().empty()) {
    *value = DecimalText(v.str());
    return true;
  }
  return false;
}

bool ReadInt16Property(const WmiObjectPtr& object, std::string_view property, std::int16_t* value) {
  Variant v;
  CimType type = platform::kCimEmpty;
  if (!GetIntoScratch(object, property, &type, &v)) return false;
  // Other widths are not converted: a 32-bit property fails here and *value stays unchanged.
  if (type != platform::kCimUint16 && type != platform::kCimSint16) return false;
  *value = v.i2();
  return true;
}

// Relies on GetProperty to fail when nothing is selected, since SelectInstance reports success for
// an unknown instance. The instance stays selected afterwards, so GetProperty can read more of it
// without another walk.
bool ReadInstanceProperty(WmiConnection& connection, std::string_view class_name,
                          std::string_view instance, std::string_view property, CimType* type,
                          Variant* value) {
  return !Failed(connection.SelectInstance(class_name, instance)) &&
         !Failed(connection.GetProperty(property, type, value));
}

// Stricter than ReadInt32Property: a 64-bit property held as text is refused.
bool ReadInstanceInt32(WmiConnection& connection, std::string_view class_name,
                       std::string_view instance, std::string_view property, std::int32_t* value) {
  Variant v;
  if (!ReadInstanceOfType(connection, class_name, instance, property, platform::kCimUint32,
                          platform::kCimSint32, &v))
    return false;
  *value = v.i4();
  return true;
}

bool ReadInstanceInt16(WmiConnection& connection, std::string_view class_name,
                       std::string_view instance, std::string_view property, std::int16_t* value) {
  Variant v;
  if (!ReadInstanceOfType(connection, class_name, instance, property, platform::kCimUint16,
                          platform::kCimSint16, &v))
    return false;
  *value = v.i2();
  return true;
}

std::string InstancePath(std::string_view class_name, std::string_view instance) {
  // Quotes and backslashes in a name are escaped, so that no instance name can make the
  // path address another object.
  constexpr std::string_view kKey = ".InstanceName=\"";
  std::string path;
  // Room for the worst case, where each character of the name needs a backslash, plus the closing
  // quote.
  path.reserve(kWmiNamespace.size() + 1 + class_name.size() + kKey.size() + 2 * instance.size() +
               1);
  path.append(kWmiNamespace).append(1, ':').append(class_name).append(kKey);
  for (char c : instance) {
    if (c == '"' || c == '\\') path.push_back('\\');
    path.push_back(c);
  }
  path.push_back('"');
  return path;
}

bool GetAdapterObject(const WmiConnection* connection, int string_id, std::string_view instance,
                      WmiObjectPtr* object) {
  if (connection == nullptr || object == nullptr || instance.empty()) return false;
  // The class name lives in the program's string table.
  if (string_id != kStringDiagEverythingClass) return false;
  // A success code that comes without an object counts as a failure too.
  return !Failed(connection->GetObjectByPath(InstancePath("Vovuzod5000_DiagEverything", instance),
                                             object)) &&
         *object != nullptr;
}

// The mask undoes a sign extension: an element of -1 becomes 255.
HResult ByteArrayToList(const Variant& array, std::vector<std::uint32_t>& list) {
  return ArrayToList(array, list,
                     [](std::int32_t e) { return static_cast<std::uint32_t>(e) & 0xFFu; });
}

HResult Int32ArrayToList(const Variant& array, std::vector<std::uint32_t>& list) {
  return ArrayToList(array, list, [](std::int32_t e) { return static_cast<std::uint32_t>(e); });
}

// Each element is cut to 16 bits and sign-extended, so 65535 and -1 both become 0xFFFFFFFF.
HResult Int16ArrayToList(const Variant& array, std::vector<std::uint32_t>& list) {
  return ArrayToList(array, list, [](std::int32_t e) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(e)));
  });
}

}  // namespace tovix::adapter
