// The status numbers that start every reply of the control pipe, and the state bits of
// "001" and "005".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovix::pipe {

inline constexpr std::uint32_t kStatusDone = 0;
inline constexpr std::uint32_t kStatusBusy = 0x10000001;          // 268435457
inline constexpr std::uint32_t kStatusBadRequest = 0x10000002;    // 268435458
inline constexpr std::uint32_t kStatusCannotOpen = 0x10000003;    // 268435459: import file
inline constexpr std::uint32_t kStatusCannotCreate = 0x10000004;  // 268435460: export file
inline constexpr std::uint32_t kStatusKeyRefused = 0x10000006;    // 268435462
inline constexpr std::uint32_t kStatusFormatError = 0x10000007;   // 268435463
inline constexpr std::uint32_t kStatusFailed = 0x10000009;        // 268435465

inline constexpr std::uint32_t kStateRunning = 2;
inline constexpr std::uint32_t kStateRadioOn = 4;
inline constexpr std::uint32_t kStateServiceControls = 8;

// A request holds at most this many bytes; one read takes at most kPipeBuffer.
inline constexpr std::size_t kMaxRequest = 1023;
inline constexpr std::size_t kPipeBuffer = 1024;

// "%10d": right-aligned in ten characters, the number taken as signed.
std::string FormatNumber(std::int32_t number);

}  // namespace tovix::pipe
