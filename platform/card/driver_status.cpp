/*
 * Turns one DriverStatus into the three forms the driver reports it in. CountTraffic and SetLinked
 * fill parts of the status from connected time and the linked cell. WriteDiagBlock,
 * WriteSharedBlock and AppendDiagValues then only read it, as little-endian words at fixed offsets
 * or as a positional list of WMI values. Scan results take a parallel path: MakeScanEntry prepares
 * a cell, and the two block writers and BssidListValue encode lists of them. Nothing here keeps
 * state between calls, and output buffers belong to the caller, who must size them for the whole
 * layout.
 */
#include "platform/card/driver_status.h"

#include <algorithm>
#include <cstring>

#include "platform/card/card_driver.h"
#include "platform/card/wmi_classes.h"

namespace tovix::card {

using platform::Variant;

// Each counter is derived from the total connected time and assigned, not added, so a call needs
// the whole time so far and not the time since the last call. For 60,000 ms, xmit is 1380 and rcv
// is 3660, which gives 1401 requests, 7 duplicates and 522 multicast frames. Multiplying before
// dividing lets parts of a second count.
void CountTraffic(std::uint64_t connected_ms, bool encrypted, DriverStatus* s) {
  // Fixed rates per second keep the counters predictable for tests.
  const std::uint64_t xmit = connected_ms * 23 / 1000;
  const std::uint64_t rcv = connected_ms * 61 / 1000;
  s->xmit_ok = xmit;
  s->rcv_ok = rcv;
  s->xmit_requests = xmit + xmit / 64;
  // Bins 1 to 14 start at a sixteenth of the frames and shrink by a third each time: 1380 frames
  // give 86, 28, 9, 3, 1 and then zeros. Bin 0 holds 1208, and the bins together never exceed
  // xmit.
  std::uint64_t retried = xmit / 16;
  s->xmit_retries[0] = static_cast<std::uint32_t>(xmit - xmit / 8);
  for (std::size_t i = 1; i < s->xmit_retries.size(); ++i) {
    s->xmit_retries[i] = static_cast<std::uint32_t>(retried);
    retried /= 3;
  }
  s->xmit_excessive_retries = static_cast<std::uint32_t>(xmit / 5000);
  s->xmit_hw_acks_missing = static_cast<std::uint32_t>(xmit / 100);
  s->rcv_duplicates = static_cast<std::uint32_t>(rcv / 500);
  s->rcv_multiple_duplicates = static_cast<std::uint32_t>(rcv / 5000);
  s->rcv_multicast = static_cast<std::uint32_t>(rcv / 7);
  s->rcv_hw_fcs_errors = static_cast<std::uint32_t>(rcv / 90);
  s->rcv_decrypt_errors = encrypted ? static_cast<std::uint32_t>(rcv / 2000) : 0;
}

// Fills only the link fields; signal strengths, rates, radio state and counters keep what the
// caller put there.
void SetLinked(const LinkedCell& cell, std::uint32_t power_mode, DriverStatus* s) {
  s->media_connect = 0;
  s->station_state = cell.own_cell ? kStationOwnCell : kStationAssociated;
  s->channel_word = cell.channel_word;
  s->turbo = (cell.channel_word & kChannelTurbo) ? 1 : 0;
  s->bssid = cell.bssid;
  // The name is copied because the cell's view of it lasts only for this call, while the status
  // lives on.
  s->ssid.assign(cell.ssid);
  s->network_type = cell.network_type;
  // The encrypted flag is tested first, so a cell with leap set but encrypted clear still reports
  // kEncryptionNone.
  s->encryption = !cell.encrypted ? kEncryptionNone : cell.leap ? kEncryptionLeap : kEncryptionWep;
  s->powersave = cell.network_type == kNetworkInfrastructure ? power_mode : 0;
}

// The block's offsets come from the diag namespace; the bss and shared layouts reuse many of the
// same names for other offsets.
void WriteDiagBlock(const DriverStatus& s, std::uint8_t* out) {
  using namespace diag;
  // Clearing first zeroes any gaps between fields and pads a name shorter than its field.
  std::memset(out, 0, kDiagBlockSize);
  for (std::size_t i = 0; i < s.xmit_retries.size(); ++i)
    PutLe32(out + kXmitRetries + 4 * i, s.xmit_retries[i]);
  PutLe32(out + kXmitExcessiveRetries, s.xmit_excessive_retries);
  // The cast keeps the sign bits, so -60 is stored as 0xFFFFFFC4 and a reader must take the word
  // as signed.
  PutLe32(out + kAckRssi, static_cast<std::uint32_t>(s.ack_rssi));
  PutLe32(out + kXmitHwAcksMissing, s.xmit_hw_acks_missing);
  PutLe32(out + kXmitRequests, static_cast<std::uint32_t>(s.xmit_requests));
  PutLe32(out + kXmitRequestsDenied, s.xmit_requests_denied);
  PutLe32(out + kXmitFifoUnderruns, s.xmit_fifo_underruns);
  PutLe32(out + kXmitRate, s.xmit_rate);
  PutLe32(out + kRcvRssi, static_cast<std::uint32_t>(s.rcv_rssi));
  PutLe32(out + kRcvSwFcsErrors, s.rcv_sw_fcs_errors);
  PutLe32(out + kRcvHwFcsErrors, s.rcv_hw_fcs_errors);
  PutLe32(out + kRcvDecryptErrors, s.rcv_decrypt_errors);
  PutLe32(out + kRcvDuplicates, s.rcv_duplicates);
  PutLe32(out + kRcvMultipleDuplicates, s.rcv_multiple_duplicates);
  PutLe32(out + kRcvFifoOverruns, s.rcv_fifo_overruns);
  PutLe32(out + kRcvRate, s.rcv_rate);
  PutLe32(out + kRcvMulticast, s.rcv_multicast);
  PutLe32(out + kChannel, s.channel_word);
  PutLe32(out + kTurbo, s.turbo);
  PutLe32(out + kStationState, s.station_state);
  PutLe32(out + kPowersave, s.powersave);
  std::copy(s.bssid.begin(), s.bssid.end(), out + kBssid);
  // A name that fills the field has no zero after it, so readers must stop at the field's size.
  std::memcpy(out + kSsid, s.ssid.data(), std::min<std::size_t>(s.ssid.size(), kSsidSize));
  PutLe32(out + kEncryption, s.encryption);
  PutLe32(out + kNetworkType, s.network_type);
  PutLe32(out + kHungCount, s.diag_hung);
  PutLe32(out + kNdisResets, s.diag_ndis_resets);
  PutLe32(out + kSelfResets, s.diag_self_resets);
  // The status counts in 64 bits but the block has 32, so the value wraps to 0 after 4294967295.
  PutLe32(out + kXmitOk, static_cast<std::uint32_t>(s.xmit_ok));
  PutLe32(out + kRcvOk, static_cast<std::uint32_t>(s.rcv_ok));
  PutLe32(out + kMediaConnect, s.media_connect);
  PutLe32(out + kRegulatoryDomain, s.regulatory_domain);
  for (std::size_t i = 0; i < s.identity.size(); ++i)
    PutLe16(out + kIdentity + 2 * i, s.identity[i]);
}

// Entries lie back to back, so the buffer needs entries.size() times kBssEntrySize bytes. An empty
// list writes nothing.
void WriteBssEntries(std::span<const ScanEntry> entries, std::uint8_t* out) {
  for (const ScanEntry& e : entries) {
    std::memset(out, 0, kBssEntrySize);
    std::copy(e.bssid.begin(), e.bssid.end(), out + bss::kBssid);
    std::memcpy(out + bss::kSsid, e.ssid.data(),
                std::min<std::size_t>(e.ssid.size(), bss::kSsidSize));
    PutLe32(out + bss::kPrivacy, e.privacy);
    PutLe32(out + bss::kRssi, static_cast<std::uint32_t>(e.rssi));
    PutLe32(out + bss::kChannel, e.channel_word);
    PutLe32(out + bss::kNetworkType, e.network_type);
    out += kBssEntrySize;
  }
}

// Ranks indexes instead of entries, so no strings or variants move during sorting. With strengths
// -60, -50, -70, -40 and a bound of 2, the ranking is 3, 1, 0, 2; the cut leaves 3, 1, and the
// second sort restores list order as 1, 3. The stable sort makes the earlier of two equal cells
// win.
std::vector<ScanEntry> StrongestEntries(std::span<const ScanEntry> entries, std::size_t bound) {
  if (entries.size() <= bound) return {entries.begin(), entries.end()};
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].rssi > entries[b].rssi; });
  order.resize(bound);
  std::sort(order.begin(), order.end());
  std::vector<ScanEntry> kept;
  kept.reserve(bound);
  for (std::size_t i : order) kept.push_back(entries[i]);
  return kept;
}

void WriteSharedBlock(const DriverStatus& s, std::span<const ScanEntry> all_entries,
                      std::uint8_t* block) {
  using namespace shared;
  // Declared outside the branch because the span below may point into it until the last entry is
  // written.
  std::vector<ScanEntry> strongest;
  if (all_entries.size() > kMaxBss) strongest = StrongestEntries(all_entries, kMaxBss);
  const std::span<const ScanEntry> entries =
      all_entries.size() > kMaxBss ? std::span<const ScanEntry>(strongest) : all_entries;
  // Stops short of the radio request word, so a request the program has placed there survives the
  // update.
  std::memset(block, 0, kRadioRequest);
  PutLe32(block + kRegulatoryDomain, s.regulatory_domain);
  // The text ends with a zero within the field.
  std::memcpy(block + kSsid, s.ssid.data(), std::min<std::size_t>(s.ssid.size(), kSsidSize - 1));
  std::copy(s.bssid.begin(), s.bssid.end(), block + kBssid);
  PutLe32(block + kXmitOk, static_cast<std::uint32_t>(s.xmit_ok));
  PutLe32(block + kRcvOk, static_cast<std::uint32_t>(s.rcv_ok));
  PutLe32(block + kXmitRate, s.xmit_rate);
  PutLe32(block + kRcvRate, s.rcv_rate);
  PutLe32(block + kAckRssi, static_cast<std::uint32_t>(s.ack_rssi));
  PutLe32(block + kRcvRssi, static_cast<std::uint32_t>(s.rcv_rssi));
  PutLe32(block + kNetworkType, s.network_type);
  PutLe32(block + kEncryption, s.encryption);
  PutLe32(block + kMediaConnect, s.media_connect);
  PutLe32(block + kChannel, s.channel_word);
  PutLe32(block + kRadioState, s.radio_state);
  PutLe32(block + kTurbo, s.turbo);
  const std::size_t n = std::min<std::size_t>(entries.size(), kMaxBss);
  PutLe32(block + kBssCount, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const ScanEntry& e = entries[i];
    // The size is qualified because the enclosing namespace has its own kBssEntrySize for the
    // device file's entries.
    std::uint8_t* p = block + kBssEntries + i * shared::kBssEntrySize;
    std::memcpy(p + kEntrySsid, e.ssid.data(), std::min<std::size_t>(e.ssid.size(), kSsidSize - 1));
    std::copy(e.bssid.begin(), e.bssid.end(), p + kEntryBssid);
    // The list carries a plain channel number, converted by way of the frequency, whereas the
    // block's own kChannel field keeps the raw channel word.
    PutLe32(p + kEntryChannel, ChannelNumber(ChannelMhz(e.channel_word)));
    PutLe32(p + kEntryRssi, static_cast<std::uint32_t>(e.rssi));
    PutLe32(p + kEntryNetworkType, e.network_type);
    PutLe32(p + kEntryPrivacy, e.privacy);
  }
  PutLe32(block + kReadFlag, 0);
}

// Values are matched to properties by position alone, so these 40 pushes must follow the
// kDiagEverything property list exactly. A push out of place would shift later values under the
// wrong names without any error.
void AppendDiagValues(const DriverStatus& s, std::vector<Variant>* v) {
  std::array<std::uint32_t, 16> retries{};
  std::copy(s.xmit_retries.begin(), s.xmit_retries.end(), retries.begin());
  // The WMI array has 16 elements: the 15 retry bins, then the frames that ran out of retries.
  retries[15] = s.xmit_excessive_retries;
  std::array<std::uint8_t, 32> ssid{};
  std::memcpy(ssid.data(), s.ssid.data(), std::min<std::size_t>(s.ssid.size(), 32));

  v->push_back(cim::Uint32(s.media_connect));
  v->push_back(cim::Uint64(s.xmit_ok));
  v->push_back(cim::Uint64(s.rcv_ok));
  v->push_back(cim::Uint32(s.turbo));
  v->push_back(cim::Uint32(s.network_type));
  v->push_back(cim::Uint32(s.encryption));
  v->push_back(cim::Uint32(s.powersave));
  for (const std::uint16_t id : s.identity) v->push_back(cim::Uint16(id));
  v->push_back(cim::Uint32(s.channel_word));
  v->push_back(cim::Uint32(s.xmit_rate));
  v->push_back(cim::Uint32(s.rcv_rate));
  v->push_back(cim::Uint32(s.xmit_excessive_retries));
  v->push_back(cim::Uint32(s.xmit_fifo_underruns));
  v->push_back(cim::Uint32(s.xmit_hw_acks_missing));
  v->push_back(cim::Sint32(s.ack_rssi));
  v->push_back(cim::Uint32Array(retries));
  v->push_back(cim::Uint32(s.rcv_duplicates));
  v->push_back(cim::Uint32(s.rcv_multiple_duplicates));
  v->push_back(cim::Uint32(s.rcv_multicast));
  v->push_back(cim::Uint32(s.rcv_fifo_overruns));
  v->push_back(cim::Uint32(s.rcv_hw_fcs_errors));
  v->push_back(cim::Uint32(s.rcv_sw_fcs_errors));
  v->push_back(cim::Uint32(s.rcv_decrypt_errors));
  v->push_back(cim::Sint32(s.rcv_rssi));
  v->push_back(cim::Sint8Array(ssid));
  v->push_back(cim::Uint8Array(s.bssid));
  v->push_back(cim::Uint32(s.station_state));
  v->push_back(cim::Uint32(s.regulatory_domain));
  v->push_back(cim::Uint32(s.diag_ndis_resets));
  v->push_back(cim::Uint32(s.xmit_requests_denied));
  v->push_back(cim::Uint64(s.xmit_requests));
  v->push_back(cim::Uint32(s.diag_self_resets));
  v->push_back(cim::Uint32(s.diag_hung));
}

ScanEntry MakeScanEntry(const MacAddress& bssid, std::string ssid, std::uint32_t channel_word,
                        std::int32_t rssi, std::uint32_t network_type, std::uint32_t privacy) {
  ScanEntry e{bssid, std::move(ssid), channel_word, rssi, network_type, privacy, {}, {}};
  std::array<std::uint8_t, 32> wmi_ssid{};
  // Reads e.ssid because the parameter was moved from above. The array is 32 elements for any
  // name, with zeros after a shorter one.
  std::memcpy(wmi_ssid.data(), e.ssid.data(), std::min<std::size_t>(e.ssid.size(), 32));
  e.wmi_bssid = cim::Uint8Array(e.bssid);
  e.wmi_ssid = cim::Sint8Array(wmi_ssid);
  return e;
}

// Each cell's six values follow the property order of kBssidEntry. An empty scan gives an array
// with no objects.
Variant BssidListValue(std::span<const ScanEntry> entries) {
  const WmiClassDef& cls = GetWmiClass(WmiClassId::kBssidEntry);
  std::vector<platform::WmiObjectPtr> cells;
  cells.reserve(entries.size());
  for (const ScanEntry& e : entries) {
    cells.push_back(std::make_shared<DriverWmiObject>(
        cls,
        std::vector<Variant>{cim::Uint32(e.channel_word), cim::Sint32(e.rssi), e.wmi_bssid,
                             e.wmi_ssid, cim::Uint32(e.network_type), cim::Uint32(e.privacy)}));
  }
  return Variant::ObjectArray(std::move(cells));
}

}  // namespace tovix::card
