/*
 * Passes requests and answers between processes as registry values under two keys, Control and
 * State. The Request functions share one template that opens a transaction, lets a callable change
 * Control and raises Generation, so the change and the new number are committed together. A reader
 * compares Generation to notice a change, then ReadControl turns the tree into a ControlState. For
 * a state query RequestState hands out a number, PublishState rewrites State and stores that
 * number as Answer, and ReadPublishedState accepts the tree while Answer equals the number it was
 * given.
 */
#include "platform/sim/machine_control.h"

#include <charconv>

#include "platform/reg_key.h"
#include "platform/sim/installer.h"

namespace tovix::sim {

using platform::HKey;
using platform::kErrorSuccess;
using platform::kHkeyLocalMachine;
using platform::Registry;
using platform::RegKey;
using platform::WinError;

namespace {

// Built during static initialisation, so code running in another source file's static initialisers
// must not call in here: the strings might not be constructed yet.
const std::string kControl = std::string(kMachineKey) + "\\Control";
const std::string kState = std::string(kMachineKey) + "\\State";

// An empty RegKey stands for any failure, so callers treat a key that cannot be opened like one
// that does not exist.
RegKey Open(Registry& hive, const std::string& path) {
  HKey key = platform::kNoKey;
  if (hive.OpenKey(kHkeyLocalMachine, path, platform::kKeyRead, &key) != kErrorSuccess) return {};
  return RegKey(hive, key);
}

// The error code travels through `result` because an empty RegKey cannot say why it is empty.
RegKey Create(Registry& hive, const std::string& path, WinError* result) {
  HKey key = platform::kNoKey;
  *result = hive.CreateKey(kHkeyLocalMachine, path, platform::kKeyAllAccess, &key);
  if (*result != kErrorSuccess) return {};
  return RegKey(hive, key);
}

// Leaves the default to the caller: most use 0, while ReadControl keeps "not asked" apart from
// "asked for 0" for a card's Present and Switch.
std::optional<std::uint32_t> Dword(Registry& hive, HKey key, std::string_view name) {
  std::uint32_t value = 0;
  if (hive.GetDword(key, name, &value) != kErrorSuccess) return std::nullopt;
  return value;
}

// Runs `write` on the control key and bumps the generation, all in one transaction.
template <typename Write>
WinError Request(Registry& hive, Write write) {
  // Commit is reached only when every step before it succeeded; an early return leaves the scope
  // uncommitted.
  platform::RegistryTransaction transaction(hive);
  if (transaction.begin_result() != kErrorSuccess) return transaction.begin_result();
  WinError result;
  RegKey control = Create(hive, kControl, &result);
  if (!control) return result;
  result = write(control.handle());
  if (result != kErrorSuccess) return result;
  // A missing counter counts as 0, so the first request writes 1. The sum wraps from 4294967295 to
  // 0, so readers should test for a different number, not a larger one.
  const std::uint32_t generation = Dword(hive, control.handle(), "Generation").value_or(0) + 1;
  result = hive.SetDword(control.handle(), "Generation", generation);
  if (result != kErrorSuccess) return result;
  return transaction.Commit();
}

// The subkey may span levels: card 0 arrives as "Cards\0", relative to the open control key.
WinError SetSubkeyDword(Registry& hive, HKey parent, const std::string& subkey,
                        std::string_view name, std::uint32_t value) {
  HKey key = platform::kNoKey;
  WinError result = hive.CreateKey(parent, subkey, platform::kKeyAllAccess, &key);
  if (result != kErrorSuccess) return result;
  RegKey scoped(hive, key);
  return hive.SetDword(key, name, value);
}

}  // namespace

std::optional<std::size_t> ParseCardNumber(std::string_view text) {
  std::size_t number = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [stop, ec] = std::from_chars(text.data(), end, number);
  // Both tests are needed: "12a" converts without error but stops at the "a", and a number too
  // large for size_t reports an error. Leading zeros pass, so "07" gives 7.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return number;
}

// Gives 0 before any request was made; as the first request writes 1, it still shows as a change.
std::uint32_t ReadControlGeneration(Registry& hive) {
  RegKey control = Open(hive, kControl);
  if (!control) return 0;
  return Dword(hive, control.handle(), "Generation").value_or(0);
}

ControlState ReadControl(Registry& hive) {
  ControlState s;
  RegKey control = Open(hive, kControl);
  if (!control) return s;
  // Read before the requests. Should one be committed while the rest is being read, the state
  // carries the older number and the next comparison with the counter still shows a move.
  s.generation = Dword(hive, control.handle(), "Generation").value_or(0);
  s.state_request = Dword(hive, control.handle(), "StateRequest").value_or(0);
  if (RegKey cards = Open(hive, kControl + "\\Cards")) {
    std::string name;
    for (std::uint32_t i = 0; hive.EnumKey(cards.handle(), i, &name) == kErrorSuccess; ++i) {
      // Anyone may write the hive: a key that names no card number is passed over.
      const std::optional<std::size_t> number = ParseCardNumber(name);
      RegKey card = Open(hive, kControl + "\\Cards\\" + name);
      if (!card || !number) continue;
      // Creates the entry even when neither value exists; the unset optionals then mean that
      // nothing was asked about this card.
      ControlState::Card& c = s.cards[*number];
      if (auto v = Dword(hive, card.handle(), "Present")) c.present = *v != 0;
      if (auto v = Dword(hive, card.handle(), "Switch")) c.switch_on = *v != 0;
    }
  }
  if (RegKey radio = Open(hive, kControl + "\\Radio")) {
    std::string name;
    for (std::uint32_t i = 0; hive.EnumKey(radio.handle(), i, &name) == kErrorSuccess; ++i) {
      RegKey ap = Open(hive, kControl + "\\Radio\\" + name);
      if (!ap) continue;
      ControlState::Ap& a = s.aps[name];
      a.removed = Dword(hive, ap.handle(), "Removed").value_or(0) != 0;
      // Levels are stored as their 32-bit pattern: RequestApLevel writes -20 as 4294967276, and
      // the cast turns it back into -20.
      if (auto v = Dword(hive, ap.handle(), "Level")) a.level = static_cast<std::int32_t>(*v);
    }
  }
  return s;
}

// Replaces Present alone, so an earlier Switch request for the same card stays in force.
WinError RequestCardPresent(Registry& hive, std::size_t card, bool present) {
  return Request(hive, [&](HKey control) {
    return SetSubkeyDword(hive, control, "Cards\\" + std::to_string(card), "Present", present);
  });
}

WinError RequestHardwareSwitch(Registry& hive, std::size_t card, bool on) {
  return Request(hive, [&](HKey control) {
    return SetSubkeyDword(hive, control, "Cards\\" + std::to_string(card), "Switch", on);
  });
}

WinError RequestApLevel(Registry& hive, const std::string& bssid, int level) {
  return Request(hive, [&](HKey control) {
    // Drops a Removed value left by RequestApRemoved, which would otherwise still mark the access
    // point as gone. The result is ignored because the key need not exist yet.
    hive.DeleteTree(control, "Radio\\" + bssid);
    return SetSubkeyDword(hive, control, "Radio\\" + bssid, "Level",
                          static_cast<std::uint32_t>(level));
  });
}

WinError RequestApRemoved(Registry& hive, const std::string& bssid) {
  return Request(hive, [&](HKey control) {
    hive.DeleteTree(control, "Radio\\" + bssid);
    return SetSubkeyDword(hive, control, "Radio\\" + bssid, "Removed", 1);
  });
}

// Having no key is what "nothing asked" looks like, so returning an access point means deleting
// its key. A key already missing is success, and the generation still rises.
WinError RequestApReturn(Registry& hive, const std::string& bssid) {
  return Request(hive, [&](HKey control) {
    const WinError result = hive.DeleteTree(control, "Radio\\" + bssid);
    return result == platform::kErrorFileNotFound ? kErrorSuccess : result;
  });
}

// StateRequest counts separately from Generation, and a call raises both. `request` is filled in
// before the commit, so use it only when the result is kErrorSuccess.
WinError RequestState(Registry& hive, std::uint32_t* request) {
  return Request(hive, [&](HKey control) {
    *request = Dword(hive, control, "StateRequest").value_or(0) + 1;
    return hive.SetDword(control, "StateRequest", *request);
  });
}

WinError PublishState(Registry& hive, std::uint32_t request,
                      const std::vector<PublishedCard>& cards) {
  platform::RegistryTransaction transaction(hive);
  if (transaction.begin_result() != kErrorSuccess) return transaction.begin_result();
  WinError result;
  RegKey state = Create(hive, kState, &result);
  if (!state) return result;
  // The reader finds cards by probing 0, 1, 2 until one is missing, so subkey "2" left from a
  // three-card answer would turn up as a third card in a two-card one.
  hive.DeleteTree(state.handle(), "");
  for (std::size_t i = 0; i < cards.size(); ++i) {
    HKey key = platform::kNoKey;
    result = hive.CreateKey(state.handle(), std::to_string(i), platform::kKeyAllAccess, &key);
    if (result != kErrorSuccess) return result;
    RegKey card(hive, key);
    const PublishedCard& c = cards[i];
    const card::CardState& s = c.state;
    // Brace initialisation refuses narrowing, hence the explicit cast of the signed Rssi: -60 is
    // stored as 4294967236 and cast back on reading.
    for (auto [name, value] : {std::pair<const char*, std::uint32_t>{"Present", c.present},
                               {"Enabled", c.enabled},
                               {"Running", s.running},
                               {"RadioOn", s.radio_on},
                               {"Switch", s.hardware_switch_on},
                               {"Associated", s.associated},
                               {"Scanning", s.scanning},
                               {"Channel", s.channel_word},
                               {"Rssi", static_cast<std::uint32_t>(s.rssi)},
                               {"XmitRate", s.xmit_rate},
                               {"RcvRate", s.rcv_rate},
                               {"XmitOk", s.xmit_ok},
                               {"RcvOk", s.rcv_ok}})
      hive.SetDword(key, name, value);
    hive.SetString(key, "Ssid", s.ssid);
    hive.SetString(key, "Bssid", s.bssid);
    hive.SetDword(key, "Dhcp", c.address.dhcp);
    hive.SetString(key, "IpAddress", platform::FormatIpv4(c.address.address));
    hive.SetString(key, "IpMask", platform::FormatIpv4(c.address.mask));
    hive.SetString(key, "Gateway", c.address.gateway);
    hive.SetString(key, "Dns", c.address.dns);
  }
  result = hive.SetDword(state.handle(), "Answer", request);
  if (result != kErrorSuccess) return result;
  return transaction.Commit();
}

bool ReadPublishedState(Registry& hive, std::uint32_t request, std::vector<PublishedCard>* cards) {
  RegKey state = Open(hive, kState);
  // A missing Answer reads as 0, so 0 is no usable request number; RequestState starts at 1. On
  // false, `cards` is left as it was.
  if (!state || Dword(hive, state.handle(), "Answer").value_or(0) != request) return false;
  cards->clear();
  for (std::size_t i = 0;; ++i) {
    RegKey key = Open(hive, kState + "\\" + std::to_string(i));
    if (!key) break;
    PublishedCard c;
    auto flag = [&](const char* name) { return Dword(hive, key.handle(), name).value_or(0) != 0; };
    auto number = [&](const char* name) { return Dword(hive, key.handle(), name).value_or(0); };
    c.present = flag("Present");
    c.enabled = flag("Enabled");
    c.state.running = flag("Running");
    c.state.radio_on = flag("RadioOn");
    c.state.hardware_switch_on = flag("Switch");
    c.state.associated = flag("Associated");
    c.state.scanning = flag("Scanning");
    c.state.channel_word = number("Channel");
    c.state.rssi = static_cast<std::int32_t>(number("Rssi"));
    c.state.xmit_rate = number("XmitRate");
    c.state.rcv_rate = number("RcvRate");
    c.state.xmit_ok = number("XmitOk");
    c.state.rcv_ok = number("RcvOk");
    hive.GetString(key.handle(), "Ssid", &c.state.ssid);
    hive.GetString(key.handle(), "Bssid", &c.state.bssid);
    c.address.dhcp = flag("Dhcp");
    std::string text;
    // Without a stored value the address keeps the zeros it was initialised with.
    if (hive.GetString(key.handle(), "IpAddress", &text) == kErrorSuccess)
      platform::ParseIpv4(text, &c.address.address);
    if (hive.GetString(key.handle(), "IpMask", &text) == kErrorSuccess)
      platform::ParseIpv4(text, &c.address.mask);
    hive.GetString(key.handle(), "Gateway", &c.address.gateway);
    hive.GetString(key.handle(), "Dns", &c.address.dns);
    cards->push_back(std::move(c));
  }
  return true;
}

}  // namespace tovix::sim
