/*
 * Asks the driver for a scan, reads what the card can do, and converts the driver's list of seen
 * cells into the snapshot's texts and numbers. The list can come from a device query, a WMI object
 * or a shared block, and each reader checks its source before it makes a CellWriter, because from
 * then on the old list is being replaced. A scan request returns no cells; they are fetched by a
 * separate call to a reader. The functions that use the selected adapter copy its name under the
 * lock and talk to the driver after releasing it.
 */
#include "adapter/bss_list.h"

#include <memory>
#include <mutex>
#include <vector>

#include "adapter/channels.h"
#include "adapter/text.h"
#include "platform/card/driver_contract.h"

namespace tovix::adapter {
namespace {

using card::LeInt32;
using card::LeUint32;
constexpr std::uint32_t kDeviceEntrySize = card::kBssEntrySize;

// Writes a list over the cells it held, which the poll hands back every time with much
// the same cells in it: their texts keep their room, and no cell is made anew.
class CellWriter {
 public:
  // Make a writer only once the source has proved readable: the destructor cuts the list to the
  // cells written, so an unused writer empties it.
  CellWriter(std::vector<BssEntry>& list, std::size_t expected) : list_(list) {
    list_.reserve(expected);
  }
  // Removes what is left of a longer old list: twelve cells before and nine now means the last
  // three go.
  ~CellWriter() { list_.resize(count_); }
  CellWriter(const CellWriter&) = delete;
  CellWriter& operator=(const CellWriter&) = delete;

  // The next cell as it was, for a reader that writes every field.
  BssEntry& Next() {
    // The list grows only when its old cells are used up. Growing beyond the reserved room may
    // move the cells, so a reference from an earlier call should not be kept.
    if (count_ == list_.size()) list_.emplace_back();
    return list_[count_++];
  }
  // The next cell, empty.
  BssEntry& NextEmpty() {
    // For a source whose properties may be missing: without the reset, a cell would show values of
    // whichever cell stood here in the previous poll.
    BssEntry& cell = Next();
    cell.channelText.clear();
    cell.rssiText.clear();
    cell.bssidText.clear();
    cell.ssidText.clear();
    cell.networkType = 0;
    cell.privacy = 0;
    return cell;
  }
  // The cell Next gave last is not kept.
  void DropLast() { --count_; }

 private:
  std::vector<BssEntry>& list_;
  std::size_t count_ = 0;
};

// An embedded cell object's value when the property has the CIM type; else nothing, and
// `scratch` may have changed.
bool Typed(const WmiObjectPtr& cell, std::string_view name, CimType want, Variant* scratch) {
  // Starts as the empty type, so a Get that succeeds without setting a type does not pass as the
  // wanted one.
  CimType type = platform::kCimEmpty;
  return !platform::Failed(cell->Get(name, scratch, &type)) && type == want;
}

}  // namespace

void RequestScan(LinkContext& context, WmiConnection* connection) {
  if (connection == nullptr) return;
  std::string instance;
  {
    // The lock covers only the copy; a slow driver call must not hold up a thread that wants to
    // update the context.
    std::shared_lock lock(context.lock);
    instance = context.info.instanceName;
  }
  // The write itself is the request; the value 0 only fills the parameter.
  connection->PutProperty(instance, card::wmi::kBssIdListScan, "UnusedParameter", Variant::I4(0));
}

card::Abilities ReadCardAbilities(LinkContext& context, WmiConnection* connection) {
  if (connection == nullptr) return card::kOriginalAbilities;
  std::string instance;
  {
    std::shared_lock lock(context.lock);
    instance = context.info.instanceName;
  }
  std::int32_t suites = 0, bands = 0, rate = 0;
  // All three values are needed: if one cannot be read, the answer is the original card's
  // abilities and not a mixture.
  if (!ReadInstanceInt32(*connection, card::wmi::kCapabilities, instance,
                         card::wmi::cap::kSecuritySuites, &suites) ||
      !ReadInstanceInt32(*connection, card::wmi::kCapabilities, instance, card::wmi::cap::kBands,
                         &bands) ||
      !ReadInstanceInt32(*connection, card::wmi::kCapabilities, instance, card::wmi::cap::kMaxRate,
                         &rate))
    return card::kOriginalAbilities;
  return {static_cast<std::uint32_t>(suites), static_cast<std::uint32_t>(bands),
          static_cast<std::uint32_t>(rate)};
}

int ReadBssListFromDevice(const DeviceFile& device, LinkStatus& status) {
  // Only what the driver says it stored is read: the room need not be cleared first.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint32_t returned = 0;
  // Tries room for 20, 30 and so on up to 500 entries. Every failure leads to a larger try,
  // whatever its cause, so a device that always fails is queried 49 times before 0 is returned.
  for (std::uint32_t room = 20;; room += 10) {
    const std::uint32_t size = room * kDeviceEntrySize;
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (device.Query(kOidBssList, buffer.get(), size, &returned) == platform::kErrorSuccess) {
      // Limits the reported size to the buffer, since the loop below trusts it as its bound.
      returned = std::min(returned, size);
      break;
    }
    if (room >= 500) return 0;
  }
  CellWriter cells(status.bssList, returned / kDeviceEntrySize);
  // Only whole entries are read; a remainder shorter than one entry is ignored.
  for (std::uint32_t at = 0; at + kDeviceEntrySize <= returned; at += kDeviceEntrySize) {
    const std::uint8_t* e = buffer.get() + at;
    // Next gives the cell with its old contents, so all six fields must be written below. A field
    // added to BssEntry has to be set here, in the shared block reader and in NextEmpty.
    BssEntry& entry = cells.Next();
    using namespace card::bss;
    AssignMacText(e + kBssid, entry.bssidText);
    AssignZeroEnded(e + kSsid, kSsidSize, entry.ssidText);
    entry.privacy = LeInt32(e + kPrivacy);
    // Used for the signal as well, so its room must also hold a signed decimal number.
    char text[kChannelTextRoom];
    SetText(entry.rssiText, text, PutDecimal(text, LeInt32(e + kRssi)));
    SetText(entry.channelText, text, PutBssChannel(text, LeUint32(e + kChannel)));
    entry.networkType = LeInt32(e + kNetworkType);
  }
  return 1;
}

bool ReadBssListFromWmi(const WmiConnection& connection, std::string_view class_name,
                        std::string_view instance, LinkStatus& status) {
  WmiObjectPtr list;
  if (platform::Failed(connection.GetObjectByPath(InstancePath(class_name, instance), &list)) ||
      !list)
    return false;
  Variant cells;
  // These checks come before the writer is made, so a wrong type or a null value leaves the
  // previous list in place.
  if (!Typed(list, "Value", platform::kCimFlagArray | platform::kCimObject, &cells) ||
      cells.IsNull() || !cells.IsArray())
    return false;
  CellWriter written(status.bssList, cells.ObjectElements().size());
  for (const WmiObjectPtr& cell : cells.ObjectElements()) {
    if (!cell) continue;
    BssEntry& entry = written.NextEmpty();
    Variant v;
    char text[kChannelTextRoom];
    if (Typed(cell, card::wmi::cell::kChannel, platform::kCimUint32, &v))
      SetText(entry.channelText, text, PutBssChannel(text, v.ui4()));
    // Declared as 32 bits, but only the low 16 count: both 0x0000FFC4 and 0xFFFFFFC4 read as -60.
    if (Typed(cell, card::wmi::cell::kRssi, platform::kCimSint32, &v))
      SetText(entry.rssiText, text, PutDecimal(text, static_cast<std::int16_t>(v.i4())));
    // The arrays' elements are read where they are (an array of another kind has none).
    if (Typed(cell, card::wmi::cell::kBssid, platform::kCimFlagArray | platform::kCimUint8, &v)) {
      const std::span<const std::int32_t> bytes = v.IntElements();
      // An address of another length leaves the text empty, and the test at the end then drops the
      // cell.
      if (bytes.size() == 6) {
        std::uint8_t mac[6];
        for (std::size_t k = 0; k < 6; ++k) mac[k] = static_cast<std::uint8_t>(bytes[k]);
        AssignMacText(mac, entry.bssidText);
      }
    }
    // Takes up to 32 characters and stops at the first zero. A name that starts with zero stays
    // empty, so the cell is dropped here, whereas the other two readers have no such test.
    if (Typed(cell, card::wmi::cell::kSsid, platform::kCimFlagArray | platform::kCimSint8, &v)) {
      const std::span<const std::int32_t> chars = v.IntElements();
      // Int16 elements: zero when their low 16 bits are.
      for (std::size_t k = 0;
           k < chars.size() && k < 32 && static_cast<std::int16_t>(chars[k]) != 0; ++k)
        entry.ssidText.push_back(static_cast<char>(chars[k]));
    }
    if (Typed(cell, card::wmi::cell::kNetworkType, platform::kCimUint32, &v))
      entry.networkType = v.i4();
    if (Typed(cell, card::wmi::cell::kPrivacy, platform::kCimUint32, &v)) entry.privacy = v.i4();
    // Only the four texts are required; a missing network type or privacy value stays 0. The
    // dropped cell is cleared and used again for the next one.
    if (entry.channelText.empty() || entry.rssiText.empty() || entry.bssidText.empty() ||
        entry.ssidText.empty())
      written.DropLast();
  }
  // Also true when every cell was dropped; the list is then empty.
  return true;
}

// The block carries no size, so the caller must make sure that all the entries its count announces
// are readable.
int ReadBssListFromSharedBlock(const std::uint8_t* block, LinkStatus& status) {
  using namespace card::shared;
  const std::int32_t count = LeInt32(block + kBssCount);
  // Tested while still signed: -1 cast to size_t would ask for an enormous reserve. A count of 0
  // is a success and empties the list.
  if (count < 0 || count > static_cast<std::int32_t>(kMaxBss)) return 0;
  CellWriter cells(status.bssList, static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = block + kBssEntries + static_cast<std::uint32_t>(i) * kBssEntrySize;
    BssEntry& entry = cells.Next();
    AssignZeroEnded(e + kEntrySsid, kSsidSize, entry.ssidText);
    AssignMacText(e + kEntryBssid, entry.bssidText);
    char text[kChannelTextRoom];
    // The shared block holds its channel as a signed number with its own conversion, not the one
    // the other two readers use.
    SetText(entry.channelText, text, PutSharedBssChannel(text, LeInt32(e + kEntryChannel)));
    SetText(entry.rssiText, text, PutDecimal(text, LeInt32(e + kEntryRssi)));
    entry.networkType = LeInt32(e + kEntryNetworkType);
    entry.privacy = LeInt32(e + kEntryPrivacy);
  }
  return 1;
}

}  // namespace tovix::adapter
