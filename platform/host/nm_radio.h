// The radio behind a host card's driver front: one NetworkManager Wi-Fi device, read from
// the bridge's cache and driven through the bridge's requests.
//
// The driver's start at the machine's start, and the device's return, take the link as
// NetworkManager has it; a start after the program restarted the adapter (the restart
// after a Connect) and a write of the configuration class (the group walk) apply the
// settings: the profile's connection is made and activated. A stop leaves NetworkManager
// alone: the device keeps whatever link it has while the program does not look.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/card/card_radio.h"
#include "platform/host/nm_bridge.h"

namespace tovix::host {

// What applying needs besides the card's settings, read when it happens.
struct ApplyContext {
  std::string profile_name;     // the store's profile in use
  sim::AdapterAddress address;  // the adapter's TCP/IP settings
  std::uint32_t code_page = 1252;
};

// The RSSI the card reports for NetworkManager's strength (percent): NetworkManager maps
// -100..-40 dBm to 0..100, the card reports about dB above the noise floor, so full
// strength is 60.
int RssiOfStrength(std::uint8_t strength);
// The channel word of an access point: the frequency, with the 802.11g flag for a
// 2.4 GHz cell faster than 802.11b's 11 Mbps.
std::uint32_t ChannelWordOf(const NmAccessPoint& ap);
// The card::kSuite* bits an access point offers, from its flags.
std::uint32_t SuitesOf(const NmAccessPoint& ap);
// What a device can do: its capabilities, and what the access points it sees show.
card::Abilities AbilitiesOf(const NmState& state, const NmDevice& device);

class NmRadio final : public card::CardRadio {
 public:
  // `statistics`: the folder of the interfaces' counters (/sys/class/net).
  NmRadio(NmBridge& bridge, std::string iface, std::function<ApplyContext()> context,
          std::string statistics = "/sys/class/net");

  void Start(const card::CardConfig& config, bool radio_on) override;
  void Stop() override;
  void Configure(const card::CardConfig& config) override;
  void SetRadio(bool on) override;
  void SetHardwareSwitch(bool on) override;
  void Scan() override;
  card::DriverStatus Status() override;
  // A card installed before its device came (a device plugged in while the program runs)
  // takes the device's interface; "" until then, which answers as a device that is gone.
  void Bind(std::string iface);
  std::shared_ptr<const std::vector<card::ScanEntry>> Cells() override;
  card::RadioFacts Facts() override;
  card::Abilities Abilities() override;

 private:
  void Apply(const card::CardConfig& config);
  void ReadCounters(card::DriverStatus* s) const;

  NmBridge& bridge_;
  std::string Iface() const;
  mutable std::mutex iface_mutex_;  // Bind comes from the bridge's thread
  std::string iface_;
  const std::function<ApplyContext()> context_;
  const std::string statistics_;
  bool running_ = false;
  bool started_before_ = false;  // a later start is the program's restart of the adapter
  bool vanished_ = false;        // stopped because NetworkManager lost the device
  card::CardConfig config_;
  // The cells built from the state they were built from: rebuilt only when it changes.
  std::shared_ptr<const NmState> cells_from_;
  std::shared_ptr<const std::vector<card::ScanEntry>> cells_;
};

}  // namespace tovix::host
