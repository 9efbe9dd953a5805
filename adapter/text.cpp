/*
 * Formats and compares the short texts of the adapter code. The functions that return a string for
 * a MAC or a zero-ended text are thin covers over their Assign forms, which go through SetText to
 * reuse the caller's string. Letter case is folded for ASCII only, by UpperChar, so results do not
 * depend on the C locale.
 */
#include "adapter/text.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tovix::adapter {
namespace {

char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string Printf(const char* format, ...) {
  char small[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small)
    return std::string(small, static_cast<std::size_t>(n));
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  // The first vsnprintf used up args, so the list is started again. A text of 127 characters still
  // fits the small buffer with its ending zero; 128 need this second pass.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string MacText(const std::uint8_t* b) {
  std::string text;
  AssignMacText(b, text);
  return text;
}

void AssignMacText(const std::uint8_t* b, std::string& text) {
  // The two digits of every byte value, "00" to "FF".
  static constexpr auto kDigits = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (std::size_t v = 0; v < 256; ++v) {
      pairs[2 * v] = kHex[v >> 4];
      pairs[2 * v + 1] = kHex[v & 0x0F];
    }
    return pairs;
  }();
  char mac[kMacTextLength] = {0, 0, '-', 0, 0, '-', 0, 0, '-', 0, 0, '-', 0, 0, '-', 0, 0};
  // Byte i lands at 3 * i, between the hyphens: b[1] = 0xAB copies the table's characters 342 and
  // 343, "AB", to mac[3] and mac[4].
  for (std::size_t i = 0; i < 6; ++i) std::memcpy(mac + 3 * i, &kDigits[2 * b[i]], 2);
  SetText(text, mac, mac + sizeof mac);
}

std::string DecimalText(std::int64_t value) {
  // The smallest 64-bit value takes 20 characters with its sign, so 24 are enough; PutDecimal
  // writes no ending zero.
  char text[24];
  return std::string(text, PutDecimal(text, value));
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool IsLeadByte(std::uint32_t code_page, unsigned char c) {
  return code_page == 932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

bool EqualsIgnoreCaseMb(std::string_view a, std::string_view b, std::uint32_t code_page) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both bytes must match exactly: 0x83 0x61 and 0x83 0x41 differ, although 0x61 alone is 'a'
    // and 0x41 is 'A'. A lead byte at the very end has no partner and is compared as a single
    // byte.
    if (IsLeadByte(code_page, static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

std::string ZeroEnded(const std::uint8_t* bytes, std::size_t max) {
  std::string text;
  AssignZeroEnded(bytes, max, text);
  return text;
}

void AssignZeroEnded(const std::uint8_t* bytes, std::size_t max, std::string& text) {
  // Without a zero among the first max bytes, all of them are the text; nothing beyond is read.
  const void* end = std::memchr(bytes, 0, max);
  const std::size_t n =
      end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes) : max;
  const auto* chars = reinterpret_cast<const char*>(bytes);
  SetText(text, chars, chars + n);
}

}  // namespace tovix::adapter
