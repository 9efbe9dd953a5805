// What the driver reports, gathered once per query, and its three encodings: the
// device file's diagnostic block and cell entries, the shared status block of
// Windows 98, and the WMI objects. Keeping one gathering for all three keeps the paths
// in agreement.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/card/card_types.h"
#include "platform/card/driver_contract.h"
#include "platform/wmi.h"

namespace tovix::card {

// One cell as the last scan saw it.
struct ScanEntry {
  MacAddress bssid{};
  std::string ssid;  // empty for a hidden cell
  std::uint32_t channel_word = 0;
  std::int32_t rssi = 0;
  std::uint32_t network_type = 0;
  std::uint32_t privacy = 0;
  // The cell's WMI arrays ("Bssid", "Ssid"), made once per scan rather than per read.
  platform::Variant wmi_bssid;
  platform::Variant wmi_ssid;
};

// A cell with its WMI arrays made.
ScanEntry MakeScanEntry(const MacAddress& bssid, std::string ssid, std::uint32_t channel_word,
                        std::int32_t rssi, std::uint32_t network_type, std::uint32_t privacy);

struct DriverStatus {
  std::uint32_t media_connect = 1;  // 0 connected
  std::uint32_t radio_state = 0;    // 1 on
  std::uint32_t channel_word = 0;
  std::uint32_t turbo = 0;
  std::uint32_t station_state = 0;
  std::uint32_t powersave = 0;
  MacAddress bssid{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::string ssid;
  std::uint32_t encryption = 0;
  std::uint32_t network_type = 0;
  std::int32_t rcv_rssi = 0;
  std::int32_t ack_rssi = 0;
  std::uint32_t xmit_rate = 0;
  std::uint32_t rcv_rate = 0;
  std::uint64_t xmit_ok = 0;
  std::uint64_t rcv_ok = 0;
  std::uint64_t xmit_requests = 0;
  std::array<std::uint32_t, 15> xmit_retries{};  // by number of retries, 0 to 14
  std::uint32_t xmit_excessive_retries = 0;
  std::uint32_t xmit_hw_acks_missing = 0;
  std::uint32_t xmit_requests_denied = 0;
  std::uint32_t xmit_fifo_underruns = 0;
  std::uint32_t rcv_duplicates = 0;
  std::uint32_t rcv_multiple_duplicates = 0;
  std::uint32_t rcv_multicast = 0;
  std::uint32_t rcv_fifo_overruns = 0;
  std::uint32_t rcv_hw_fcs_errors = 0;
  std::uint32_t rcv_sw_fcs_errors = 0;
  std::uint32_t rcv_decrypt_errors = 0;
  std::uint32_t diag_hung = 0;
  std::uint32_t diag_ndis_resets = 0;
  std::uint32_t diag_self_resets = 0;
  std::uint32_t regulatory_domain = 0;  // raw
  // vendor, device, subsystem vendor, subsystem device, MAC, baseband, 5 GHz and 2.4 GHz
  // radio revisions
  std::array<std::uint16_t, 8> identity{};
};

// --- the rules every radio reports by

// The network type a station reports while it has no link: what its settings ask for.
inline std::uint32_t NetworkTypeOf(std::uint32_t bss_type) {
  return bss_type == kBssPeerToPeer ? kNetworkPeerToPeer : kNetworkInfrastructure;
}

// The cell a station is linked to, as its radio knows it.
struct LinkedCell {
  MacAddress bssid{};
  std::string_view ssid;  // the radio's own, for the length of the call
  std::uint32_t channel_word = 0;
  std::uint32_t network_type = kNetworkInfrastructure;
  bool encrypted = false;  // frames go out encrypted
  bool leap = false;       // by a LEAP login rather than static keys
  bool own_cell = false;   // the station started the Peer-to-Peer cell itself
};

// The linked part of the status: connected, the cell's identity and channel, the
// encryption in use, and power save, which only an infrastructure link can use.
void SetLinked(const LinkedCell& cell, std::uint32_t power_mode, DriverStatus* s);

// Traffic counters for a time spent connected, as this driver counts them.
void CountTraffic(std::uint64_t connected_ms, bool encrypted, DriverStatus* s);

// The 272-byte answer to the diagnostic OID.
void WriteDiagBlock(const DriverStatus& s, std::uint8_t* out);
// The cells a list of `bound` entries holds: all when they fit, else the strongest (the
// earlier of equal ones), in the radio's order.
std::vector<ScanEntry> StrongestEntries(std::span<const ScanEntry> entries, std::size_t bound);
// 72 bytes per entry.
void WriteBssEntries(std::span<const ScanEntry> entries, std::uint8_t* out);
// The shared block's status and cell list, up to its radio-enable request word (which
// the program writes and the caller reads first); the read flag is cleared.
void WriteSharedBlock(const DriverStatus& s, std::span<const ScanEntry> entries,
                      std::uint8_t* block);

// Values of "Vovuzod5000_DiagEverything" after InstanceName and Active.
void AppendDiagValues(const DriverStatus& s, std::vector<platform::Variant>* values);
// The "Value" of "Vovuzod5000_BssidList": one embedded object per cell.
platform::Variant BssidListValue(std::span<const ScanEntry> entries);

}  // namespace tovix::card
