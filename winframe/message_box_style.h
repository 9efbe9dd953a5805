// Message-box styles (MB_*) and the program's caption rule: every message box gets its
// caption from its icon bits.
#pragma once

#include <cstdint>

#include "resources/string_ids.h"

namespace tovix::frame {

using MessageBoxStyle = std::uint32_t;
inline constexpr MessageBoxStyle kMbOk = 0x00;
inline constexpr MessageBoxStyle kMbOkCancel = 0x01;
inline constexpr MessageBoxStyle kMbYesNoCancel = 0x03;
inline constexpr MessageBoxStyle kMbYesNo = 0x04;
inline constexpr MessageBoxStyle kMbIconError = 0x10;
inline constexpr MessageBoxStyle kMbIconQuestion = 0x20;
inline constexpr MessageBoxStyle kMbIconWarning = 0x30;
inline constexpr MessageBoxStyle kMbIconInformation = 0x40;
inline constexpr MessageBoxStyle kMbButtonsMask = 0x0F;
inline constexpr MessageBoxStyle kMbIconMask = 0xF0;

// Answers (IDOK ...).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct CaptionChoice {
  int caption_id;
  MessageBoxStyle style;  // the style to show with (a box without icon gets the warning icon)
};

// Bits tested in this order: 0x20 → "Confirmation" (so the warning icon 0x30 passed in
// is captioned "Confirmation" too), 0x40 → "Information", 0x10 → "Error", none of them
// → "Warning" with the warning icon added.
constexpr CaptionChoice ChooseCaption(MessageBoxStyle style) {
  if (style & 0x20) return {resources::kStrCaptionConfirmation, style};
  if (style & 0x40) return {resources::kStrCaptionInformation, style};
  if (style & 0x10) return {resources::kStrCaptionError, style};
  return {resources::kStrCaptionWarning, style | kMbIconWarning};
}

}  // namespace tovix::frame
