// Small text helpers of the adapter code: the system's printf formats, the MAC text, and
// the letter-case rules of the ANSI code page.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovix::adapter {

// snprintf into a std::string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%02X-%02X-%02X-%02X-%02X-%02X" of six bytes.
std::string MacText(const std::uint8_t* bytes);
// The same as `text` (SetText): 17 characters are one allocation more than a short string
// holds, and the poll writes some thirty a second.
void AssignMacText(const std::uint8_t* bytes, std::string& text);
inline constexpr std::size_t kMacTextLength = 17;

// printf's "%d" with a minimum width, padded with blanks or (`zero_pad`) zeros after the
// sign, written at `at`, which has room for max(width, 20) characters; returns the end.
// The poll formats some hundred numbers a second with these, so they do without vsnprintf
// and leave the one allocation, if any, to the caller's finished text.
inline char* PutDecimal(char* at, std::int64_t value, int width = 0, bool zero_pad = false) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (value >= 0 && value < 10 && width <= 1) {  // the most common number of all
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  // Negated in unsigned arithmetic, so that the smallest value has its digits too.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::size_t n = 1;
  for (std::uint64_t rest = magnitude; rest >= 10; rest /= 10) ++n;
  const std::size_t sign = value < 0 ? 1 : 0;
  const std::size_t pad =
      static_cast<std::size_t>(width) > n + sign ? static_cast<std::size_t>(width) - n - sign : 0;
  if (!zero_pad)
    for (std::size_t i = 0; i < pad; ++i) *at++ = ' ';
  if (sign) *at++ = '-';
  if (zero_pad)
    for (std::size_t i = 0; i < pad; ++i) *at++ = '0';
  // The digits from the last one back, two at a time, where they belong.
  char* const end = at + n;
  char* d = end;
  for (; magnitude >= 100; magnitude /= 100, d -= 2) {
    const std::size_t pair = 2 * static_cast<std::size_t>(magnitude % 100);
    d[-1] = kPairs[pair + 1];
    d[-2] = kPairs[pair];
  }
  if (magnitude >= 10) {
    d[-1] = kPairs[2 * magnitude + 1];
    d[-2] = kPairs[2 * magnitude];
  } else {
    d[-1] = static_cast<char>('0' + magnitude);
  }
  return end;
}
// "%d".
std::string DecimalText(std::int64_t value);

// The characters from `begin` to `end` as `text`, keeping its room, and not written at
// all when `text` holds them already: the poll rewrites some hundred short texts a
// second, most of them as they were.
inline void SetText(std::string& text, const char* begin, const char* end) {
  const auto n = static_cast<std::size_t>(end - begin);
  if (text.size() == n && std::memcmp(text.data(), begin, n) == 0) return;
  text.clear();
  text.append(begin, n);
}
inline constexpr std::string_view kBroadcastMac = "FF-FF-FF-FF-FF-FF";

// ASCII letters upper-cased; other bytes as they are.
std::string UpperAscii(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Whether `c` begins a double-byte character of the code page (932 only of those the
// system runs with).
bool IsLeadByte(std::uint32_t code_page, unsigned char c);
// Comparison without regard to letter case that keeps double-byte characters whole (a
// trail byte is never folded).
bool EqualsIgnoreCaseMb(std::string_view a, std::string_view b, std::uint32_t code_page);

// The text up to its first zero byte, at most `max` bytes.
std::string ZeroEnded(const std::uint8_t* bytes, std::size_t max);
// The same as `text` (SetText).
void AssignZeroEnded(const std::uint8_t* bytes, std::size_t max, std::string& text);

}  // namespace tovix::adapter
