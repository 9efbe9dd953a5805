// A card on a fresh in-memory hive, a manual clock and a small radio world.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/card/card_driver.h"
#include "platform/clock.h"
#include "platform/crypto/blowfish.h"
#include "platform/crypto/stored_key.h"
#include "platform/registry.h"
#include "platform/sim/card/radio_world.h"
#include "platform/sim/card/sim_radio.h"
#include "platform/wmi.h"

namespace tovix::sim::testing {
using namespace ::tovix::card;

// Builds a CardDriver that runs without hardware or real time: registry, radio world and clock all
// live in the fixture, and nothing moves until a test advances the clock. The constructor wires
// these together and stores the CardCfgId parameter, so tests can add parameters, call Start and
// then advance. Answers are read back with Query and Le32. Scramble uses the same id as its
// default key, and Store sends changed WMI properties back to the card.
inline constexpr char kCardCfgId[] = "6f1c2a7e-93b4-4d0e-8a55-0c21d9e4b7f3";

// Cells around the machine. Level order of the open infrastructure cells: Office A
// (45) > Office B (20); Cafe (25) is 802.11g; Party is a Peer-to-Peer cell.
inline nlohmann::json DefaultRadio() {
  // Tests index the cell list by position and expect seven entries, so adding, removing or moving
  // a cell here changes their results.
  return nlohmann::json::parse(R"({
    "seed": 7,
    "bss": [
      {"ssid": "Office", "bssid": "00-0B-6B-00-00-01", "channel": 36, "signal": 45,
       "ap_ip": "192.168.1.1"},
      {"ssid": "Lab", "bssid": "00-0B-6B-00-00-02", "channel": 6, "signal": 30,
       "wep": {"keys": [{"hex": "0123456789"}, {"text": "lab-secret-13"}]}},
      {"ssid": "Cafe", "bssid": "00-0B-6B-00-00-03", "channel": 11, "band": "g", "signal": 25},
      {"ssid": "Office", "bssid": "00-0B-6B-00-00-04", "channel": 149, "signal": 20},
      {"ssid": "Corp", "bssid": "00-0B-6B-00-00-05", "channel": 40, "signal": 35,
       "leap": {"user": "alice", "password": "wonderland"}},
      {"ssid": "Party", "bssid": "02-11-22-33-44-55", "channel": 1, "signal": 33,
       "network_type": "peer-to-peer"},
      {"ssid": "Secret", "bssid": "00-0B-6B-00-00-07", "channel": 44, "signal": 38,
       "hidden": true}
    ]
  })");
}

// The program's scrambling: zero-filled to whole blocks, Blowfish under the key text
// with little-endian blocks.
inline std::vector<std::uint8_t> Scramble(const std::vector<std::uint8_t>& plain,
                                          const std::string& key_text = kCardCfgId) {
  std::vector<std::uint8_t> bytes = plain;
  // Rounds up to a multiple of 8: 13 bytes become 16, 8 stay 8, and empty input stays empty. The
  // original length is not recorded.
  bytes.resize((bytes.size() + 7) / 8 * 8, 0);
  const platform::crypto::Blowfish cipher(
      {reinterpret_cast<const std::uint8_t*>(key_text.data()), key_text.size()});
  cipher.EncryptLittleEndian(bytes);
  return bytes;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Writes a store-back of a driver class through the card, as SimWmi does.
inline platform::HResult Store(
    CardDriver& card, const char* class_name,
    const std::vector<std::pair<const char*, platform::Variant>>& values) {
  // The values are put on this object first and reach the card together in WmiPut. If one Put
  // fails, its error is returned and the card is given nothing.
  auto object = card.WmiInstance(class_name);
  if (!object) return platform::kWbemENotFound;
  for (const auto& [name, value] : values) {
    const platform::HResult hr = object->Put(name, value);
    if (hr != platform::kSOk) return hr;
  }
  return card.WmiPut(class_name, *object);
}

struct CardFixture {
  explicit CardFixture(WindowsClass cls = WindowsClass::kNt5,
                       const nlohmann::json& radio = DefaultRadio(), CardDescription desc = {}) {
    std::string error;
    hive = platform::Registry::Open(":memory:", {}, &error);
    EXPECT_TRUE(hive) << error;
    world = RadioWorld::FromJson(radio, clock, &error);
    EXPECT_TRUE(world) << error;
    // The radio gets a copy of the description, because the next line moves it into the driver.
    auto sim_radio = std::make_unique<SimRadio>(desc, clock, *world);
    card = std::make_unique<CardDriver>(std::move(desc), cls, clock, *hive, std::move(sim_radio));
    // Has to come after the card is made, since SetParam asks the card for its key path, which
    // differs by Windows class.
    SetParam("CardCfgId", kCardCfgId);
  }

  void SetParam(const std::string& name, const std::string& text) {
    platform::HKey key = platform::kNoKey;
    ASSERT_EQ(hive->CreateKey(platform::kHkeyLocalMachine, card->DriverKeyPath(),
                              platform::kKeyAllAccess, &key),
              platform::kErrorSuccess);
    hive->SetString(key, name, text);
    hive->CloseKey(key);
  }
  void SetParams(const std::vector<std::pair<std::string, std::string>>& params) {
    for (const auto& [name, text] : params) SetParam(name, text);
  }

  void Advance(long ms) { clock.Advance(platform::Millis(ms)); }
  // Started and given time to scan and join.
  void StartAndSettle() {
    card->Start();
    Advance(2500);
  }

  // The size is the room offered to the driver, and the result is cut to the bytes returned. On an
  // error the result is empty even if the driver reported a needed size, so pass error to tell a
  // failure from an empty answer.
  std::vector<std::uint8_t> Query(std::uint32_t oid, std::uint32_t size = 64 * 1024,
                                  platform::WinError* error = nullptr) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t returned = 0;
    const platform::WinError e = card->QueryGlobalStats(oid, out.data(), size, &returned);
    if (error) *error = e;
    out.resize(e == platform::kErrorSuccess ? returned : 0);
    return out;
  }

  // Members are destroyed in reverse order, so the card goes before the world, hive and clock it
  // was built on. Keep it last.
  platform::ManualClock clock;
  std::unique_ptr<platform::Registry> hive;
  std::unique_ptr<RadioWorld> world;
  std::unique_ptr<CardDriver> card;
};

// Reads four bytes, low byte first: 3C 14 00 00 gives 0x143C, or 5180. The top byte is made
// unsigned before the shift so that a value of 0x80 or more does not run into the sign bit. The
// caller must make sure that at + 3 is inside the data.
inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint32_t Le32(const std::uint8_t* b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace tovix::sim::testing
