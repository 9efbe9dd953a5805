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
  *at++ = BandLetter(channel_word);
  *at++ = '/';
  at = PutDecimal(at, ChannelNumber(mhz), 2);
  *at++ = '/';
  at = PutDecimal(at, mhz / 1000);
  *at++ = '.';
  at = PutDecimal(at, mhz % 1000, 3, true);
  *at++ = 'G';
  *at++ = 'H';
  *at++ = 'z';
  return at;
}

char BandLetter(std::uint32_t channel_word) {
  if ((channel_word & 0xFFFF) > 4900) return (channel_word & kChannelTurboFlag) ? 'T' : 'A';
  return (channel_word & kChannel11gFlag) ? 'G' : 'B';
}

int ChannelNumber(std::uint32_t mhz) {
  const int f = static_cast<int>(mhz);
  if (f > 4900) return (f - 5000) / 5;
  if (f == 2484) return 14;
  if (f >= 2485) return (f - 2512) / 20 + 15;
  return (f - 2407) / 5;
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
