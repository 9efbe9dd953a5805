/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds the cutting and escaping of text on
 * that decoder. Utf8Sequence returns 0 for malformed input, and its callers then treat the first
 * byte as a unit of its own, so their loops always advance. EscapeAt is shared by both escaping
 * directions, which keeps them agreed on what an escape is.
 */
#include "platform/utf8_text.h"

#include <algorithm>

namespace tovix::platform {

std::size_t Utf8Sequence(std::string_view bytes, char32_t* cp) {
  if (bytes.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  std::size_t n = 0;
  char32_t c = 0, least = 0;
  if (b0 < 0x80) {
    n = 1, c = b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // The lead byte alone can't rule out every overlong form: E0 80 80 decodes to 0, below the least
  // value 0x800 for three bytes.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  if (cp) *cp = c;
  return n;
}

std::size_t Utf8CutPoint(std::string_view bytes, std::size_t max) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = std::max<std::size_t>(1, Utf8Sequence(bytes.substr(at)));
    // For "a" followed by a three-byte character and a max of 3, the cut falls at 1.
    if (at + n > max) break;
    at += n;
  }
  return at;
}

namespace {

void PutEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "\xHH" at `at`: its byte, or -1.
int EscapeAt(std::string_view text, std::size_t at) {
  if (at + 4 > text.size() || text[at] != '\\' || text[at + 1] != 'x') return -1;
  const int hi = HexValue(text[at + 2]), lo = HexValue(text[at + 3]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string BytesToEscaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t cp = 0;
    const std::size_t n = Utf8Sequence(bytes.substr(at), &cp);
    const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
    if (n == 0 || control) {
      for (std::size_t i = 0; i < std::max<std::size_t>(n, 1); ++i)
        PutEscape(out, static_cast<unsigned char>(bytes[at + i]));
      at += std::max<std::size_t>(n, 1);
      continue;
    }
    // Only a backslash can match here. The text \x41 becomes \x5Cx41, and decoding restores it
    // because EscapedToBytes does not rescan the backslash it has just produced.
    if (EscapeAt(bytes, at) >= 0)
      PutEscape(out, '\\');
    else
      out.append(bytes.substr(at, n));
    at += n;
  }
  return out;
}

std::string EscapedToBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const int byte = EscapeAt(text, at);
    if (byte >= 0) {
      out += static_cast<char>(byte);
      at += 4;
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace tovix::platform
