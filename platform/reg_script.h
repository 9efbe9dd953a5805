// Pieces of the registry-script text (the registry editor's export form) shared by the
// reg tool and the settings export and import: quoting of names and texts, and the
// wrapped lists of hexadecimal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovix::platform {

// A double quote or a backslash gets a backslash in front; a double-byte character of
// the code page (only 932 has them) is copied whole, so that its second byte is never
// taken for a quote or a backslash. A lead byte at the very end is copied alone.
std::string EscapeRegText(std::string_view text, std::uint32_t code_page);

// Reads the quoted text that starts at `pos` (on its opening quote) and undoes
// EscapeRegText. On success `pos` is just past the closing quote.
bool ReadRegQuoted(std::string_view line, std::size_t& pos, std::uint32_t code_page,
                   std::string& text);

// Appends the bytes as two lower-case digits each, separated by ",". `line` holds the
// line so far (no line break), which sets the starting column; a separator that brings it to 77
// or more is followed by "\" CR LF and two spaces, and the count starts again at 2.
void AppendRegHex(std::string& line, const std::uint8_t* data, std::size_t size);

}  // namespace tovix::platform
