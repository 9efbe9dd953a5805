/*
 * Presents one NetworkManager Wi-Fi device as the radio of a card. Questions are answered from the
 * snapshot that bridge_.State() returns, translated into the card's channel words, suites and
 * RSSI; requests go back out through the bridge. Start, Stop and Configure decide when settings
 * are applied, and all applying runs through Apply, which builds a connection and activates it.
 * running_ gates scans, status and the cell list, while the interface name is read through Iface()
 * because Bind may change it from another thread.
 */
#include "platform/host/nm_radio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/card/card_driver.h"

namespace tovix::host {

namespace {

// 802.11b's fastest rate, kbit/s.
constexpr std::uint32_t k11bMaxKbps = 11000;

// Reads a decimal counter from a small text file. A file that can't be opened or read, or that
// doesn't start with a number, counts as 0, so a missing counter looks like one that never moved.
std::uint64_t ReadNumber(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  std::uint64_t v = 0;
  // from_chars gets the end pointer, so the buffer needs no terminator, and it stops by itself at
  // the trailing newline.
  if (n > 0) std::from_chars(text, text + n, v);
  return v;
}

// An access point as the driver reports a cell.
struct Cell {
  card::MacAddress bssid{};
  std::string ssid;
  std::uint32_t channel_word = 0;
  std::uint32_t network_type = card::kNetworkInfrastructure;
  std::uint32_t privacy = 0;
};

Cell Describe(const NmAccessPoint& ap) {
  Cell d;
  d.ssid.assign(ap.ssid.begin(), ap.ssid.end());
  // 32 bytes is the longest SSID 802.11 allows.
  if (d.ssid.size() > 32) d.ssid.resize(32);
  card::ParseMac(ap.hw_address, &d.bssid);
  d.channel_word = ChannelWordOf(ap);
  d.network_type =
      ap.mode == kNmModeAdhoc ? card::kNetworkPeerToPeer : card::kNetworkInfrastructure;
  // The host's card tells the suites apart, as a card of today does.
  d.privacy = card::kPrivacySuites | SuitesOf(ap);
  return d;
}

}  // namespace

std::uint32_t SuitesOf(const NmAccessPoint& ap) {
  // The WPA and RSN flags are merged, so a PSK offered in either one gives the same WPA2 Personal
  // bit.
  const std::uint32_t sec = ap.wpa_flags | ap.rsn_flags;
  std::uint32_t suites = 0;
  if (sec & kNmApSecKeyMgmtPsk) suites |= card::kSuiteWpa2Personal;
  if (sec & kNmApSecKeyMgmtSae) suites |= card::kSuiteWpa3Personal;
  if (sec & kNmApSecKeyMgmt8021x) suites |= card::kSuiteWpa2Enterprise;
  if (sec & kNmApSecKeyMgmtEapSuiteB192) suites |= card::kSuiteWpa3Enterprise;
  if (sec & kNmApSecKeyMgmtOwe) suites |= card::kSuiteOwe;
  if (suites != 0) return suites;
  // Looked at only when no key management was found above, so a cell that offers OWE itself is
  // reported as OWE and not as open.
  if (sec & kNmApSecKeyMgmtOweTm) return card::kSuiteOpen;  // the open half of an OWE pair
  // Privacy without any key management is how a WEP cell shows.
  return (ap.flags & kNmApFlagPrivacy) ? card::kSuiteWep : card::kSuiteOpen;
}

card::Abilities AbilitiesOf(const NmState& state, const NmDevice& device) {
  const std::uint32_t caps = device.wireless_capabilities;
  card::Abilities a;
  a.suites = card::kSuiteOpen;
  if (caps & (kNmWifiCapCipherWep40 | kNmWifiCapCipherWep104))
    a.suites |= card::kSuiteWep | card::kSuiteLeap;
  // RSN with CCMP: the supplicant does WPA2 and, on every NetworkManager of today, SAE, OWE
  // and the enterprise suites too (the device reports no flag of its own for them).
  if ((caps & kNmWifiCapRsn) && (caps & kNmWifiCapCipherCcmp)) {
    a.suites |= card::kSuiteWpa2Personal | card::kSuiteWpa3Personal | card::kSuiteWpa2Enterprise |
                card::kSuiteWpa3Enterprise | card::kSuiteOwe;
  }
  if (caps & kNmWifiCapFreqValid) {
    if (caps & kNmWifiCapFreq2Ghz) a.bands |= card::kBand24GHz;
    if (caps & kNmWifiCapFreq5Ghz) a.bands |= card::kBand5GHz;
  } else {
    // The driver doesn't say which bands it has, so both common ones are assumed.
    a.bands = card::kBand24GHz | card::kBand5GHz;
  }
  a.max_rate_kbps = device.bitrate;
  // The capabilities read above settle only 2.4 and 5 GHz, so 6 GHz is concluded from a cell the
  // device sees: one at 5955 MHz adds the band, one at 5825 doesn't. The same pass raises the
  // maximum rate: a device bitrate of 130000 and a cell of 540000 give 540000.
  for (const std::string& path : device.access_points) {
    const auto ap = state.access_points.find(path);
    if (ap == state.access_points.end()) continue;
    if (ap->second.frequency > 5925 && ap->second.frequency < 7200) a.bands |= card::kBand6GHz;
    a.max_rate_kbps = std::max(a.max_rate_kbps, ap->second.max_bitrate);
  }
  return a;
}

int RssiOfStrength(std::uint8_t strength) {
  // Adding 50 before the division rounds to the nearest: 50 gives 3050 / 100 = 30, 78 gives 4730 /
  // 100 = 47. Strengths above 100 are capped, so the result stays within 0..60.
  return (std::min<int>(strength, 100) * 60 + 50) / 100;
}

std::uint32_t ChannelWordOf(const NmAccessPoint& ap) {
  std::uint32_t word = ap.frequency & 0xFFFF;
  // 2437 MHz at 54000 kbit/s gets the flag, at 11000 it doesn't. An unknown frequency stays 0
  // without a flag, so the word can still be tested for zero.
  if (word != 0 && !card::Is5GHz(word) && ap.max_bitrate > k11bMaxKbps) word |= card::kChannel11g;
  return word;
}

// cells_ starts as an empty list, not null, so Cells() has a list to return from the first call.
NmRadio::NmRadio(NmBridge& bridge, std::string iface, std::function<ApplyContext()> context,
                 std::string statistics)
    : bridge_(bridge),
      iface_(std::move(iface)),
      context_(std::move(context)),
      statistics_(std::move(statistics)),
      cells_(std::make_shared<const std::vector<card::ScanEntry>>()) {}

void NmRadio::Start(const card::CardConfig& config, bool) {
  // Must be worked out before the flags below are overwritten. The first start and the one after a
  // lost device give false and leave the link as it is; only a start after a plain stop applies
  // the settings.
  const bool restarted = started_before_ && !vanished_;
  started_before_ = true;
  vanished_ = false;
  running_ = true;
  config_ = config;
  // The cell list also depends on running_, which the cached state doesn't cover. Without this an
  // unchanged state would keep serving the empty list built while stopped.
  cells_from_.reset();
  if (restarted) Apply(config);
}

void NmRadio::Stop() {
  running_ = false;
  cells_from_.reset();
  // Tells a stop caused by a lost device from a stop by the program; the next Start adopts the
  // link in the first case and applies the settings in the second.
  vanished_ = bridge_.State()->Device(Iface()) == nullptr;
}

void NmRadio::Configure(const card::CardConfig& config) {
  config_ = config;
  Apply(config);
}

// Asks for the context anew on each call, so a changed profile name or address takes effect with
// the next apply. Two kinds of settings end here without an activation, and the link then stays as
// it was.
void NmRadio::Apply(const card::CardConfig& config) {
  const ApplyContext context = context_();
  ProfileApply apply;
  apply.profile_name = context.profile_name;
  // Read once, so the failure report and the activation name the same interface even if Bind runs
  // in between.
  const std::string iface = Iface();
  apply.iface = iface;
  apply.config = config;
  apply.address = context.address;
  apply.code_page = context.code_page;
  // A connection without an SSID joins nothing NetworkManager accepts: the program says so.
  if (config.ssid.empty()) {
    bridge_.ReportFailure({NmFailure::Kind::kNoSsid,
                           iface,
                           ConnectionName(context.profile_name, context.code_page),
                           {}});
    return;
  }
  // A login is never handed to a server nobody checks (a profile stored some other way
  // than through the editor may lack the check): the card does not connect.
  if (!ChecksServer(config)) {
    std::fprintf(stderr,
                 "tovix: %s: an Enterprise profile without a server check is not "
                 "connected\n",
                 iface.c_str());
    return;
  }
  bridge_.Activate(iface, BuildConnection(apply));
}

// Returns a copy, since a reference would outlive the lock and could be changed by Bind.
std::string NmRadio::Iface() const {
  std::lock_guard lock(iface_mutex_);
  return iface_;
}

void NmRadio::Bind(std::string iface) {
  std::lock_guard lock(iface_mutex_);
  iface_ = std::move(iface);
}

// This is NetworkManager's switch for all Wi-Fi of the computer, not for this device alone.
// Nothing is stored here: Facts() and Status() read the value back from the bridge's state.
void NmRadio::SetRadio(bool on) {
  bridge_.SetWirelessEnabled(on);
}

void NmRadio::SetHardwareSwitch(bool) {
  // The computer's switch is its own: NetworkManager reports it.
}

void NmRadio::Scan() {
  if (running_) bridge_.RequestScan(Iface());
}

void NmRadio::ReadCounters(card::DriverStatus* s) const {
  const std::string folder = statistics_ + "/" + Iface() + "/statistics/";
  s->xmit_ok = ReadNumber(folder + "tx_packets");
  s->rcv_ok = ReadNumber(folder + "rx_packets");
  s->xmit_requests_denied = static_cast<std::uint32_t>(ReadNumber(folder + "tx_dropped"));
  // The kernel counts sent and dropped packets apart, so requests are their sum: 100 sent and 3
  // dropped make 103.
  s->xmit_requests = s->xmit_ok + s->xmit_requests_denied;
  s->rcv_multicast = static_cast<std::uint32_t>(ReadNumber(folder + "multicast"));
  s->rcv_hw_fcs_errors = static_cast<std::uint32_t>(ReadNumber(folder + "rx_crc_errors"));
  s->rcv_fifo_overruns = static_cast<std::uint32_t>(ReadNumber(folder + "rx_fifo_errors"));
  s->xmit_fifo_underruns = static_cast<std::uint32_t>(ReadNumber(folder + "tx_fifo_errors"));
}

// Answers in stages: a stopped radio or an unknown device gives the default status, a device
// without a link gets counters and a station state, and only a linked one gets cell, signal and
// rates. The snapshot is held to the end because device and ap point into it.
card::DriverStatus NmRadio::Status() {
  card::DriverStatus s;
  const std::shared_ptr<const NmState> state = bridge_.State();
  const NmDevice* device = state->Device(Iface());
  if (!running_ || device == nullptr) return s;
  const bool radio = state->wireless_enabled && state->wireless_hardware_enabled;
  s.radio_state = radio ? 1 : 0;
  s.network_type = card::NetworkTypeOf(config_.bss_type);
  ReadCounters(&s);
  const NmAccessPoint* ap = radio ? state->LinkAccessPoint(*device) : nullptr;
  if (ap == nullptr) {
    // The states from Prepare up to, but not including, Activated are the steps of a connection
    // being made.
    const bool joining =
        device->state >= kNmDeviceStatePrepare && device->state < kNmDeviceStateActivated;
    s.station_state = !radio    ? card::kStationRadioOff
                      : joining ? card::kStationJoining
                                : card::kStationSearching;
    return s;
  }
  const Cell cell = Describe(*ap);
  // The computer does not say how it logs in: the settings tell.
  card::SetLinked(
      {cell.bssid, cell.ssid, cell.channel_word, cell.network_type,
       card::CellSuites(cell.privacy) != card::kSuiteOpen, config_.security && config_.leap, false},
      config_.power_mode, &s);
  s.rcv_rssi = s.ack_rssi = RssiOfStrength(ap->strength);
  // From kbit/s to whole Mbit/s, rounded down: 866700 becomes 866.
  s.xmit_rate = s.rcv_rate = device->bitrate / 1000;
  return s;
}

std::shared_ptr<const std::vector<card::ScanEntry>> NmRadio::Cells() {
  std::shared_ptr<const NmState> state = bridge_.State();
  // Comparing pointers is enough: cells_from_ keeps the old state alive, so a new state can't turn
  // up at the same address.
  if (state == cells_from_) return cells_;
  cells_from_ = state;
  // A fresh list is built instead of changing the old one, which earlier callers may still hold.
  auto cells = std::make_shared<std::vector<card::ScanEntry>>();
  const NmDevice* device = state->Device(Iface());
  if (running_ && device != nullptr && state->wireless_enabled &&
      state->wireless_hardware_enabled) {
    for (const std::string& path : device->access_points) {
      const auto ap = state->access_points.find(path);
      // The device lists an access point before its properties have been read; it is left out
      // until a later state has them.
      if (ap == state->access_points.end()) continue;
      Cell cell = Describe(ap->second);
      cells->push_back(card::MakeScanEntry(cell.bssid, std::move(cell.ssid), cell.channel_word,
                                           RssiOfStrength(ap->second.strength), cell.network_type,
                                           cell.privacy));
    }
  }
  cells_ = std::move(cells);
  return cells_;
}

card::Abilities NmRadio::Abilities() {
  const std::shared_ptr<const NmState> state = bridge_.State();
  const NmDevice* device = state->Device(Iface());
  return device == nullptr ? card::kOriginalAbilities : AbilitiesOf(*state, *device);
}

card::RadioFacts NmRadio::Facts() {
  const std::shared_ptr<const NmState> state = bridge_.State();
  return {state->wireless_enabled, state->wireless_hardware_enabled, false};
}

}  // namespace tovix::host
