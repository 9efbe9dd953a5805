/*
 * Turns channel words and channel numbers into short display texts. BandOf decides which band a
 * frequency lies in, and BandLetter, ChannelNumber and PutBssChannel all ask it, so they agree on
 * what is out of range. The Put functions write at the caller's pointer, add no terminating zero
 * and return the end; the Format functions run them on a stack buffer and build a string from the
 * two pointers.
 */
#include "adapter/channels.h"

#include <array>
#include <cstdio>

#include "adapter/text.h"

namespace tovix::adapter {
namespace {

// Laid out on the stack and made a string once (at most 15 characters: no allocation).
std::string FormatWord(std::uint32_t channel_word) {
  char text[kChannelTextRoom];
  return std::string(text, PutBssChannel(text, channel_word));
}

}  // namespace

// "%c/%2d/%1d.%03dGHz" (the same as "%c/%2d/%d.%03dGHz": one digit is the least).
char* PutBssChannel(char* at, std::uint32_t channel_word) {
  const std::uint32_t mhz = channel_word & 0xFFFF;
  if (BandOf(mhz) == Band::kNone) {
    for (char c : kUnknownChannel) *at++ = c;
    return at;
  }
  *at++ = BandLetter(channel_word);
  *at++ = '/';
  at = PutDecimal(at, ChannelNumber(mhz), 2);
  *at++ = '/';
  at = PutDecimal(at, mhz / 1000);
  *at++ = '.';
  // Zero padding keeps the fraction right: 5035 MHz gives 5.035, where an unpadded 35 would read
  // as 5.35.
  at = PutDecimal(at, mhz % 1000, 3, true);
  *at++ = 'G';
  *at++ = 'H';
  *at++ = 'z';
  return at;
}

Band BandOf(std::uint32_t mhz) {
  if (mhz >= 2412 && mhz <= 2900) return Band::k2GHz;
  if (mhz >= 4910 && mhz <= 5925) return Band::k5GHz;
  // 5925 is left to the 5 GHz test above, so no frequency lies in two bands.
  if (mhz > 5925 && mhz <= 7125) return Band::k6GHz;
  return Band::kNone;
}

char BandLetter(std::uint32_t channel_word) {
  switch (BandOf(channel_word & 0xFFFF)) {
    case Band::k5GHz:
      return (channel_word & kChannelTurboFlag) ? 'T' : 'A';
    case Band::k6GHz:
      return 'E';
    case Band::k2GHz:
      return (channel_word & kChannel11gFlag) ? 'G' : 'B';
    case Band::kNone:
    default:
      return '-';
  }
}

int ChannelNumber(std::uint32_t mhz) {
  const int f = static_cast<int>(mhz);
  switch (BandOf(mhz)) {
    case Band::k2GHz:
      // 2484 is off the 5 MHz steps: the last formula would give 77 / 5 = 15.
      if (f == 2484) return 14;
      // Here the steps are 20 MHz wide: 2512 gives 15 and 2532 gives 16.
      if (f >= 2485) return (f - 2512) / 20 + 15;
      return (f - 2407) / 5;
    case Band::k5GHz:
      // Japan's 4.9 GHz channels count from 4000 MHz.
      return f < 5000 ? (f - 4000) / 5 : (f - 5000) / 5;
    case Band::k6GHz:
      // 5935 MHz is channel 2, below channel 1 at 5955.
      return f == 5935 ? 2 : (f - 5950) / 5;
    case Band::kNone:
    default:
      return 0;
  }
}

std::string FormatChannel(std::uint32_t channel_word) {
  if (channel_word == 0) return {};
  return FormatWord(channel_word);
}

std::string FormatBssChannel(std::uint32_t channel_word) {
  return FormatWord(channel_word);
}

std::string FormatSharedBssChannel(int channel_number) {
  char text[kChannelTextRoom];
  return std::string(text, PutSharedBssChannel(text, channel_number));
}

char* PutSharedBssChannel(char* at, int channel_number) {
  // "%d / %1d.%03dGHz", in int arithmetic as the driver's numbers are.
  const std::int64_t f = 5000 + 5 * static_cast<std::int64_t>(channel_number);
  // The 64-bit sum cannot overflow, and its low 32 bits are what wrapping int arithmetic would
  // give. Channel 36 makes 5180.
  const int f_int = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(f)));
  at = PutDecimal(at, channel_number);
  for (char c : {' ', '/', ' '}) *at++ = c;
  at = PutDecimal(at, f_int / 1000);
  *at++ = '.';
  at = PutDecimal(at, f_int % 1000, 3, true);
  for (char c : {'G', 'H', 'z'}) *at++ = c;
  return at;
}

}  // namespace tovix::adapter
