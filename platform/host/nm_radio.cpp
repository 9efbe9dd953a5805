#include "platform/host/nm_radio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "platform/card/card_driver.h"

namespace tovix::host {

namespace {

// 802.11b's fastest rate, kbit/s.
constexpr std::uint32_t k11bMaxKbps = 11000;

std::uint64_t ReadNumber(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  std::uint64_t v = 0;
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
  if (d.ssid.size() > 32) d.ssid.resize(32);
  card::ParseMac(ap.hw_address, &d.bssid);
  d.channel_word = ChannelWordOf(ap);
  d.network_type =
      ap.mode == kNmModeAdhoc ? card::kNetworkPeerToPeer : card::kNetworkInfrastructure;
  d.privacy = (ap.flags & kNmApFlagPrivacy) || ap.wpa_flags || ap.rsn_flags ? 1 : 0;
  return d;
}

}  // namespace

int RssiOfStrength(std::uint8_t strength) {
  return (std::min<int>(strength, 100) * 60 + 50) / 100;
}

std::uint32_t ChannelWordOf(const NmAccessPoint& ap) {
  std::uint32_t word = ap.frequency & 0xFFFF;
  if (word != 0 && !card::Is5GHz(word) && ap.max_bitrate > k11bMaxKbps) word |= card::kChannel11g;
  return word;
}

NmRadio::NmRadio(NmBridge& bridge, std::string iface, std::function<ApplyContext()> context,
                 std::string statistics)
    : bridge_(bridge),
      iface_(std::move(iface)),
      context_(std::move(context)),
      statistics_(std::move(statistics)),
      cells_(std::make_shared<const std::vector<card::ScanEntry>>()) {}

void NmRadio::Start(const card::CardConfig& config, bool) {
  const bool restarted = started_before_ && !vanished_;
  started_before_ = true;
  vanished_ = false;
  running_ = true;
  config_ = config;
  cells_from_.reset();
  if (restarted) Apply(config);
}

void NmRadio::Stop() {
  running_ = false;
  cells_from_.reset();
  vanished_ = bridge_.State()->Device(Iface()) == nullptr;
}

void NmRadio::Configure(const card::CardConfig& config) {
  config_ = config;
  Apply(config);
}

void NmRadio::Apply(const card::CardConfig& config) {
  const ApplyContext context = context_();
  ProfileApply apply;
  apply.profile_name = context.profile_name;
  const std::string iface = Iface();
  apply.iface = iface;
  apply.config = config;
  apply.address = context.address;
  apply.code_page = context.code_page;
  // A connection without an SSID joins nothing NetworkManager accepts: the program says so.
  if (config.ssid.empty()) {
    bridge_.ReportFailure({NmFailure::Kind::kNoSsid, iface,
                           ConnectionName(context.profile_name, context.code_page), {}});
    return;
  }
  bridge_.Activate(iface, BuildConnection(apply));
}

std::string NmRadio::Iface() const {
  std::lock_guard lock(iface_mutex_);
  return iface_;
}

void NmRadio::Bind(std::string iface) {
  std::lock_guard lock(iface_mutex_);
  iface_ = std::move(iface);
}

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
  s->xmit_requests = s->xmit_ok + s->xmit_requests_denied;
  s->rcv_multicast = static_cast<std::uint32_t>(ReadNumber(folder + "multicast"));
  s->rcv_hw_fcs_errors = static_cast<std::uint32_t>(ReadNumber(folder + "rx_crc_errors"));
  s->rcv_fifo_overruns = static_cast<std::uint32_t>(ReadNumber(folder + "rx_fifo_errors"));
  s->xmit_fifo_underruns = static_cast<std::uint32_t>(ReadNumber(folder + "tx_fifo_errors"));
}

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
    const bool joining =
        device->state >= kNmDeviceStatePrepare && device->state < kNmDeviceStateActivated;
    s.station_state = !radio    ? card::kStationRadioOff
                      : joining ? card::kStationJoining
                                : card::kStationSearching;
    return s;
  }
  const Cell cell = Describe(*ap);
  // The computer does not say how it logs in: the settings tell.
  card::SetLinked({cell.bssid, cell.ssid, cell.channel_word, cell.network_type, cell.privacy != 0,
                   config_.security && config_.leap, false},
                  config_.power_mode, &s);
  s.rcv_rssi = s.ack_rssi = RssiOfStrength(ap->strength);
  s.xmit_rate = s.rcv_rate = device->bitrate / 1000;
  return s;
}

std::shared_ptr<const std::vector<card::ScanEntry>> NmRadio::Cells() {
  std::shared_ptr<const NmState> state = bridge_.State();
  if (state == cells_from_) return cells_;
  cells_from_ = state;
  auto cells = std::make_shared<std::vector<card::ScanEntry>>();
  const NmDevice* device = state->Device(Iface());
  if (running_ && device != nullptr && state->wireless_enabled &&
      state->wireless_hardware_enabled) {
    for (const std::string& path : device->access_points) {
      const auto ap = state->access_points.find(path);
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

card::RadioFacts NmRadio::Facts() {
  const std::shared_ptr<const NmState> state = bridge_.State();
  return {state->wireless_enabled, state->wireless_hardware_enabled, false};
}

}  // namespace tovix::host
