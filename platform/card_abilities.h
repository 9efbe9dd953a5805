// What a card can do, as its driver reports it, and the security of today's networks as
// the driver's classes carry it. Both the program (adapter/) and the driver fronts use
// these names and codes.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovix::card {

// "Vovuzod5000_Capabilities": one read-only instance per card.
inline constexpr std::string_view kCapabilitiesClass = "Vovuzod5000_Capabilities";
inline constexpr std::string_view kCapSecuritySuites = "SecuritySuites";  // uint32, kSuite* bits
inline constexpr std::string_view kCapBands = "Bands";                    // uint32, kBand* bits
inline constexpr std::string_view kCapMaxRate = "MaxRate";                // uint32, kbit/s

// Security suites.
inline constexpr std::uint32_t kSuiteOpen = 0x01;
inline constexpr std::uint32_t kSuiteWep = 0x02;
inline constexpr std::uint32_t kSuiteLeap = 0x04;
inline constexpr std::uint32_t kSuiteWpa2Personal = 0x08;
inline constexpr std::uint32_t kSuiteWpa3Personal = 0x10;  // SAE
inline constexpr std::uint32_t kSuiteWpa2Enterprise = 0x20;
inline constexpr std::uint32_t kSuiteWpa3Enterprise = 0x40;
inline constexpr std::uint32_t kSuiteOwe = 0x80;  // Enhanced Open

inline constexpr std::uint32_t kBand24GHz = 0x1;
inline constexpr std::uint32_t kBand5GHz = 0x2;
inline constexpr std::uint32_t kBand6GHz = 0x4;

struct Abilities {
  std::uint32_t suites = 0;
  std::uint32_t bands = 0;
  std::uint32_t max_rate_kbps = 0;
  friend bool operator==(const Abilities&, const Abilities&) = default;
};

// The original a/b card; also what a driver without the class is taken to be.
inline constexpr Abilities kOriginalAbilities{kSuiteOpen | kSuiteWep | kSuiteLeap,
                                              kBand24GHz | kBand5GHz, 108000};

// A scanned cell's "Privacy" from a card that tells suites apart: this bit, with the
// suites the cell offers in the low byte (kSuiteOpen alone for an open cell). The
// original card reports 0-3 and never sets it.
inline constexpr std::uint32_t kPrivacySuites = 0x80000000u;
inline constexpr bool HasSuites(std::uint32_t privacy) {
  return (privacy & kPrivacySuites) != 0;
}
inline constexpr std::uint32_t CellSuites(std::uint32_t privacy) {
  return privacy & 0xFF;
}

// The profile's security of today ("SecuritySuite" of the store, "securitySuite" of the
// configuration class); 0 leaves it to the original fields (off, WEP keys, LEAP).
enum SecuritySuite : std::int32_t {
  kProfileLegacy = 0,
  kProfileWpa2Personal = 1,
  kProfileWpa3Personal = 2,
  kProfileWpa2Wpa3Personal = 3,
  kProfileWpa2Enterprise = 4,
  kProfileWpa3Enterprise = 5,
  kProfileOwe = 6,
};
inline constexpr bool IsPersonal(std::int32_t s) {
  return s >= kProfileWpa2Personal && s <= kProfileWpa2Wpa3Personal;
}
inline constexpr bool IsEnterprise(std::int32_t s) {
  return s == kProfileWpa2Enterprise || s == kProfileWpa3Enterprise;
}
// The card suites a profile's security needs (any one of them for the mixed mode).
inline constexpr std::uint32_t SuitesOf(std::int32_t s) {
  switch (s) {
    case kProfileWpa2Personal:
      return kSuiteWpa2Personal;
    case kProfileWpa3Personal:
      return kSuiteWpa3Personal;
    case kProfileWpa2Wpa3Personal:
      return kSuiteWpa2Personal | kSuiteWpa3Personal;
    case kProfileWpa2Enterprise:
      return kSuiteWpa2Enterprise;
    case kProfileWpa3Enterprise:
      return kSuiteWpa3Enterprise;
    case kProfileOwe:
      return kSuiteOwe;
    default:
      return 0;
  }
}

// EAP methods and the inner methods under them.
inline constexpr std::int32_t kEapPeap = 0;
inline constexpr std::int32_t kEapTtls = 1;
inline constexpr std::int32_t kInnerMschapv2 = 0;
inline constexpr std::int32_t kInnerPap = 1;  // TTLS only

// Field widths of the configuration class's new byte arrays.
inline constexpr std::size_t kPassphraseWidth = 64;
inline constexpr std::size_t kEapTextWidth = 128;
inline constexpr std::size_t kEapPathWidth = 256;

}  // namespace tovix::card
