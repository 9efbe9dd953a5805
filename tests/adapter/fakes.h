// Small stand-ins for the driver's answers where a test needs one the virtual card never
// gives: WMI objects with any property types, a device file with programmed answers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_files.h"
#include "platform/system.h"
#include "platform/wmi.h"

namespace tovix::adapter::testing {

using platform::CimType;
using platform::HResult;
using platform::Variant;

// A WMI object whose properties carry whatever type the test gives them.
class FakeObject final : public platform::WmiObject {
 public:
  // Setting a name again replaces both its type and its value, and Put's log is not touched.
  // Returning the object lets a test chain several calls.
  FakeObject& Set(const std::string& name, CimType type, Variant value) {
    props_[name] = {type, std::move(value)};
    return *this;
  }
  // Writing this property fails with `result`.
  FakeObject& FailPut(const std::string& name, HResult result) {
    // Put looks here before it stores anything, so a failing property keeps its old value.
    failing_[name] = result;
    return *this;
  }
  // Either out pointer may be null when the caller wants only the other half. An unknown name
  // leaves both untouched.
  HResult Get(std::string_view name, Variant* value, CimType* type) const override {
    const auto it = props_.find(std::string(name));
    if (it == props_.end()) return platform::kWbemENotFound;
    if (value) *value = it->second.second;
    if (type) *type = it->second.first;
    return platform::kSOk;
  }
  HResult Put(std::string_view name, const Variant& value) override {
    // Logged ahead of the failure check, so puts also lists the writes that were refused.
    puts.push_back(std::string(name));
    if (const auto it = failing_.find(std::string(name)); it != failing_.end()) return it->second;
    // An existing property keeps its type and only its value changes. A name not seen before is
    // created here with a zero type.
    auto& prop = props_[std::string(name)];
    prop.second = value;
    return platform::kSOk;
  }
  std::vector<std::string> puts;  // names written, in order

 private:
  std::map<std::string, std::pair<CimType, Variant>> props_;
  std::map<std::string, HResult> failing_;
};
using FakeObjectPtr = std::shared_ptr<FakeObject>;

inline FakeObjectPtr Instance(const std::string& instance_name) {
  auto o = std::make_shared<FakeObject>();
  o->Set("InstanceName", platform::kCimString, Variant::String(instance_name));
  return o;
}

// A namespace of classes with their instances; objects by path are looked up by the
// exact path text.
class FakeWmi final : public platform::WmiLocator {
 public:
  HResult connect_result = platform::kSOk;
  HResult blanket_result = platform::kSOk;
  HResult put_instance_result = platform::kSOk;
  std::vector<std::uint32_t> blanket;  // the last blanket asked for
  std::map<std::string, std::vector<FakeObjectPtr>> classes;
  // The key must match the asked path character for character; there is no normalising of case or
  // quotes.
  std::map<std::string, FakeObjectPtr> paths;
  std::vector<std::string> paths_asked;
  // Holds the same shared objects the caller passed, not copies, so later changes to an object
  // show here too.
  std::vector<std::pair<FakeObjectPtr, std::int32_t>> stored;  // PutInstance calls

  // The services object keeps a reference to this fake, so the fake must outlive each connection
  // made from it.
  HResult ConnectServer(std::string_view, platform::WmiServicesPtr* services) override {
    if (platform::Failed(connect_result)) return connect_result;
    *services = std::make_shared<Services>(*this);
    return platform::kSOk;
  }

 private:
  class Enumerator final : public platform::WmiEnumerator {
   public:
    // Takes its own copy of the list, so adding instances to the class later does not disturb a
    // running enumeration. The objects themselves stay shared.
    explicit Enumerator(std::vector<FakeObjectPtr> objects) : objects_(std::move(objects)) {}
    HResult Next(std::int32_t, platform::WmiObjectPtr* object) override {
      // The end is reported with kWbemSFalse and the out pointer is left alone; asking again gives
      // the same answer.
      if (next_ == objects_.size()) return platform::kWbemSFalse;
      *object = objects_[next_++];
      return platform::kSOk;
    }

   private:
    std::vector<FakeObjectPtr> objects_;
    std::size_t next_ = 0;
  };

  class Services final : public platform::WmiServices {
   public:
    explicit Services(FakeWmi& wmi) : wmi_(wmi) {}
    HResult SetProxyBlanket(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                            std::uint32_t d) override {
      // Recorded even when blanket_result is a failure, so a test can check the request as well as
      // the reaction to its refusal.
      wmi_.blanket = {a, b, c, d};
      return wmi_.blanket_result;
    }
    HResult CreateInstanceEnum(std::string_view name, std::int32_t,
                               platform::WmiEnumeratorPtr* result) override {
      const auto it = wmi_.classes.find(std::string(name));
      // A class that is missing fails here, while a class present with no instances gives an
      // enumerator that ends at once.
      if (it == wmi_.classes.end()) return platform::kWbemEInvalidClass;
      *result = std::make_shared<Enumerator>(it->second);
      return platform::kSOk;
    }
    HResult GetObject(std::string_view path, platform::WmiObjectPtr* result) override {
      // Noted before the lookup, so paths that lead to no object are listed too.
      wmi_.paths_asked.push_back(std::string(path));
      const auto it = wmi_.paths.find(std::string(path));
      if (it == wmi_.paths.end()) return platform::kWbemENotFound;
      *result = it->second;
      return platform::kSOk;
    }
    HResult PutInstance(const platform::WmiObjectPtr& object, std::int32_t flags) override {
      // The cast is unchecked: only objects that really are FakeObject may be passed in. The call
      // is stored whatever result it then returns.
      wmi_.stored.emplace_back(std::static_pointer_cast<FakeObject>(object), flags);
      return wmi_.put_instance_result;
    }

   private:
    FakeWmi& wmi_;
  };
};

// A device file answering each OID with a programmed error and bytes; every MS-DOS name
// given opens to it.
class FakeDeviceFiles final : public platform::DeviceFiles {
 public:
  // Error and bytes are independent: IoControl copies the bytes out even when it returns an error,
  // as a partial answer would.
  struct Answer {
    platform::WinError error = platform::kErrorSuccess;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::string> names;
  std::map<std::uint32_t, Answer> answers;
  std::map<std::uint32_t, int> queries;  // by OID
  // Goes up in Open and down in Close, so zero after a poll shows that each opened handle was
  // closed again.
  int open = 0;                          // handles not closed

  platform::WinError QueryDosDeviceNames(char* buffer, std::uint32_t size,
                                         std::uint32_t* stored) override {
    std::string list;
    // Each name ends with a null and one more null ends the list: {"C:"} becomes C, colon, null,
    // null, which is 4 bytes.
    for (const std::string& n : names) list += n + '\0';
    list += '\0';
    // A buffer that is too small gets nothing at all, and the stored size is not set either.
    if (list.size() > size) return platform::kErrorInsufficientBuffer;
    list.copy(buffer, list.size());
    *stored = static_cast<std::uint32_t>(list.size());
    return platform::kErrorSuccess;
  }
  platform::WinError Open(std::string_view, platform::DeviceHandle* handle) override {
    ++open;
    *handle = 7;
    return platform::kErrorSuccess;
  }
  platform::WinError IoControl(platform::DeviceHandle, std::uint32_t, const void* in, std::uint32_t,
                               void* out, std::uint32_t out_size,
                               std::uint32_t* returned) override {
    std::uint32_t oid = 0;
    // The request must start with the OID in its first four bytes; the rest of the input is
    // ignored.
    std::memcpy(&oid, in, 4);
    ++queries[oid];
    // An OID without a programmed answer gets a default one here: success with no bytes.
    const Answer& a = answers[oid];
    *returned = static_cast<std::uint32_t>(std::min<std::size_t>(a.bytes.size(), out_size));
    // An empty answer's data() may be null, which memcpy must never be given.
    if (*returned != 0) std::memcpy(out, a.bytes.data(), *returned);
    return a.error;
  }
  platform::WinError Close(platform::DeviceHandle) override {
    --open;
    return platform::kErrorSuccess;
  }
};

// The machine's services with some replaced.
inline platform::System WithDeviceFiles(platform::System& s, platform::DeviceFiles& files) {
  // The list is positional and must follow the member order of System; the replacement stands
  // fifth, where s.device_files would be. It has to outlive the returned value.
  return {s.os,       s.registry,  s.wmi,       s.devices,   files,   s.shared_memory,
          s.services, s.libraries, s.ip_helper, s.processes, s.files, s.notifications,
          s.clock};
}
// Same positional rule as above, with the replacement in third place instead of s.wmi.
inline platform::System WithWmi(platform::System& s, platform::WmiLocator& wmi) {
  return {s.os,       s.registry,  wmi,         s.devices,   s.device_files, s.shared_memory,
          s.services, s.libraries, s.ip_helper, s.processes, s.files,        s.notifications,
          s.clock};
}

}  // namespace tovix::adapter::testing
