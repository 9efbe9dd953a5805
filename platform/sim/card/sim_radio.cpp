/*
 * Plays a card's radio as a small event queue with three possible deadlines: the end of a scan,
 * the end of a join and the next search. Calls that depend on time first run State::Advance, which
 * works through the due deadlines, and then change or read the state. A finished scan picks a cell
 * and sets a join, a finished join makes the link, and a scan that finds nothing sets a later
 * search. CheckLink drops the link when its cell fades and scans again, while the time spent
 * linked feeds the traffic counters in Status.
 */
#include "platform/sim/card/sim_radio.h"

#include <algorithm>
#include <optional>

#include "platform/card/card_driver.h"

namespace tovix::sim {

using platform::Millis;

namespace {

// Band bits of the configuration: 1 802.11a, 2 turbo, 4 802.11b, 8 802.11g allowed.
bool BandAllowed(std::uint32_t net_band, std::uint32_t word, bool dual_band) {
  // Turbo alone does not count as a band: 2 becomes 7, so 5 GHz cells must then carry the turbo
  // flag, while 0 becomes 5 and takes only 5 GHz cells without it.
  if ((net_band & (1 | 4 | 8)) == 0) net_band |= 1 | 4;  // no band chosen: a and b
  if (card::Is5GHz(word))
    return (net_band & 1) && ((word & card::kChannelTurbo) != 0) == ((net_band & 2) != 0);
  return dual_band && (net_band & (4 | 8));
}

// The rate a link runs at for a signal level, in Mbps.
std::uint32_t RateFor(int level, std::uint32_t word, std::uint32_t net_band) {
  struct Step {
    int level;
    std::uint32_t rate;
  };
  // Thresholds fall from the first entry to the last, and the first one reached wins, so the order
  // matters. Level 22 on a 5 GHz channel passes over 35, 30 and 25 and stops at 20, giving 24
  // Mbps, or 48 with turbo; in the table below it gives 11.
  static constexpr Step kOfdm[] = {{35, 54}, {30, 48}, {25, 36}, {20, 24},
                                   {15, 18}, {10, 12}, {6, 9},   {0, 6}};
  static constexpr Step kCck[] = {{20, 11}, {12, 5}, {8, 2}, {0, 1}};
  // An 802.11g cell gets the faster table only when the settings allow 802.11g; otherwise the link
  // runs at the 802.11b rates.
  const bool ofdm = card::Is5GHz(word) || ((word & card::kChannel11g) && (net_band & 8));
  const std::span<const Step> steps =
      ofdm ? std::span<const Step>(kOfdm) : std::span<const Step>(kCck);
  std::uint32_t rate = steps.back().rate;
  for (const Step& s : steps) {
    if (level >= s.level) {
      rate = s.rate;
      break;
    }
  }
  return (word & card::kChannelTurbo) ? rate * 2 : rate;
}

// A copy of the cell's facts taken when the join finished, with `since` as the start of the linked
// time.
struct Link {
  bool own_cell = false;
  card::MacAddress bssid{};
  std::string ssid;
  std::uint32_t channel_word = 0;
  std::uint32_t network_type = 0;
  std::uint32_t privacy = 0;
  bool leap = false;
  Millis since{0};
};

using CellList = std::shared_ptr<const std::vector<card::ScanEntry>>;

}  // namespace

struct SimRadio::State {
  State(const card::CardDescription& desc, platform::Clock& c, RadioWorld& w)
      : clock(c), world(w), dual_band(card::IsDualBand(desc)), abilities(desc.abilities) {
    hardware_switch = desc.hardware_switch_on;
  }

  platform::Clock& clock;
  RadioWorld& world;
  const bool dual_band;
  const card::Abilities abilities;

  // Simulated time reached so far. While Advance handles an event this is the event's own time, so
  // follow-up deadlines do not depend on when the caller happened to ask.
  Millis now{0};
  bool running = false;
  bool radio_on = true;
  bool hardware_switch = true;
  card::CardConfig config;
  // Each deadline is empty when nothing of its kind is pending.
  std::optional<Millis> scan_done_at;
  std::optional<Millis> join_at;
  std::optional<Millis> search_at;  // next search while without a link
  bool join_own_cell = false;
  card::MacAddress join_target{};
  // Replaced as a whole and not edited in place, so a list handed out by Cells() stays as it was.
  CellList scan_results = std::make_shared<const std::vector<card::ScanEntry>>();
  std::optional<Link> link;
  Millis connected_before{0};  // time linked before the current link, since the start

  bool RadioActive() const { return running && radio_on && hardware_switch; }

  // Events due up to `t` happen in time order.
  void Advance(Millis t) {
    // A clock reading older than the last one must not turn time back, or linked time could
    // shrink.
    t = std::max(t, now);
    while (running) {
      std::optional<Millis> next;
      int which = -1;
      const std::optional<Millis>* events[] = {&scan_done_at, &join_at, &search_at};
      for (int i = 0; i < 3; ++i) {
        // The strict comparison settles ties by array order: scan end, then join, then search.
        if (*events[i] && (!next || **events[i] < *next)) {
          next = *events[i];
          which = i;
        }
      }
      if (!next || *next > t) break;
      // With the default delays, a Start at 0 followed by a call at 3000 ends the scan at 1500 and
      // the join at 2000, so 1000 ms already count as linked.
      now = *next;
      // If the link turns out lost just as a scan ends, the StartScan in here does nothing because
      // scan_done_at is still set, and FinishScan then picks a new cell from that same scan.
      CheckLink();
      switch (which) {
        case 0:
          // A deadline is cleared before its handler runs; left set, it would come due again on
          // the next turn of the loop.
          scan_done_at.reset();
          FinishScan();
          break;
        case 1:
          join_at.reset();
          FinishJoin();
          break;
        default:
          search_at.reset();
          StartScan();
          break;
      }
    }
    now = t;
    // Catches a cell that faded when no deadline was due.
    CheckLink();
  }
  void AdvanceToNow() { Advance(clock.Now()); }

  void StartScan() {
    // A request during a scan neither restarts nor delays it.
    if (!RadioActive() || scan_done_at) return;
    // This scan takes the place of the planned search; FinishScan plans another if it finds
    // nothing to join.
    search_at.reset();
    scan_done_at = now + world.timing().scan_delay;
  }

  void FinishScan() {
    const std::vector<RadioWorld::Cell> cells = world.Audible();
    auto results = std::make_shared<std::vector<card::ScanEntry>>();
    for (const auto& cell : cells) {
      const BssDescription& d = *cell.description;
      // Only the hardware limits the list. The configured bands are applied in Matches, so the
      // list can show cells that the settings rule out.
      if (!dual_band && !card::Is5GHz(d.channel_word)) continue;
      // A card of today reports each cell's suites; the original card only on or off.
      const std::uint32_t privacy =
          TellsSuitesApart() ? card::kPrivacySuites | OfferedSuites(d) : d.privacy;
      results->push_back(card::MakeScanEntry(d.bssid, d.hidden ? std::string() : d.ssid,
                                             d.channel_word, world.ReportedLevel(cell, now),
                                             d.network_type, privacy));
    }
    scan_results = std::move(results);
    // A scan made while linked or joining just refreshes the list; it does not move the card to a
    // stronger cell.
    if (link || join_at) return;
    const RadioWorld::Cell* best = nullptr;
    for (const auto& cell : cells) {
      // Compares base levels without drift, and on a tie keeps the cell described first: of 30, 45
      // and 45 the second is taken.
      if (Matches(*cell.description, cell.level) && (!best || cell.level > best->level)) {
        best = &cell;
      }
    }
    if (best) {
      join_own_cell = false;
      join_target = best->description->bssid;
      join_at = now + world.timing().association_delay;
    } else if (config.bss_type == card::kBssPeerToPeer && !config.ssid.empty()) {
      join_own_cell = true;  // nobody to join: start a Peer-to-Peer cell of our own
      join_at = now + world.timing().association_delay;
    } else {
      search_at = now + world.timing().rescan_interval;
    }
  }

  void FinishJoin() {
    if (join_own_cell) {
      Link l;
      l.own_cell = true;
      l.bssid = config.station;  // an own cell is named after the card
      // Clears the two lowest bits and sets the local one, which also keeps the address from being
      // a group address: 0x0D becomes 0x0E.
      l.bssid[0] = static_cast<std::uint8_t>((l.bssid[0] & 0xFC) | 0x02);  // locally administered
      l.ssid = config.ssid;
      // A configured channel wins. Without one, a dual-band card with adhoc_band 0 uses 2412 MHz,
      // and other cases use 5180 MHz.
      l.channel_word = config.channel_mhz                      ? config.channel_mhz
                       : (config.adhoc_band == 0 && dual_band) ? 2412u
                                                               : 5180u;
      l.network_type = card::kNetworkPeerToPeer;
      l.privacy = config.security ? 1 : 0;
      l.since = now;
      link = l;
      return;
    }
    // The target is judged again by the full joining rules, so a fade to level 9 during the delay
    // ends the attempt.
    const auto cell = world.Find(join_target);
    if (!cell || !Matches(*cell->description, cell->level)) {
      StartScan();  // it went while we were joining
      return;
    }
    const BssDescription& d = *cell->description;
    link = Link{false, d.bssid, d.ssid, d.channel_word, d.network_type, d.privacy, d.leap, now};
  }

  void CheckLink() {
    if (!link) return;
    if (!RadioActive()) {
      DropLink();
      return;
    }
    // An own cell is not part of the world, so there is no signal that could fade.
    if (link->own_cell) return;
    const auto cell = world.Find(link->bssid);
    // The loss level lies below the join level, so a link at 5 to 9 holds although it could not be
    // made anew. This keeps a cell near the limit from being joined and lost in turn.
    if (!cell || cell->level < kLossLevel) {
      DropLink();
      StartScan();
    }
  }

  void DropLink() {
    if (!link) return;
    // Banks the linked time so that the counters do not fall back when the link ends. `now` must
    // be up to date, which is why callers advance first.
    connected_before += now - link->since;
    link.reset();
  }

  // Runs a change of running, radio or switch and lets the radio follow it.
  template <typename Change>
  void ChangeRadio(Change change) {
    // Only a change in the combined state counts: turning the radio on while the hardware switch
    // is off starts nothing.
    const bool was_active = RadioActive();
    change();
    const bool active = RadioActive();
    if (was_active && !active) {
      DropLink();
      scan_done_at.reset();
      join_at.reset();
      search_at.reset();
      scan_results = std::make_shared<const std::vector<card::ScanEntry>>();
    } else if (!was_active && active) {
      StartScan();
    }
  }

  bool Matches(const BssDescription& d, int level) const {
    if (level < kJoinLevel || !BandAllowed(config.net_band, d.channel_word, dual_band))
      return false;
    if (config.bss_type == card::kBssInfrastructure &&
        d.network_type != card::kNetworkInfrastructure)
      return false;
    if (config.bss_type == card::kBssPeerToPeer && d.network_type != card::kNetworkPeerToPeer)
      return false;
    // An empty name in the settings accepts any cell that broadcasts its name; a hidden cell must
    // be named exactly.
    if (config.ssid.empty() ? d.hidden : config.ssid != d.ssid) return false;
    // The configured channel limits the choice only for Peer-to-Peer; an infrastructure cell may
    // be on any allowed channel.
    if (config.bss_type == card::kBssPeerToPeer && config.channel_mhz != 0 &&
        card::ChannelMhz(d.channel_word) != config.channel_mhz) {
      return false;
    }
    return SecurityMatches(d);
  }

  // A card of today reports each cell's suites; the original card only on or off.
  bool TellsSuitesApart() const {
    return (abilities.suites & ~card::kOriginalAbilities.suites) != 0;
  }

  // Puts cells described the older way into suite bits for the scan list. Privacy 3 yields both
  // WEP and open, since it admits either kind of station.
  static std::uint32_t OfferedSuites(const BssDescription& d) {
    if (d.suites != 0) return d.suites;
    if (d.leap || d.privacy == 1 || d.privacy == 2) return card::kSuiteWep;
    return d.privacy == 3 ? card::kSuiteWep | card::kSuiteOpen : card::kSuiteOpen;
  }

  // Today's security: the card and the cell share a suite the profile asks for, and the
  // passphrase or the login (and the server's name, when the profile checks it by name)
  // are the cell's.
  bool TodaysSecurityMatches(const BssDescription& d) const {
    std::uint32_t wanted = card::SuitesOf(config.suite) & abilities.suites;
    // As NetworkManager has it: WPA2/WPA3 is WPA2 that takes WPA3 where the cell offers
    // both; a cell of WPA3 alone wants the WPA3 profile.
    if (config.suite == card::kProfileWpa2Wpa3Personal) wanted &= card::kSuiteWpa2Personal;
    if ((wanted & d.suites) == 0) return false;
    if (card::IsPersonal(config.suite)) return config.passphrase == d.passphrase;
    if (card::IsEnterprise(config.suite)) {
      if (config.eap_method != d.eap_method || config.eap_identity != d.eap_identity ||
          config.eap_password != d.eap_password)
        return false;
      // The server is checked: by the user's own authority, or the system's and its name.
      const std::string& want = config.eap_domain;
      const std::string& have = d.server_domain;
      if (want.empty()) return !config.eap_ca_cert.empty();
      // The wanted name must be the whole name or a suffix starting at a dot: "b.c" accepts "b.c"
      // and "a.b.c" but not "ab.c". The size test comes first because the subtractions are
      // unsigned.
      return have.size() >= want.size() &&
             have.compare(have.size() - want.size(), want.size(), want) == 0 &&
             (have.size() == want.size() || have[have.size() - want.size() - 1] == '.');
    }
    return true;  // Enhanced Open: no secret
  }

  bool SecurityMatches(const BssDescription& d) const {
    // Suites and the older settings do not mix: if just one side uses suites, there is no match.
    if (config.suite != 0 || d.suites != 0)
      return config.suite != 0 && d.suites != 0 && TodaysSecurityMatches(d);
    const bool leap = config.security && config.leap;
    if (d.leap) {
      return leap && config.leap_user == d.leap_user && config.leap_password == d.leap_password;
    }
    if (leap) return false;
    if (d.privacy == 0) return !config.security;
    if (!config.security) return d.privacy == 3;  // "automatic" takes open stations too
    // The key must be equal in the same slot on both sides, and an unused slot matches nothing.
    // The range check keeps the index inside the five slots.
    const std::uint32_t k = config.default_key;
    return k <= 4 && !config.keys[k].empty() && config.keys[k] == d.wep_keys[k];
  }

  card::DriverStatus Status() const {
    card::DriverStatus s;
    s.radio_state = RadioActive() ? 1 : 0;
    s.network_type = card::NetworkTypeOf(config.bss_type);
    s.station_state = !RadioActive() ? card::kStationRadioOff
                      : join_at      ? card::kStationJoining
                                     : card::kStationSearching;
    // Earlier links plus the current one up to `now`, in milliseconds; the traffic counters are
    // derived from this.
    const Millis connected = connected_before + (link ? now - link->since : Millis(0));
    const bool encrypted = link && link->privacy != 0 && (config.security || config.suite != 0);
    card::CountTraffic(static_cast<std::uint64_t>(connected.count()), encrypted, &s);
    if (!link) return s;

    card::SetLinked({link->bssid, link->ssid, link->channel_word, link->network_type, encrypted,
                     link->leap, link->own_cell},
                    config.power_mode, &s);
    if (!link->own_cell) {
      if (const auto cell = world.Find(link->bssid)) {
        // Streams 0 and 1 let the two directions drift independently. A reported 30 on both with
        // an uplink loss of 12 gives 30 and 18, which on 5 GHz without turbo means 48 Mbps in and
        // 18 Mbps out.
        s.rcv_rssi = world.ReportedLevel(*cell, now, 0);
        s.ack_rssi =
            std::max(0, world.ReportedLevel(*cell, now, 1) - cell->description->uplink_loss);
      }
    }
    s.rcv_rate = RateFor(s.rcv_rssi, link->channel_word, config.net_band);
    s.xmit_rate = RateFor(s.ack_rssi, link->channel_word, config.net_band);
    return s;
  }
};

SimRadio::SimRadio(const card::CardDescription& desc, platform::Clock& clock, RadioWorld& world)
    : s_(std::make_unique<State>(desc, clock, world)) {}

SimRadio::~SimRadio() = default;

void SimRadio::Start(const card::CardConfig& config, bool radio_on) {
  State& s = *s_;
  s.AdvanceToNow();
  s.DropLink();
  s.scan_done_at.reset();
  s.join_at.reset();
  s.search_at.reset();
  s.scan_results = std::make_shared<const std::vector<card::ScanEntry>>();
  // Must follow DropLink, which adds the old link's time to this sum.
  s.connected_before = Millis(0);
  s.running = true;
  s.radio_on = radio_on;
  s.config = config;
  s.StartScan();
}

void SimRadio::Stop() {
  s_->AdvanceToNow();
  s_->ChangeRadio([&] { s_->running = false; });
}

void SimRadio::Configure(const card::CardConfig& config) {
  State& s = *s_;
  s.AdvanceToNow();
  // A scan already under way is kept and chooses by these new settings when it ends. The linked
  // time and the last scan list are kept as well.
  s.config = config;
  s.DropLink();
  s.join_at.reset();
  s.search_at.reset();
  s.StartScan();
}

void SimRadio::SetRadio(bool on) {
  s_->AdvanceToNow();
  s_->ChangeRadio([&] { s_->radio_on = on; });
}

void SimRadio::SetHardwareSwitch(bool on) {
  s_->AdvanceToNow();
  s_->ChangeRadio([&] { s_->hardware_switch = on; });
}

void SimRadio::Scan() {
  s_->AdvanceToNow();
  s_->StartScan();
}

card::DriverStatus SimRadio::Status() {
  s_->AdvanceToNow();
  return s_->Status();
}

std::shared_ptr<const std::vector<card::ScanEntry>> SimRadio::Cells() {
  s_->AdvanceToNow();
  return s_->scan_results;
}

card::Abilities SimRadio::Abilities() {
  // Fixed at construction, so the clock need not be consulted.
  return s_->abilities;
}

card::RadioFacts SimRadio::Facts() {
  // Needed for the scanning flag, which would otherwise still show a scan whose end has passed.
  s_->AdvanceToNow();
  return {s_->radio_on, s_->hardware_switch, s_->scan_done_at.has_value()};
}

}  // namespace tovix::sim
