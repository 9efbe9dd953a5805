/*
 * Writes and reads quoted registry-script text and writes wrapped hex lists. EscapeRegText and
 * ReadRegQuoted both step over double-byte characters, so they must be given the same code page.
 * No state is kept between calls; the caller's line and position carry it.
 */
#include "platform/reg_script.h"

#include "platform/registry.h"

namespace tovix::platform {

std::string EscapeRegText(std::string_view text, std::uint32_t code_page) {
  std::string escaped;
  escaped.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // In 932 the pair 0x83 0x5C stays two bytes; taken singly, 0x5C is a backslash and would be
    // doubled.
    if (IsDbcsLeadByte(code_page, static_cast<std::uint8_t>(c)) && i + 1 < text.size()) {
      escaped.push_back(c);
      escaped.push_back(text[++i]);
      continue;
    }
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// Text collects in `out`, so `pos` and `text` stay unchanged when the closing quote is missing.
bool ReadRegQuoted(std::string_view line, std::size_t& pos, std::uint32_t code_page,
                   std::string& text) {
  if (pos >= line.size() || line[pos] != '"') return false;
  std::string out;
  for (std::size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      pos = i + 1;
      text = std::move(out);
      return true;
    }
    // The writer copied a lead byte and the byte after it unchanged; a lead byte right
    // before the line's last quote was the text's last byte, copied alone.
    if (IsDbcsLeadByte(code_page, static_cast<std::uint8_t>(c)) && i + 2 < line.size()) {
      out.push_back(c);
      out.push_back(line[++i]);
      continue;
    }
    if (c == '\\') {
      // Whatever follows the backslash is taken literally, so \n gives the letter n.
      if (++i == line.size()) return false;
      out.push_back(line[i]);
      continue;
    }
    out.push_back(c);
  }
  return false;
}

void AppendRegHex(std::string& line, const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t column = line.size();
  for (std::size_t i = 0; i < size; ++i) {
    line.push_back(kDigits[data[i] >> 4]);
    line.push_back(kDigits[data[i] & 0xF]);
    if (i + 1 == size) break;
    line.push_back(',');
    column += 3;
    // Each byte with its comma adds 3: from column 2, the 25th byte reaches 2 + 75 = 77 and wraps.
    // The last byte has no comma and never wraps.
    if (column >= 77) {
      line += "\\\r\n  ";
      column = 2;
    }
  }
}

}  // namespace tovix::platform
