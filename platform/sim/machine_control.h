// How the machine tool and a running machine meet in the hive they share (two
// processes): the tool writes what it wants under kMachineKey\Control and bumps a
// generation counter; the running machine reads that counter every kControlPeriod and,
// when it moved, reads the requests and acts on what changed since its last look. On a
// state request it answers under kMachineKey\State.
//
// Requests are states, not commands ("card 0 is out", "this access point is at level
// 20"), so a machine that starts later begins in the state the tool left.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/card/card_driver.h"
#include "platform/registry.h"
#include "platform/sim/installer.h"

namespace tovix::sim {

struct ControlState {
  struct Card {
    std::optional<bool> present;
    std::optional<bool> switch_on;
    friend bool operator==(const Card&, const Card&) = default;
  };
  struct Ap {
    bool removed = false;
    std::optional<int> level;  // faded to
    friend bool operator==(const Ap&, const Ap&) = default;
  };
  std::uint32_t generation = 0;
  std::uint32_t state_request = 0;
  std::map<std::size_t, Card> cards;
  std::map<std::string, Ap> aps;  // by BSSID text "00-0B-6B-00-00-01"
};

// A card number as the control keys and the tool write it: decimal digits within
// size_t; nothing for anything else.
std::optional<std::size_t> ParseCardNumber(std::string_view text);

// The counter alone: what a running machine reads every kControlPeriod.
std::uint32_t ReadControlGeneration(platform::Registry& hive);
// Everything. Missing keys give the empty state.
ControlState ReadControl(platform::Registry& hive);

// --- the tool's side: each writes its request and bumps the counter, in one transaction.
platform::WinError RequestCardPresent(platform::Registry& hive, std::size_t card, bool present);
platform::WinError RequestHardwareSwitch(platform::Registry& hive, std::size_t card, bool on);
platform::WinError RequestApLevel(platform::Registry& hive, const std::string& bssid, int level);
platform::WinError RequestApRemoved(platform::Registry& hive, const std::string& bssid);
platform::WinError RequestApReturn(platform::Registry& hive, const std::string& bssid);
// Asks a running machine for its cards' state; `request` is the number to wait for.
platform::WinError RequestState(platform::Registry& hive, std::uint32_t* request);

// One card as a running machine answers for it.
struct PublishedCard {
  bool present = false;
  bool enabled = false;
  card::CardState state;
  AdapterAddress address;  // the TCP/IP configuration its adapter runs with
};
// --- the running machine's answer, and reading it.
platform::WinError PublishState(platform::Registry& hive, std::uint32_t request,
                                const std::vector<PublishedCard>& cards);
// True when the answer to `request` is there.
bool ReadPublishedState(platform::Registry& hive, std::uint32_t request,
                        std::vector<PublishedCard>* cards);

}  // namespace tovix::sim
