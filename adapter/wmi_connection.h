// One connection to the driver's WMI namespace: pick a class instance by name or by a
// property, read its properties, fetch objects by path, write properties back. Thin and
// synchronous; every operation returns a COM-style result and shows nothing. Used by one
// thread only: a selection discards the previous one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wmi.h"

namespace tovix::adapter {

using platform::CimType;
using platform::HResult;
using platform::Variant;
using platform::WmiObjectPtr;

// The program's own result: not connected, no such object, or no instance matched.
inline constexpr HResult kNotConnected = -1;

inline constexpr std::string_view kWmiNamespace = "\\\\.\\root\\wmi";

// One element of a property list to write; the list's order is the order of writing.
struct WmiPropertyValue {
  std::string name;
  Variant value;  // of the type WMI expects for the property
};
using WmiPropertyList = std::vector<WmiPropertyValue>;

class WmiConnection {
 public:
  // `code_page` decides how instance names compare without regard to case.
  explicit WmiConnection(platform::WmiLocator& locator, std::uint32_t code_page = 1252)
      : locator_source_(locator), code_page_(code_page) {}
  ~WmiConnection() { Disconnect(); }
  WmiConnection(const WmiConnection&) = delete;
  WmiConnection& operator=(const WmiConnection&) = delete;

  HResult Connect(std::string_view name_space);
  void Disconnect();
  bool connected() const { return locator_ != nullptr && services_ != nullptr; }

  // The instance whose "InstanceName" equals `instance` ignoring case. Reaching the end
  // without a match is WBEM_S_FALSE with nothing selected.
  HResult SelectInstance(std::string_view class_name, std::string_view instance);
  // The instance whose string property equals `value` ignoring case; -1 when none does.
  HResult SelectInstanceByProperty(std::string_view class_name, std::string_view property,
                                   std::string_view value);
  // Appends every instance's "InstanceName"; the list is not cleared.
  HResult EnumerateInstanceNames(std::string_view class_name, std::vector<std::string>& names);
  HResult GetProperty(std::string_view property, CimType* type, Variant* value) const;
  // The object belongs to the caller.
  HResult GetObjectByPath(std::string_view path, WmiObjectPtr* object) const;
  HResult PutProperty(std::string_view instance, std::string_view class_name,
                      std::string_view property, const Variant& value);
  HResult PutProperties(std::string_view instance, std::string_view class_name,
                        const WmiPropertyList& properties);

  bool has_selection() const { return selected_ != nullptr; }
  const std::string& name_space() const { return name_space_; }

 private:
  // Walks the class's instances until `match` keeps one (true) or the end.
  template <typename Match>
  HResult Walk(std::string_view class_name, Match match);
  HResult Commit(const WmiObjectPtr& object, const WmiPropertyList& properties, bool store_back);

  platform::WmiLocator& locator_source_;
  const std::uint32_t code_page_;
  platform::WmiLocator* locator_ = nullptr;
  platform::WmiServicesPtr services_;
  WmiObjectPtr selected_;
  std::string name_space_;
};

// --- Typed reads over property values. Every function takes a failed read as false
// (or as the failure result) and leaves its outputs alone then.

// A property of any object; -1 for a missing object.
HResult GetObjectProperty(const WmiObjectPtr& object, std::string_view property, CimType* type,
                          Variant* value);
// uint32 or sint32; also uint64 delivered as non-empty decimal text.
bool ReadInt32Property(const WmiObjectPtr& object, std::string_view property, std::int32_t* value);
// uint16 or sint16.
bool ReadInt16Property(const WmiObjectPtr& object, std::string_view property, std::int16_t* value);
// Selects the instance, then reads the property of the selected object.
bool ReadInstanceProperty(WmiConnection& connection, std::string_view class_name,
                          std::string_view instance, std::string_view property, CimType* type,
                          Variant* value);
bool ReadInstanceInt32(WmiConnection& connection, std::string_view class_name,
                       std::string_view instance, std::string_view property, std::int32_t* value);
bool ReadInstanceInt16(WmiConnection& connection, std::string_view class_name,
                       std::string_view instance, std::string_view property, std::int16_t* value);

// The object of the class named by string `string_id` for an instance, fetched by path.
inline constexpr int kStringDiagEverythingClass = 2;
bool GetAdapterObject(const WmiConnection* connection, int string_id, std::string_view instance,
                      WmiObjectPtr* object);
// "\\.\root\wmi:<class>.InstanceName="<instance>"".
std::string InstancePath(std::string_view class_name, std::string_view instance);

// Append the elements of an array value (E_INVALIDARG, list untouched, for anything
// else): bytes widened without sign, 32-bit values as they are, 16-bit values widened
// with sign (WMI delivers sint8 arrays that way).
HResult ByteArrayToList(const Variant& array, std::vector<std::uint32_t>& list);
HResult Int32ArrayToList(const Variant& array, std::vector<std::uint32_t>& list);
HResult Int16ArrayToList(const Variant& array, std::vector<std::uint32_t>& list);

}  // namespace tovix::adapter
