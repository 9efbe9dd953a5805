// Text of a UTF-8 machine (the host): names are UTF-8, while an SSID is any 32 bytes the
// air brings. The rules that look at bytes work on UTF-8 sequences here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovix::platform {

// The code page of a host of today: text is UTF-8, and SSIDs are any bytes.
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

// The length of the well-formed UTF-8 sequence at the start of `bytes` (no overlong form,
// no surrogate, nothing above U+10FFFF), 0 when there is none; its code point in `cp`.
std::size_t Utf8Sequence(std::string_view bytes, char32_t* cp = nullptr);
// The longest start of `bytes` of at most `max` bytes that ends between characters: a
// UTF-8 character is never cut; a byte that is not UTF-8 counts as a character of its own.
std::size_t Utf8CutPoint(std::string_view bytes, std::size_t max);
// Bytes that may or may not be UTF-8 (an SSID is any 32 bytes) as UTF-8 text a person can
// read: well-formed characters as they are, each byte that is not one, and each control
// character's bytes, as "\xHH"; a backslash that would read as such an escape is "\x5C".
// EscapedToBytes undoes it exactly.
std::string BytesToEscaped(std::string_view bytes);
std::string EscapedToBytes(std::string_view text);

}  // namespace tovix::platform
