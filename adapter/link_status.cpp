/*
 * Polls the card for snapshots and prepares the one the sheet displays. AcquireLinkStatus picks a
 * reader by Windows class, the reader fills fields and validity bits, and the snapshot moves into
 * `history`; UpdateDisplayedStatus then copies the newest entry to `displayed`, less the older
 * one's counters unless totals are wanted. The poll copies the adapter's texts under the shared
 * lock, talks to the driver or WMI without it, and takes it exclusively to move the snapshots. The
 * block parsers read fixed offsets, while the WMI reader asks for properties by name and may get
 * just some of them.
 */
#include "adapter/link_status.h"

#include <array>
#include <cstring>
#include <mutex>

#include "adapter/bss_list.h"
#include "adapter/device_file.h"
#include "adapter/shared_block.h"
#include "adapter/text.h"
#include "platform/card/driver_contract.h"
#include "platform/reg_key.h"

namespace tovix::adapter {
namespace {

using card::kDiagBlockSize;
using card::kSharedBlockSize;
using card::LeInt32;
using card::LeUint16;
using card::LeUint32;
constexpr std::string_view kSharedKeyPrefix = "System\\CurrentControlSet\\Services\\Class\\Net\\";

// What every complete block delivers.
void SetBlockBits(LinkStatus& s) {
  // Set A is assigned, not or-ed, so it ends as exactly 0x13. E leaves out kBssList, which depends
  // on the list readers, and F is left to the diagnostic parser, because the shared parser reads
  // none of those counters.
  s.validityA = valid::kXmitOk | valid::kRcvOk | valid::kMediaConnect;
  s.validityB |= 0xFF;
  s.validityC |= 0x7F;
  s.validityD |= 0xFF;
  s.validityE |= valid::kSsid | valid::kBssid | valid::kStationState | valid::kRegulatoryDomain;
}

// The broadcast address becomes an empty text, the same as having no BSSID. The test compares
// texts, so kBroadcastMac must be spelled just as AssignMacText writes an address.
void AssignBssidText(const std::uint8_t* bytes, std::string& text) {
  AssignMacText(bytes, text);
  if (text == kBroadcastMac) text.clear();
}

// --- path C: one property of the status object into a field, with its bit.

template <typename Field>
void Read32(const WmiObjectPtr& o, std::string_view name, Field& field, std::uint32_t& set,
            std::uint32_t bit) {
  // A property that cannot be read leaves both the field and its bit as they were. The value
  // arrives signed and is cast, so an unsigned counter above 0x7FFFFFFF keeps its bits: -1 is
  // stored as 4294967295.
  std::int32_t v = 0;
  if (!ReadInt32Property(o, name, &v)) return;
  field = static_cast<Field>(v);
  set |= bit;
}

// Takes no validity bit: a missing value shows merely as the 0 the empty snapshot already held.
void Read16(const WmiObjectPtr& o, std::string_view name, std::uint16_t& field) {
  std::int16_t v = 0;
  if (ReadInt16Property(o, name, &v)) field = static_cast<std::uint16_t>(v);
}

// An array property's integer elements; false when it cannot be read or is no integer
// array (a garbled answer, left as a missing value).
bool ReadList(const WmiObjectPtr& o, std::string_view name,
              platform::HResult (*to_list)(const Variant&, std::vector<std::uint32_t>&),
              std::vector<std::uint32_t>& list) {
  Variant v;
  CimType type = platform::kCimEmpty;
  // The conversion runs only after a successful fetch, so `v` is not converted when the property
  // could not be read.
  return !platform::Failed(GetObjectProperty(o, name, &type, &v)) &&
         !platform::Failed(to_list(v, list));
}

}  // namespace

std::int32_t MapRegulatoryDomain(std::uint32_t raw) {
  // Must come first: the rule below would turn the raw value 0x5757 into 0x60 instead of 0x80.
  if (raw == kRawDomainOfToday) return kDomainOfToday;
  return raw == 0x4A50 ? 0x40 : 0x60;
}

namespace {

// `d` (a copy of the newest snapshot) gets the newest counters minus `previous`'s.
void SubtractCounters(LinkStatus& d, const LinkStatus& previous) {
  // Unsigned subtraction stays right across a counter's wrap: 3 minus 0xFFFFFFFE gives 5.
  auto diff = [&](std::uint32_t LinkStatus::*counter) { d.*counter -= previous.*counter; };
  // Just the running counts are listed. Rates, signal strengths, states and texts keep the newest
  // value, since their difference would mean nothing. A counter added to LinkStatus must be added
  // here too, or it shows its total in the difference view.
  for (auto counter :
       {&LinkStatus::xmitOk, &LinkStatus::rcvOk, &LinkStatus::xmitRetries0,
        &LinkStatus::xmitExcessiveRetries, &LinkStatus::xmitFifoUnderruns,
        &LinkStatus::diagHungCount, &LinkStatus::xmitHwAcksMissing, &LinkStatus::rcvDuplicates,
        &LinkStatus::rcvMultipleDuplicates, &LinkStatus::rcvMulticastFrames,
        &LinkStatus::rcvFifoOverruns, &LinkStatus::rcvHwFcsErrors, &LinkStatus::rcvSwFcsErrors,
        &LinkStatus::rcvDecryptErrors, &LinkStatus::diagNdisResets, &LinkStatus::diagSelfResets,
        &LinkStatus::xmitRequests, &LinkStatus::xmitRequestsDenied})
    diff(counter);
  // The two lists can differ in length, as when one poll got no retry list. Entries without a
  // counterpart in `previous` keep their totals.
  for (std::size_t i = 0; i < d.xmitRetries.size(); ++i)
    if (i < previous.xmitRetries.size()) d.xmitRetries[i] -= previous.xmitRetries[i];
}

}  // namespace

LinkStatus LinkStatusDifference(const LinkStatus& newest, const LinkStatus& previous) {
  LinkStatus d = newest;
  SubtractCounters(d, previous);
  return d;
}

// --- shared block location

namespace {

// The value is judged by its size and not by its registry type: four bytes are taken as a
// little-endian address, and a shorter or longer value counts as no address.
std::optional<std::uint32_t> QueryAddress(platform::Registry& registry, platform::HKey key) {
  platform::RegType type = platform::kRegNone;
  std::uint8_t data[4];
  std::uint32_t size = sizeof data;
  if (registry.QueryValue(key, "SharedAddress", &type, data, &size) != platform::kErrorSuccess ||
      size != 4)
    return std::nullopt;
  return LeUint32(data);
}

}  // namespace

std::optional<std::uint32_t> ReadSharedAddress(platform::Registry& registry,
                                               const std::string& key) {
  platform::RegKey net(registry);
  if (!net.Open(platform::kHkeyLocalMachine, key)) return std::nullopt;
  return QueryAddress(registry, net.handle());
}

SharedBlockLocator::SharedBlockLocator() = default;
SharedBlockLocator::~SharedBlockLocator() = default;

std::optional<std::uint32_t> SharedBlockLocator::ReadRemembered(platform::Registry& registry) {
  // The first attempt may use a handle kept from an earlier poll. If that fails, the handle is
  // closed and the second attempt opens the key again by its path. A key that cannot be opened
  // ends the search at once. Callers hold `mutex_`, which guards `open_` and `key_`.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!open_) {
      platform::RegKey key(registry);
      if (!key.Open(platform::kHkeyLocalMachine, key_)) return std::nullopt;
      open_ = std::move(key);
    }
    if (std::optional<std::uint32_t> address = QueryAddress(registry, open_.handle()))
      return address;
    open_.Close();  // the key may have gone and come back with the driver
  }
  return std::nullopt;
}

std::optional<std::uint32_t> SharedBlockLocator::LocateSharedBlock(platform::Registry& registry,
                                                                   std::string_view instance_key) {
  std::lock_guard lock(mutex_);
  key_ = std::string(kSharedKeyPrefix) + std::string(instance_key);
  // Without this, ReadRemembered would go on using the handle of the previously chosen adapter,
  // because it opens `key_` only when no key is open.
  open_.Close();
  // Assigned even when nothing was found, so the previous adapter's address does not survive a
  // change of adapter.
  address_ = ReadRemembered(registry);
  return address_;
}

std::optional<std::uint32_t> SharedBlockLocator::RereadSharedBlock(platform::Registry& registry) {
  std::lock_guard lock(mutex_);
  // `key_` is empty until LocateSharedBlock has run, and the result is then none. A failed read
  // leaves `address_` alone, so a short absence of the key does not lose the block.
  if (!key_.empty())
    if (std::optional<std::uint32_t> address = ReadRemembered(registry)) address_ = address;
  return address_;
}

// --- the three paths

void ParseDiagBlock(const std::uint8_t* b, LinkStatus& s) {
  using namespace card::diag;
  // One slot more than the block has retry counts: the last takes the frames given up after too
  // many retries. With a count of 4, slots 0 to 3 would come from the block and slot 4 from
  // xmitExcessiveRetries. Assigning also sizes the recycled list anew.
  s.xmitRetries.assign(kXmitRetryCount + 1, 0);
  for (std::size_t i = 0; i < kXmitRetryCount; ++i)
    s.xmitRetries[i] = LeUint32(b + kXmitRetries + 4 * i);
  s.xmitExcessiveRetries = LeUint32(b + kXmitExcessiveRetries);
  s.xmitRetries[kXmitRetryCount] = s.xmitExcessiveRetries;
  s.xmitRetries0 = s.xmitRetries[0];
  s.xmitAckRssi = LeInt32(b + kAckRssi);
  s.xmitHwAcksMissing = LeUint32(b + kXmitHwAcksMissing);
  s.xmitRequests = LeUint32(b + kXmitRequests);
  s.xmitRequestsDenied = LeUint32(b + kXmitRequestsDenied);
  s.xmitFifoUnderruns = LeUint32(b + kXmitFifoUnderruns);
  s.xmitDataRate = LeInt32(b + kXmitRate);
  s.rcvRssi = LeInt32(b + kRcvRssi);
  s.rcvSwFcsErrors = LeUint32(b + kRcvSwFcsErrors);
  s.rcvHwFcsErrors = LeUint32(b + kRcvHwFcsErrors);
  s.rcvDecryptErrors = LeUint32(b + kRcvDecryptErrors);
  s.rcvDuplicates = LeUint32(b + kRcvDuplicates);
  s.rcvMultipleDuplicates = LeUint32(b + kRcvMultipleDuplicates);
  s.rcvFifoOverruns = LeUint32(b + kRcvFifoOverruns);
  s.rcvDataRate = LeInt32(b + kRcvRate);
  s.rcvMulticastFrames = LeUint32(b + kRcvMulticast);
  s.currentChannel = LeUint32(b + kChannel);
  s.turboMode = LeUint32(b + kTurbo) != 0 ? 1 : 0;
  s.stationState = LeInt32(b + kStationState);
  s.powersaveState = LeInt32(b + kPowersave);
  AssignBssidText(b + kBssid, s.bssidText);
  AssignZeroEnded(b + kSsid, kSsidSize, s.ssidText);
  s.encryptionAlg = LeInt32(b + kEncryption);
  s.networkType = LeInt32(b + kNetworkType);
  s.diagHungCount = LeUint32(b + kHungCount);
  s.diagNdisResets = LeUint32(b + kNdisResets);
  s.diagSelfResets = LeUint32(b + kSelfResets);
  s.xmitOk = LeUint32(b + kXmitOk);
  s.rcvOk = LeUint32(b + kRcvOk);
  s.mediaConnectStatus = LeInt32(b + kMediaConnect);
  // The diagnostic block carries the raw domain, which needs mapping; ParseSharedBlock stores its
  // value as it stands.
  s.regulatoryDomain = MapRegulatoryDomain(LeUint32(b + kRegulatoryDomain));
  // The order must match the 16-bit words in the block, because the loop pairs them by position:
  // subVendorId, third here, is read from kIdentity + 4.
  std::uint16_t* identity[kIdentityCount] = {
      &s.vendorId, &s.deviceId, &s.subVendorId, &s.subVendorDeviceId,
      &s.macRev,   &s.phyRev,   &s.a5gRev,      &s.a2gRev};
  for (std::size_t i = 0; i < kIdentityCount; ++i) *identity[i] = LeUint16(b + kIdentity + 2 * i);
  SetBlockBits(s);
  // Adds the four counters of set F, which SetBlockBits leaves out.
  s.validityF |= 0x0F;
}

int ReadDeviceStatus(LinkContext& context, const std::string& instance, const std::string& mac,
                     LinkStatus& status, platform::WinError* error) {
  platform::DeviceFiles& files = context.system.device_files;
  // NT 4.0 finds the device by instance name, the other systems by MAC address.
  const DeviceFile device = context.facts.IsNt4
                                ? ReopenDeviceByName(files, instance, context.polledDevice)
                                : ReopenDeviceByMac(files, mac, context.polledDevice);
  // A device that cannot be opened counts as nothing to read, not as a failure: `error` stays
  // untouched, no message appears, and the snapshot is filed without validity bits.
  if (!device) return 1;
  std::uint8_t block[kDiagBlockSize] = {};
  std::uint32_t returned = 0;
  const platform::WinError result = device.Query(kOidDiagBlock, block, sizeof block, &returned);
  if (result == platform::kErrorSuccess) {
    // A block cut short carries no values that can be trusted.
    if (returned < kDiagBlockSize) return 1;
    ParseDiagBlock(block, status);
    // The cell list is a separate query on the same open device. If it fails, the function returns
    // 0 but leaves `error` alone, so the values parsed above stay valid and just kBssList is
    // missing.
    const int listed = ReadBssListFromDevice(device, status);
    if (listed) status.validityE |= valid::kBssList;
    return listed;
  }
  // "More data" with exactly one block's length is treated as nothing to read: no bits are set and
  // no error is passed on. With another length it is reported like other driver errors.
  if (result == platform::kErrorMoreData && returned == kDiagBlockSize) return 1;
  *error = result;
  return 0;
}

void ReadSharedStatus(LinkContext& context, LinkStatus& s) {
  const std::optional<std::uint32_t> address =
      context.sharedBlock.RereadSharedBlock(context.system.registry);
  // Without an address or a mapping the snapshot keeps its empty values and clear bits, and the
  // caller files it like that.
  if (!address) return;
  std::uint8_t* mapped = context.system.shared_memory.MapSharedBlock(*address, kSharedBlockSize);
  if (mapped == nullptr) return;
  // The driver changes the block while we read it: take one copy (at once, on the thread's
  // stack) and read that.
  std::array<std::uint8_t, kSharedBlockSize> copy;
  std::memcpy(copy.data(), mapped, kSharedBlockSize);
  ParseSharedBlock(copy.data(), s);
  // Set in the mapped block, not in the copy, and only after copying, so the copy shows the flag
  // as the driver left it.
  card::PutLe32(mapped + card::shared::kReadFlag, 1);
}

void ParseSharedBlock(const std::uint8_t* b, LinkStatus& s) {
  using namespace card::shared;
  s.regulatoryDomain = LeInt32(b + kRegulatoryDomain);
  s.xmitOk = LeUint32(b + kXmitOk);
  s.rcvOk = LeUint32(b + kRcvOk);
  s.xmitDataRate = LeInt32(b + kXmitRate);
  s.rcvDataRate = LeInt32(b + kRcvRate);
  s.xmitAckRssi = LeInt32(b + kAckRssi);
  s.rcvRssi = LeInt32(b + kRcvRssi);
  s.networkType = LeInt32(b + kNetworkType);
  s.encryptionAlg = LeInt32(b + kEncryption);
  s.mediaConnectStatus = LeInt32(b + kMediaConnect);
  s.currentChannel = LeUint32(b + kChannel);
  s.turboMode = LeUint32(b + kTurbo) != 0 ? 1 : 0;
  // The network's name and address are taken only while connected (0), so mediaConnectStatus must
  // be parsed before this point. Otherwise both texts stay empty although SetBlockBits marks them
  // valid.
  if (s.mediaConnectStatus == 0) {
    AssignZeroEnded(b + kSsid, kSsidSize, s.ssidText);
    AssignBssidText(b + kBssid, s.bssidText);
  }
  SetBlockBits(s);
  ReadBssListFromSharedBlock(b, s);
  s.validityE |= valid::kBssList;
}

int ReadWmiStatus(WmiConnection* connection, const std::string& instance, LinkStatus& s) {
  WmiObjectPtr o;
  // Only a failure to fetch the object gives 0. After that each property stands by itself, and a
  // missing one just leaves its bit clear.
  if (!GetAdapterObject(connection, kStringDiagEverythingClass, instance, &o)) return 0;
  using namespace valid;
  namespace wmi = card::wmi::diag;
  Read32(o, wmi::kMediaConnect, s.mediaConnectStatus, s.validityA, kMediaConnect);
  Read32(o, wmi::kXmitOk, s.xmitOk, s.validityA, kXmitOk);
  Read32(o, wmi::kRcvOk, s.rcvOk, s.validityA, kRcvOk);
  Read32(o, wmi::kTurbo, s.turboMode, s.validityB, kTurbo);
  // Reduces any nonzero answer to 1, as the block parsers do; a missing property leaves 0.
  s.turboMode = s.turboMode != 0 ? 1 : 0;
  Read32(o, wmi::kNetworkType, s.networkType, s.validityB, kNetworkType);
  Read32(o, wmi::kEncryption, s.encryptionAlg, s.validityB, kEncryption);
  Read32(o, wmi::kPowersave, s.powersaveState, s.validityB, kPowersave);
  Read16(o, wmi::kVendorId, s.vendorId);
  Read16(o, wmi::kDeviceId, s.deviceId);
  Read16(o, wmi::kSubVendorId, s.subVendorId);
  Read16(o, wmi::kSubVendorDeviceId, s.subVendorDeviceId);
  // Read by hand because the kRevisions bit hangs on this value; the other three revisions are
  // read without a bit.
  std::int16_t mac_rev = 0;
  if (ReadInt16Property(o, wmi::kMacRev, &mac_rev)) {
    s.macRev = static_cast<std::uint16_t>(mac_rev);
    s.validityB |= kRevisions;
  }
  Read16(o, wmi::kPhyRev, s.phyRev);
  Read16(o, wmi::kA5gRev, s.a5gRev);
  Read16(o, wmi::kA2gRev, s.a2gRev);
  Read32(o, wmi::kChannel, s.currentChannel, s.validityB, kChannel);
  Read32(o, wmi::kXmitRate, s.xmitDataRate, s.validityB, kXmitRate);
  Read32(o, wmi::kRcvRate, s.rcvDataRate, s.validityB, kRcvRate);
  Read32(o, wmi::kXmitExcessiveRetries, s.xmitExcessiveRetries, s.validityC, kExcessiveRetries);
  Read32(o, wmi::kXmitFifoUnderruns, s.xmitFifoUnderruns, s.validityC, kFifoUnderruns);
  Read32(o, wmi::kXmitHwAcksMissing, s.xmitHwAcksMissing, s.validityC, kAcksMissing);
  Read32(o, wmi::kAckRssi, s.xmitAckRssi, s.validityC, kAckRssi);
  if (ReadList(o, wmi::kXmitRetries, Int32ArrayToList, s.xmitRetries)) {
    s.validityC |= kXmitRetries;
    // An empty list is a valid answer but has no first element, so kXmitRetries can be set without
    // kXmitRetries0. A list of 120, 7, 1 gives xmitRetries0 = 120.
    if (!s.xmitRetries.empty()) {
      s.xmitRetries0 = s.xmitRetries.front();
      s.validityC |= kXmitRetries0;
    }
  }
  Read32(o, wmi::kRcvDuplicates, s.rcvDuplicates, s.validityD, kDuplicates);
  Read32(o, wmi::kRcvMultipleDuplicates, s.rcvMultipleDuplicates, s.validityD, kMultipleDuplicates);
  Read32(o, wmi::kRcvMulticast, s.rcvMulticastFrames, s.validityD, kMulticast);
  Read32(o, wmi::kRcvFifoOverruns, s.rcvFifoOverruns, s.validityD, kFifoOverruns);
  Read32(o, wmi::kRcvHwFcsErrors, s.rcvHwFcsErrors, s.validityD, kHwFcsErrors);
  Read32(o, wmi::kRcvSwFcsErrors, s.rcvSwFcsErrors, s.validityD, kSwFcsErrors);
  Read32(o, wmi::kRcvDecryptErrors, s.rcvDecryptErrors, s.validityD, kDecryptErrors);
  Read32(o, wmi::kRcvRssi, s.rcvRssi, s.validityD, kRcvRssi);
  std::vector<std::uint32_t> list;
  if (ReadList(o, wmi::kSsid, Int16ArrayToList, list)) {
    // Each character comes as one array element. Zeros are padding and skipped: 0x48, 0x69, 0, 0
    // becomes "Hi". Characters are appended, so ssidText must be empty on entry.
    for (std::uint32_t c : list)
      if (c != 0) s.ssidText.push_back(static_cast<char>(c));
    s.validityE |= kSsid;
  }
  list.clear();
  if (ReadList(o, wmi::kBssid, ByteArrayToList, list)) {
    // Fewer than six elements make no address: the text stays empty, yet the bit is set because
    // the property was read.
    if (list.size() >= 6) {
      std::uint8_t mac[6];
      for (std::size_t i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(list[i]);
      AssignBssidText(mac, s.bssidText);
    }
    s.validityE |= kBssid;
  }
  Read32(o, wmi::kStationState, s.stationState, s.validityE, kStationState);
  // Read into a local first, because the snapshot holds the mapped code and not the raw one.
  std::uint32_t raw_domain = 0;
  Read32(o, wmi::kRegulatoryDomain, raw_domain, s.validityE, kRegulatoryDomain);
  s.regulatoryDomain = MapRegulatoryDomain(raw_domain);
  Read32(o, wmi::kNdisResets, s.diagNdisResets, s.validityF, kNdisResets);
  Read32(o, wmi::kXmitRequestsDenied, s.xmitRequestsDenied, s.validityF, kRequestsDenied);
  Read32(o, wmi::kXmitRequests, s.xmitRequests, s.validityF, kXmitRequests);
  Read32(o, wmi::kSelfResets, s.diagSelfResets, s.validityF, kSelfResets);
  // This bit belongs to set C, unlike its neighbours here; 0x08 in set F means kRequestsDenied.
  Read32(o, wmi::kHungCount, s.diagHungCount, s.validityC, kHungCount);
  // The cells come from a class of their own. Their failure does not change the result, since the
  // status object has been read.
  if (ReadBssListFromWmi(*connection, kBssidListClass, instance, s)) s.validityE |= kBssList;
  return 1;
}

// --- the cycle

void LinkContext::ResetHistory() {
  // Clearing hasData in both entries keeps UpdateDisplayedStatus from subtracting one adapter's
  // counters from another's.
  history = {};
  displayed = {};
}

// An empty snapshot again, with the room of its texts and lists kept for the next one.
void Recycle(LinkStatus& s) {
  std::vector<BssEntry> cells = std::move(s.bssList);
  std::vector<std::uint32_t> retries = std::move(s.xmitRetries);
  std::string ssid = std::move(s.ssidText);
  std::string bssid = std::move(s.bssidText);
  // Resets the plain fields and validity bits in one go, so a field added later is covered too.
  // The buffers were moved out before this and are handed back after it.
  s = LinkStatus();
  s.bssList = std::move(cells);  // written over by the list's reader, or emptied
  retries.clear();
  s.xmitRetries = std::move(retries);
  ssid.clear();
  s.ssidText = std::move(ssid);
  bssid.clear();
  s.bssidText = std::move(bssid);
}

void AcquireLinkStatus(LinkContext& context, WmiConnection* connection) {
  LinkContext::PollRoom& room = context.pollRoom;
  LinkStatus& fresh = room.status;
  Recycle(fresh);
  // Set before reading, so a poll that delivers nothing still counts as a snapshot; the validity
  // bits tell what it holds.
  fresh.hasData = 1;
  // References, not copies: they show the texts assigned under the lock below.
  const std::string& instance = room.instance;
  const std::string& mac = room.mac;
  {
    std::shared_lock lock(context.lock);
    room.instance = context.info.instanceName;
    room.mac = context.info.macAddress;
  }
  // With no adapter chosen the history stays as it is, and the empty snapshot remains in the room
  // for the next poll.
  if (instance.empty()) return;

  // Stays without a value on the shared-block path, which reports no result; the comparison with 0
  // further down is then false.
  std::optional<int> result;  // of path A or C
  if (context.facts.classic_9x()) {
    result = ReadWmiStatus(connection, instance, fresh);
  } else if (!mac.empty()) {
    platform::WinError error = platform::kErrorSuccess;
    result = ReadDeviceStatus(context, instance, mac, fresh, &error);
    // The error is tested first so that a good poll does not use up the flag. `exchange` returns
    // true just for the first failure, which is shown and ends the thread before the history is
    // touched. While the flag is false, a failed poll is filed without validity bits.
    if (error != platform::kErrorSuccess && context.failureMessagePending.exchange(false)) {
      if (context.showDriverFailure) context.showDriverFailure(DriverFailureText(error));
      throw DriverAccessEnded("the driver does not give the status block");
    }
  } else {
    ReadSharedStatus(context, fresh);
  }
  if (result == 0 && !context.facts.IsNtFamily && context.refreshAdapters9x)
    context.refreshAdapters9x();
  // Recycle leaves the old cells in the list for its reader to write over. When no reader
  // delivered a list, they must go, or an earlier scan would pass for this one.
  if ((fresh.validityE & valid::kBssList) == 0) fresh.bssList.clear();

  // The oldest snapshot is not dropped: it is the room of the next one.
  std::unique_lock lock(context.lock);
  // Three snapshots change places by moves: with t1 and t2 in the history and t3 fresh, the
  // history becomes t2, t3 and t1's buffers return to the room. The order matters, as each step
  // fills the place the one before emptied.
  LinkStatus oldest = std::move(context.history[0]);
  context.history[0] = std::move(context.history[1]);
  context.history[1] = std::move(fresh);
  fresh = std::move(oldest);
}

void UpdateDisplayedStatus(LinkContext& context) {
  const bool totals = context.dataDisplay.load() != 0;
  // Exclusive although the history is just read, because `displayed` is written.
  std::unique_lock lock(context.lock);
  const LinkStatus& newest = context.history[1];
  const LinkStatus& older = context.history[0];
  // Assigned over the previous displayed snapshot, whose lists and texts keep their room.
  context.displayed = newest;
  // Both snapshots need data: the first poll after a reset has no predecessor and shows totals.
  // Later, xmitOk going from 1000 to 1040 shows as 40.
  if (!totals && newest.hasData && older.hasData) {
    SubtractCounters(context.displayed, older);
    context.displayed.hasData = 1;
  }
}

bool IsLinkUp(LinkContext& context, WmiConnection* connection) {
  // NT 4.0 has no WMI to ask: like the 9x family it answers from the polled snapshot.
  if (context.facts.WindowsGeneration <= kGenerationMe || context.facts.IsNt4) {
    // Polling is started and given 200 ms to refresh `displayed`. The wait blocks the calling
    // thread but comes before the lock, which the poll needs to file its snapshot. A slower poll
    // leaves the earlier snapshot to answer.
    if (context.startPolling) context.startPolling();
    context.system.clock.Sleep(platform::Millis(200));
    std::shared_lock lock(context.lock);
    // A snapshot without the value says nothing about the link.
    return (context.displayed.validityA & valid::kMediaConnect) != 0 &&
           context.displayed.mediaConnectStatus == 0;
  }
  std::string instance;
  {
    // Only the name is copied under the lock, so the WMI query does not hold up the polling
    // thread.
    std::shared_lock lock(context.lock);
    instance = context.info.instanceName;
  }
  // Starts as not connected; 0 means connected. A null connection or a failed read therefore
  // reports the link as down.
  std::int32_t state = 1;
  return connection != nullptr &&
         ReadInstanceInt32(*connection, card::wmi::kMediaConnectStatus, instance,
                           "NdisMediaConnectStatus", &state) &&
         state == 0;
}

// --- texts

std::string DriverFailureText(platform::WinError error) {
  // A general failure is reported as the too-small buffer it usually means here.
  return platform::SystemErrorText(
      error == platform::kErrorGenFailure ? platform::kErrorInsufficientBuffer : error);
}

}  // namespace tovix::adapter
