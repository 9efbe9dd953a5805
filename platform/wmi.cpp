/*
 * Implements the value type that carries WMI data, plus the name comparison. The factories set a
 * type tag together with the one store that belongs to it: scalar bits, shared text, an object
 * pointer or a shared array. Array factories fill their ArrayData before handing it over as const,
 * so copies of a Variant can share it. The readers check the array's element type before touching
 * its storage, and equality relies on the tag in the same way.
 */
#include "platform/wmi.h"

#include <algorithm>

namespace tovix::platform {

// Only the vector that belongs to `element` is filled, and size() picks that one; every integer
// type shares `ints`.
struct Variant::ArrayData {
  VarType element = kVtEmpty;
  std::int32_t lower_bound = 0;
  std::vector<std::int32_t> ints;
  std::vector<std::string> texts;
  std::vector<WmiObjectPtr> objects;

  std::size_t size() const {
    switch (element) {
      case kVtBstr:
        return texts.size();
      case kVtUnknown:
        return objects.size();
      default:
        return ints.size();
    }
  }
};

namespace {

// Narrows to the element's width and widens back, so that a stored element reads as
// SafeArrayGetElement would give it.
std::int32_t NarrowToElement(VarType element, std::int32_t v) {
  // 300 stored as kVtUi1 becomes 44, and 200 stored as kVtI1 becomes -56. The 32-bit types pass
  // unchanged, so a kVtUi4 above 0x7FFFFFFF reads as negative.
  switch (element) {
    case kVtI1:
      return static_cast<std::int8_t>(v);
    case kVtUi1:
      return static_cast<std::uint8_t>(v);
    case kVtI2:
    case kVtBool:
      return static_cast<std::int16_t>(v);
    case kVtUi2:
      return static_cast<std::uint16_t>(v);
    default:
      return v;
  }
}

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool WmiNameEquals(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because this form of std::equal reads as many characters of
  // `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

Variant Variant::Null() {
  Variant v;
  v.vt_ = kVtNull;
  return v;
}

Variant Variant::String(std::string_view text) {
  Variant v;
  v.vt_ = kVtBstr;
  v.text_ = std::make_shared<const std::string>(text);
  return v;
}

Variant Variant::Object(WmiObjectPtr object) {
  Variant v;
  v.vt_ = kVtUnknown;
  v.object_ = std::move(object);
  return v;
}

Variant Variant::Int(VarType vt, std::int32_t v) {
  switch (vt) {
    case kVtI1:
      return I1(static_cast<std::int8_t>(v));
    case kVtUi1:
      return Ui1(static_cast<std::uint8_t>(v));
    case kVtI2:
      return I2(static_cast<std::int16_t>(v));
    case kVtUi2:
      return Ui2(static_cast<std::uint16_t>(v));
    case kVtBool:
      return Bool(static_cast<std::int16_t>(v));
    case kVtUi4:
      return Ui4(static_cast<std::uint32_t>(v));
    // A type not listed above yields a kVtI4 variant, not one of the type asked for.
    default:
      return I4(v);
  }
}

Variant Variant::IntArray(VarType element, std::span<const std::int32_t> values,
                          std::int32_t lower_bound) {
  auto data = std::make_shared<ArrayData>();
  data->element = element;
  data->lower_bound = lower_bound;
  data->ints.reserve(values.size());
  // Narrowing at storage time lets GetElement and IntElements hand out the stored numbers as they
  // are.
  for (const std::int32_t x : values) data->ints.push_back(NarrowToElement(element, x));
  Variant v;
  // The tag combines both facts: an array of kVtUi1 is 0x2000 | 17 = 0x2011.
  v.vt_ = static_cast<VarType>(kVtArray | element);
  v.array_ = std::move(data);
  return v;
}

Variant Variant::ByteArray(std::span<const std::uint8_t> bytes) {
  auto data = std::make_shared<ArrayData>();
  data->element = kVtUi1;
  data->ints.assign(bytes.begin(), bytes.end());
  Variant v;
  v.vt_ = kVtArray | kVtUi1;
  v.array_ = std::move(data);
  return v;
}

Variant Variant::StringArray(std::vector<std::string> texts) {
  auto data = std::make_shared<ArrayData>();
  data->element = kVtBstr;
  data->texts = std::move(texts);
  Variant v;
  v.vt_ = kVtArray | kVtBstr;
  v.array_ = std::move(data);
  return v;
}

Variant Variant::ObjectArray(std::vector<WmiObjectPtr> objects) {
  auto data = std::make_shared<ArrayData>();
  data->element = kVtUnknown;
  data->objects = std::move(objects);
  Variant v;
  v.vt_ = kVtArray | kVtUnknown;
  v.array_ = std::move(data);
  return v;
}

const std::string& Variant::str() const {
  // A static empty string gives the returned reference something to refer to when there is no
  // text.
  static const std::string kNone;
  return text_ ? *text_ : kNone;
}

std::int32_t Variant::LowerBound() const {
  return array_ ? array_->lower_bound : 0;
}

std::int32_t Variant::UpperBound() const {
  // Three elements from lower bound 1 give 3. An empty array gives one less than its lower bound,
  // so no index passes the bounds test in GetElement.
  return array_ ? array_->lower_bound + static_cast<std::int32_t>(array_->size()) - 1 : -1;
}

std::size_t Variant::ElementCount() const {
  return array_ ? array_->size() : 0;
}

HResult Variant::GetElement(std::int32_t index, std::int32_t* value) const {
  if (!array_) return kEInvalidArg;
  // The bounds are tested before the element kind, so a bad index into a string array gives
  // kDispEBadIndex, not kEInvalidArg. On any failure `*value` is left untouched.
  if (index < LowerBound() || index > UpperBound()) return kDispEBadIndex;
  if (array_->element == kVtBstr || array_->element == kVtUnknown) return kEInvalidArg;
  *value = array_->ints[static_cast<std::size_t>(index - array_->lower_bound)];
  return kSOk;
}

HResult Variant::GetElement(std::int32_t index, std::string* value) const {
  if (!array_) return kEInvalidArg;
  if (index < LowerBound() || index > UpperBound()) return kDispEBadIndex;
  if (array_->element != kVtBstr) return kEInvalidArg;
  *value = array_->texts[static_cast<std::size_t>(index - array_->lower_bound)];
  return kSOk;
}

HResult Variant::GetElement(std::int32_t index, WmiObjectPtr* value) const {
  if (!array_) return kEInvalidArg;
  if (index < LowerBound() || index > UpperBound()) return kDispEBadIndex;
  if (array_->element != kVtUnknown) return kEInvalidArg;
  *value = array_->objects[static_cast<std::size_t>(index - array_->lower_bound)];
  return kSOk;
}

std::span<const std::int32_t> Variant::IntElements() const {
  if (!array_ || array_->element == kVtBstr || array_->element == kVtUnknown) return {};
  // The span points into the shared array, so it is valid only while some Variant still holds that
  // array.
  return array_->ints;
}

std::span<const WmiObjectPtr> Variant::ObjectElements() const {
  if (!array_ || array_->element != kVtUnknown) return {};
  return array_->objects;
}

bool operator==(const Variant& a, const Variant& b) {
  // Equal numbers of different types are unequal: I4(5) differs from Ui4(5). For arrays the tag
  // already includes the element type, so it isn't compared again below.
  if (a.vt_ != b.vt_) return false;
  if (a.IsArray()) {
    const auto& x = *a.array_;
    const auto& y = *b.array_;
    return x.lower_bound == y.lower_bound && x.ints == y.ints && x.texts == y.texts &&
           x.objects == y.objects;
  }
  switch (a.vt_) {
    case kVtEmpty:
    case kVtNull:
      return true;
    case kVtBstr:
      return a.str() == b.str();
    case kVtUnknown:
      return a.object_ == b.object_;
    default:
      // Scalars are stored zero-extended from their own width, so equal values of one type have
      // equal bits; I1(-1) is held as 0xFF.
      return a.bits_ == b.bits_;
  }
}

}  // namespace tovix::platform
