/*
 * Forwards text conversion between code-page bytes and QString to the frame layer, and scans raw
 * bytes for blank names.
 */
#include "editor/ansi_text.h"

#include "appcore/platform_facts.h"
#include "winframe/dialog_builder.h"

namespace tovix::editor {

QString FromAnsi(const std::string& bytes) {
  return frame::AnsiText(bytes);
}

std::string ToAnsi(const QString& text) {
  return frame::AnsiBytes(text);
}

bool IsBlankName(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == ' ') continue;
    // A trailing 0x81 with no second byte counts as text.
    if (static_cast<unsigned char>(bytes[i]) == 0x81 && i + 1 < bytes.size() &&
        bytes[i + 1] == 0x40) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace tovix::editor
