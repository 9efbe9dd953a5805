/*
 * Turns one DriverStatus and the scan entries into the shapes in which they are handed out: a flat
 * diagnostic block, BSS records, the shared memory block and lists of WMI values. CountTraffic
 * derives the counters from the time connected and MakeScanEntry prepares each cell; the writers
 * then only read these. The writers get bare pointers and do not check room, so the caller must
 * supply buffers of the full size. Byte offsets and the order of the pushed values are the whole
 * layout, since no field names go along.
 */
#include "platform/sim/card/driver_status.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/card/card_driver.h"
#include "platform/sim/card/wmi_classes.h"

namespace tovix::sim {

using platform::Variant;

// Sets the counters from the total time instead of adding to them, so repeated calls with the same
// time change nothing. For 60000 ms it gives 1380 sent and 3660 received. Fields not assigned
// here, such as the rates and signal levels, keep their values.
void CountTraffic(std::uint64_t connected_ms, bool encrypted, DriverStatus* s) {
  // Fixed rates per second keep the counters predictable for tests.
  const std::uint64_t xmit = connected_ms * 23 / 1000;
  const std::uint64_t rcv = connected_ms * 61 / 1000;
  s->xmit_ok = xmit;
  s->rcv_ok = rcv;
  s->xmit_requests = xmit + xmit / 64;
  std::uint64_t retried = xmit / 16;
  // Slot 0 takes all but an eighth; the next slots start at a sixteenth and shrink to a third each
  // step. With 1380 sent the slots are 1208, 86, 28, 9, 3, 1 and then zeros.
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

// Clearing the block first leaves zeros in the gaps between fields, such as bytes 76 to 79, and
// after a short SSID.
void WriteDiagBlock(const DriverStatus& s, std::uint8_t* out) {
  std::memset(out, 0, kDiagBlockSize);
  for (std::size_t i = 0; i < s.xmit_retries.size(); ++i)
    PutLe32(out + 4 + 4 * i, s.xmit_retries[i]);
  PutLe32(out + 64, s.xmit_excessive_retries);
  // The cast keeps the bits of a negative level: -60 is stored as 0xFFFFFFC4 and becomes -60 again
  // when read as signed.
  PutLe32(out + 68, static_cast<std::uint32_t>(s.ack_rssi));
  PutLe32(out + 72, s.xmit_hw_acks_missing);
  // Only the low 32 bits fit here, so the counter wraps in this block, while AppendDiagValues
  // passes it whole.
  PutLe32(out + 80, static_cast<std::uint32_t>(s.xmit_requests));
  PutLe32(out + 84, s.xmit_requests_denied);
  PutLe32(out + 88, s.xmit_fifo_underruns);
  PutLe32(out + 92, s.xmit_rate);
  PutLe32(out + 96, static_cast<std::uint32_t>(s.rcv_rssi));
  PutLe32(out + 100, s.rcv_sw_fcs_errors);
  PutLe32(out + 104, s.rcv_hw_fcs_errors);
  PutLe32(out + 108, s.rcv_decrypt_errors);
  PutLe32(out + 112, s.rcv_duplicates);
  PutLe32(out + 116, s.rcv_multiple_duplicates);
  PutLe32(out + 120, s.rcv_fifo_overruns);
  PutLe32(out + 124, s.rcv_rate);
  PutLe32(out + 128, s.rcv_multicast);
  PutLe32(out + 132, s.channel_word);
  PutLe32(out + 136, s.turbo);
  PutLe32(out + 140, s.station_state);
  PutLe32(out + 144, s.powersave);
  std::copy(s.bssid.begin(), s.bssid.end(), out + 148);
  // No terminator is added: a name of 32 bytes fills 154 to 185, just short of the next field at
  // 188.
  std::memcpy(out + 154, s.ssid.data(), std::min<std::size_t>(s.ssid.size(), 32));
  PutLe32(out + 188, s.encryption);
  PutLe32(out + 192, s.network_type);
  PutLe32(out + 196, s.diag_hung);
  PutLe32(out + 200, s.diag_ndis_resets);
  PutLe32(out + 204, s.diag_self_resets);
  PutLe32(out + 208, static_cast<std::uint32_t>(s.xmit_ok));
  PutLe32(out + 212, static_cast<std::uint32_t>(s.rcv_ok));
  PutLe32(out + 216, s.media_connect);
  PutLe32(out + 220, s.regulatory_domain);
  for (std::size_t i = 0; i < s.identity.size(); ++i) PutLe16(out + 240 + 2 * i, s.identity[i]);
}

// Records follow one another with no count, so `out` needs kBssEntrySize bytes for each entry, and
// the number must reach the reader some other way.
void WriteBssEntries(std::span<const ScanEntry> entries, std::uint8_t* out) {
  for (const ScanEntry& e : entries) {
    std::memset(out, 0, kBssEntrySize);
    std::copy(e.bssid.begin(), e.bssid.end(), out);
    std::memcpy(out + 8, e.ssid.data(), std::min<std::size_t>(e.ssid.size(), 32));
    PutLe32(out + 40, e.privacy);
    PutLe32(out + 44, static_cast<std::uint32_t>(e.rssi));
    PutLe32(out + 56, e.channel_word);
    PutLe32(out + 60, e.network_type);
    out += kBssEntrySize;
  }
}

// Chooses by signal but returns the chosen in their original order. Levels -60, -70, -40 with a
// bound of 2 sort to indexes 2, 0, 1, are cut to 2, 0, and go back to 0, 2: the result is -60,
// -40.
std::vector<ScanEntry> StrongestEntries(std::span<const ScanEntry> entries, std::size_t bound) {
  if (entries.size() <= bound) return {entries.begin(), entries.end()};
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable, so among equal levels the earlier entry wins the last place.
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
  std::vector<ScanEntry> strongest;
  if (all_entries.size() > kSharedMaxBss) strongest = StrongestEntries(all_entries, kSharedMaxBss);
  // `entries` may point into `strongest`, which therefore has to live until the end of the
  // function.
  const std::span<const ScanEntry> entries =
      all_entries.size() > kSharedMaxBss ? std::span<const ScanEntry>(strongest) : all_entries;
  // Clearing stops at the radio request, so what a program wrote there survives the update.
  std::memset(block, 0, kSharedRadioRequestOffset);
  PutLe32(block + 24, s.regulatory_domain);
  // The name has 256 bytes up to the BSSID at 284; copying at most 255 keeps the last one zero as
  // terminator.
  std::memcpy(block + 28, s.ssid.data(), std::min<std::size_t>(s.ssid.size(), 255));
  std::copy(s.bssid.begin(), s.bssid.end(), block + 284);
  PutLe32(block + 292, static_cast<std::uint32_t>(s.xmit_ok));
  PutLe32(block + 296, static_cast<std::uint32_t>(s.rcv_ok));
  PutLe32(block + 300, s.xmit_rate);
  PutLe32(block + 304, s.rcv_rate);
  PutLe32(block + 308, static_cast<std::uint32_t>(s.ack_rssi));
  PutLe32(block + 312, static_cast<std::uint32_t>(s.rcv_rssi));
  PutLe32(block + 316, s.network_type);
  PutLe32(block + 320, s.encryption);
  PutLe32(block + 324, s.media_connect);
  PutLe32(block + 328, s.channel_word);
  PutLe32(block + 332, s.radio_state);
  PutLe32(block + 336, s.turbo);
  const std::size_t n = std::min<std::size_t>(entries.size(), kSharedMaxBss);
  PutLe32(block + kSharedBssCountOffset, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const ScanEntry& e = entries[i];
    std::uint8_t* p = block + kSharedBssOffset + i * kSharedBssEntrySize;
    std::memcpy(p, e.ssid.data(), std::min<std::size_t>(e.ssid.size(), 255));
    std::copy(e.bssid.begin(), e.bssid.end(), p + 256);
    // Each record holds a plain channel number, unlike the block's own field at 328, which holds
    // the whole channel word.
    PutLe32(p + 264, ChannelNumber(ChannelMhz(e.channel_word)));
    PutLe32(p + 268, static_cast<std::uint32_t>(e.rssi));
    PutLe32(p + 272, e.network_type);
    PutLe32(p + 276, e.privacy);
  }
  // Drops the read flag a program may have set, once the new contents are in place.
  PutLe32(block + kSharedReadFlagOffset, 0);
}

// Values are told apart by position alone: one inserted in the middle shifts all that follow.
void AppendDiagValues(const DriverStatus& s, std::vector<Variant>* v) {
  std::array<std::uint32_t, 16> retries{};
  std::copy(s.xmit_retries.begin(), s.xmit_retries.end(), retries.begin());
  // The excessive retries take the last of the 16 slots and are also pushed below as a value of
  // their own.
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

// Builds the two array variants once, so that BssidListValue can reuse them for every list. A
// hidden cell gets an empty name, which makes its 32 SSID bytes all zero.
ScanEntry MakeScanEntry(const BssDescription& cell, std::int32_t rssi) {
  ScanEntry e{cell.bssid,
              cell.hidden ? std::string() : cell.ssid,
              cell.channel_word,
              rssi,
              cell.network_type,
              cell.privacy,
              {},
              {}};
  std::array<std::uint8_t, 32> ssid{};
  std::memcpy(ssid.data(), e.ssid.data(), std::min<std::size_t>(e.ssid.size(), 32));
  e.wmi_bssid = cim::Uint8Array(e.bssid);
  e.wmi_ssid = cim::Sint8Array(ssid);
  return e;
}

// Makes new objects on each call. The six values carry no names, so their order must fit the class
// definition.
Variant BssidListValue(std::span<const ScanEntry> entries) {
  const WmiClassDef& cls = GetWmiClass(WmiClassId::kBssidEntry);
  std::vector<platform::WmiObjectPtr> cells;
  cells.reserve(entries.size());
  for (const ScanEntry& e : entries) {
    cells.push_back(std::make_shared<SimWmiObject>(
        cls,
        std::vector<Variant>{cim::Uint32(e.channel_word), cim::Sint32(e.rssi), e.wmi_bssid,
                             e.wmi_ssid, cim::Uint32(e.network_type), cim::Uint32(e.privacy)}));
  }
  return Variant::ObjectArray(std::move(cells));
}

}  // namespace tovix::sim
