/*
 * Answers WMI calls on the simulated machine by passing them to the cards that run at that moment.
 * ConnectServer hands out a Services object that shares one state block with the locator. Services
 * checks the class or path, finds the card that owns the named instance and lets that card build
 * or store the object. The list of cards is asked for anew on each such call, so a connection
 * follows cards as they start and stop.
 */
#include "platform/sim/card/sim_wmi.h"

#include <atomic>

#include "platform/card/card_driver.h"
#include "platform/card/wmi_classes.h"

namespace tovix::sim {

using platform::HResult;
using platform::WmiObjectPtr;

namespace {

constexpr std::string_view kNamespace = "\\\\.\\root\\wmi";

// Objects are built when the enumeration is made, so each is the instance as it was then.
class ListEnumerator final : public platform::WmiEnumerator {
 public:
  explicit ListEnumerator(std::vector<WmiObjectPtr> objects) : objects_(std::move(objects)) {}

  // Gives one object per call and ignores the timeout, since the whole list is already there. Past
  // the end it clears the caller's pointer and keeps returning kWbemSFalse.
  HResult Next(std::int32_t, WmiObjectPtr* object) override {
    if (object == nullptr) return platform::kWbemEInvalidParameter;
    if (next_ == objects_.size()) {
      object->reset();
      return platform::kWbemSFalse;
    }
    *object = objects_[next_++];
    return platform::kWbemSNoError;
  }

 private:
  std::vector<WmiObjectPtr> objects_;
  std::size_t next_ = 0;
};

struct ObjectPath {
  std::string class_name;
  std::string instance_name;
};

// [\\.\root\wmi:]Class.InstanceName="name", with \" and \\ escaped inside the quotes.
HResult ParsePath(std::string_view path, ObjectPath* out) {
  // A colon marks a namespace prefix only when it stands before the first quote; in
  // Class.InstanceName="a:b" it belongs to the name.
  const std::size_t quote = path.find('"');
  const std::size_t colon = path.find(':');
  if (colon != std::string_view::npos && colon < quote) {
    if (!platform::WmiNameEquals(path.substr(0, colon), kNamespace)) {
      return platform::kWbemEInvalidNamespace;
    }
    path.remove_prefix(colon + 1);
  }
  // Searched only after the prefix is gone, because the namespace itself contains a dot. The first
  // dot and the first equals sign must then enclose the property name.
  const std::size_t dot = path.find('.');
  const std::size_t equals = path.find('=');
  if (dot == std::string_view::npos || equals == std::string_view::npos || equals < dot ||
      !platform::WmiNameEquals(path.substr(dot + 1, equals - dot - 1), "InstanceName")) {
    return platform::kWbemEInvalidObjectPath;
  }
  std::string_view value = path.substr(equals + 1);
  // The length test matters because a single quote character would pass as both the first and the
  // last.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    return platform::kWbemEInvalidObjectPath;
  }
  value = value.substr(1, value.size() - 2);
  // A bad escape further on can still fail the parse, so `out` holds a usable result only when
  // kSOk is returned.
  out->class_name = path.substr(0, dot);
  out->instance_name.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    // An escaped pair yields its second character, so a\"b becomes a"b. A backslash before any
    // other character is kept as it stands, and a bare quote inside the name is an error.
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) {
      ++i;
    } else if (value[i] == '"') {
      return platform::kWbemEInvalidObjectPath;
    }
    out->instance_name.push_back(value[i]);
  }
  return platform::kSOk;
}

}  // namespace

// Held by shared pointer from the locator and from each connection, so it lives as long as the
// last of them.
struct SimWmi::Shared {
  std::function<std::vector<card::CardDriver*>()> running_cards;
  std::atomic<bool> available{true};

  // The card whose instance of the class has this name (ignoring case), or null.
  card::CardDriver* Owner(std::string_view class_name, std::string_view instance_name) const {
    // The first match in the list wins. HasWmi is asked first, so a card without WMI is passed
    // over before its name is compared.
    for (card::CardDriver* card : running_cards()) {
      if (card->HasWmi() &&
          platform::WmiNameEquals(card->WmiInstanceName(class_name), instance_name)) {
        return card;
      }
    }
    return nullptr;
  }
};

namespace {

class Services final : public platform::WmiServices {
 public:
  explicit Services(std::shared_ptr<SimWmi::Shared> shared) : shared_(std::move(shared)) {}

  // Accepts whatever security settings the caller asks for and keeps none of them.
  HResult SetProxyBlanket(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
    return platform::kSOk;
  }

  HResult CreateInstanceEnum(std::string_view class_name, std::int32_t,
                             platform::WmiEnumeratorPtr* result) override;
  HResult GetObject(std::string_view path, WmiObjectPtr* result) override;
  HResult PutInstance(const WmiObjectPtr& object, std::int32_t flags) override;

 private:
  std::shared_ptr<SimWmi::Shared> shared_;
};

HResult Services::CreateInstanceEnum(std::string_view class_name, std::int32_t,
                                     platform::WmiEnumeratorPtr* result) {
  if (result == nullptr) return platform::kWbemEInvalidParameter;
  const card::WmiClassDef* cls = card::FindWmiClass(class_name);
  if (cls == nullptr || !cls->has_instances()) return platform::kWbemEInvalidClass;
  std::vector<WmiObjectPtr> objects;
  for (card::CardDriver* card : shared_->running_cards()) {
    // A card that returns no object for the class is left out. With no objects at all the call
    // still succeeds and the enumeration is empty.
    if (auto object = card->WmiInstance(cls->name())) objects.push_back(std::move(object));
  }
  *result = std::make_shared<ListEnumerator>(std::move(objects));
  return platform::kSOk;
}

HResult Services::GetObject(std::string_view path, WmiObjectPtr* result) {
  if (result == nullptr) return platform::kWbemEInvalidParameter;
  ObjectPath parsed;
  if (const HResult hr = ParsePath(path, &parsed); hr != platform::kSOk) return hr;
  const card::WmiClassDef* cls = card::FindWmiClass(parsed.class_name);
  if (cls == nullptr || !cls->has_instances()) return platform::kWbemEInvalidClass;
  // Uses the name from the class definition, not the caller's spelling of it.
  card::CardDriver* card = shared_->Owner(cls->name(), parsed.instance_name);
  WmiObjectPtr object = card ? card->WmiInstance(cls->name()) : nullptr;
  // Covers both cases: no card owns the name, or its owner has no object to give.
  if (!object) return platform::kWbemENotFound;
  *result = std::move(object);
  return platform::kSOk;
}

HResult Services::PutInstance(const WmiObjectPtr& object, std::int32_t flags) {
  if (!object) return platform::kWbemEInvalidParameter;
  platform::Variant class_name;
  platform::Variant instance_name;
  // The object itself says where it belongs: its class and instance name select the card, so one
  // lacking either cannot be stored.
  if (object->Get("__CLASS", &class_name, nullptr) != platform::kSOk ||
      object->Get("InstanceName", &instance_name, nullptr) != platform::kSOk ||
      instance_name.vt() != platform::kVtBstr) {
    return platform::kWbemEInvalidObjectPath;
  }
  card::CardDriver* card = shared_->Owner(class_name.str(), instance_name.str());
  // Tested before the create-only flag, so asking to create an unknown instance reports "not
  // found" and not "already exists".
  if (card == nullptr) return platform::kWbemENotFound;
  // The driver's instances exist while the card runs; none can be created.
  if (flags & platform::kWbemFlagCreateOnly) return platform::kWbemEAlreadyExists;
  // The card decides whether the values are accepted, and its result goes back unchanged.
  return card->WmiPut(class_name.str(), *object);
}

}  // namespace

SimWmi::SimWmi(std::function<std::vector<card::CardDriver*>()> running_cards)
    : shared_(std::make_shared<Shared>()) {
  shared_->running_cards = std::move(running_cards);
}

void SimWmi::SetAvailable(bool available) {
  // Only ConnectServer looks at this flag, so connections already open go on working.
  shared_->available = available;
}

HResult SimWmi::ConnectServer(std::string_view name_space, platform::WmiServicesPtr* services) {
  // Comes before the argument checks: without WMI even a call with bad arguments gets this error.
  if (!shared_->available) return platform::kRegDbEClassNotReg;
  if (services == nullptr) return platform::kWbemEInvalidParameter;
  if (!platform::WmiNameEquals(name_space, kNamespace)) return platform::kWbemEInvalidNamespace;
  *services = std::make_shared<Services>(shared_);
  return platform::kSOk;
}

}  // namespace tovix::sim
