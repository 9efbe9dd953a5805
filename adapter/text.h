// Small text helpers of the adapter code: the system's printf formats, the MAC text, and
// the letter-case rules of the ANSI code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovix::adapter {

// snprintf into a std::string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%02X-%02X-%02X-%02X-%02X-%02X" of six bytes.
std::string MacText(const std::uint8_t* bytes);

// printf's "%d" with a minimum width, padded with blanks or (`zero_pad`) zeros after the
// sign, appended to `out`. The poll formats some hundred numbers a second with these, so
// they do without vsnprintf.
void AppendDecimal(std::string& out, std::int64_t value, int width = 0, bool zero_pad = false);
// "%d".
std::string DecimalText(std::int64_t value);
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

}  // namespace tovix::adapter
