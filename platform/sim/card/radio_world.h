// The radio world around the simulated machine: the cells (BSSs) a card can hear, with
// their signal, its drift, and what each demands of a station that wants to join.
// The machine's timeline and tool change it (fade, remove, restore); the cards read it
// whenever they bring their own state up to date. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/card/card_types.h"
#include "platform/card/driver_contract.h"
#include "platform/clock.h"

namespace tovix::sim {

// The card's words, which the world's cells are described in.
using card::ChannelMhz;
using card::ChannelNumber;
using card::Is5GHz;
using card::kChannel11g;
using card::kChannelTurbo;
using card::KeyBytes;
using card::kNetworkInfrastructure;
using card::kNetworkPeerToPeer;
using card::MacAddress;
using card::MacText;
using card::ParseMac;

// Signal levels (the RSSI scale the card reports, 0 to 100): a cell is heard above 0,
// joined at kJoinLevel or more, and the link is lost below kLossLevel.
inline constexpr int kJoinLevel = 10;
inline constexpr int kLossLevel = 5;

struct BssDescription {
  std::string ssid;  // bytes, at most 32
  MacAddress bssid{};
  std::uint32_t channel_word = 0;
  std::uint32_t network_type = kNetworkInfrastructure;
  // As scans report it: 0 none, 1 or 2 encryption on, 3 automatic (open stations
  // and stations with the right key both join).
  std::uint32_t privacy = 0;
  bool hidden = false;  // the name is not broadcast: scans show it empty
  // WEP keys a station must send with, by slot (empty: slot unused); [4] is the
  // station's unique key.
  std::array<KeyBytes, 5> wep_keys;
  bool leap = false;  // a LEAP login is demanded instead of static keys
  std::string leap_user;
  std::string leap_password;
  // Today's security (card::kSuite* bits the cell offers; 0: the original's, above).
  std::uint32_t suites = 0;
  std::string passphrase;       // Personal
  std::int32_t eap_method = 0;  // Enterprise: card::kEapPeap or kEapTtls
  std::string eap_identity;
  std::string eap_password;
  std::string server_domain;  // the name in the authentication server's certificate
  int signal = 40;            // level as described
  int drift = 0;              // the reported level wanders within +-drift
  int uplink_loss = 0;        // how much weaker the cell hears the card than the card hears it
  std::string ap_ip;
};

// What a card's timing rules are; part of the radio section of a machine description.
struct RadioTiming {
  platform::Millis scan_delay{1500};        // from a scan's start to its results
  platform::Millis association_delay{500};  // from choosing a cell to the link
  platform::Millis rescan_interval{5000};   // between searches while without a link
};

class RadioWorld {
 public:
  // A cell as heard now.
  struct Cell {
    std::size_t index;  // position in the description
    const BssDescription* description;
    int level;  // current base level, drift not applied
  };

  RadioWorld(std::vector<BssDescription> cells, RadioTiming timing, std::uint64_t seed,
             platform::Clock& clock);

  // Reads the "radio" section of a machine description (null: an empty world). On an
  // error returns null and sets `error` to the field and the fault, e.g.
  // "radio.bss[2].channel: ...".
  static std::unique_ptr<RadioWorld> FromJson(const nlohmann::json& radio, platform::Clock& clock,
                                              std::string* error);

  // "fade" to a level (0 = out of range). Unknown BSSIDs are ignored; Has() tells.
  void SetSignal(const std::string& bssid, int level);
  // The cell disappears / comes back with its described signal.
  void Remove(const std::string& bssid);
  void Restore(const std::string& bssid);
  bool Has(const std::string& bssid) const;

  // Cells heard now (level above 0), in description order.
  std::vector<Cell> Audible() const;
  // The cell with this BSSID when it is heard now.
  std::optional<Cell> Find(const MacAddress& bssid) const;
  // The level a card reports for the cell at time t: the base level with its drift
  // (a seeded sequence that changes once a second), never below 0. `stream` gives
  // independent sequences for different readings of one cell.
  int ReportedLevel(const Cell& cell, platform::Millis t, std::uint32_t stream = 0) const;

  const std::vector<BssDescription>& cells() const { return cells_; }
  const RadioTiming& timing() const { return timing_; }
  platform::Clock& clock() const { return clock_; }

 private:
  int IndexOf(const std::string& bssid) const;

  const std::vector<BssDescription> cells_;
  const RadioTiming timing_;
  const std::uint64_t seed_;
  platform::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<int> levels_;    // base level per cell, guarded by mutex_
  std::vector<bool> removed_;  // guarded by mutex_
};

}  // namespace tovix::sim
