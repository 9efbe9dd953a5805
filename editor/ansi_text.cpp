#include "editor/ansi_text.h"

#include <QStringEncoder>

#include "winframe/dialog_builder.h"
#include "appcore/platform_facts.h"

namespace tovix::editor {

QString FromAnsi(const std::string& bytes) {
  return frame::AnsiText(bytes);
}

std::string ToAnsi(const QString& text) {
  if (app::Facts().code_page == 932) {
    QStringEncoder encode("Shift_JIS");
    if (encode.isValid()) {
      const QByteArray bytes = encode(text);
      return bytes.toStdString();
    }
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) out += c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?';
  return out;
}

bool IsBlankName(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == ' ') continue;
    if (static_cast<unsigned char>(bytes[i]) == 0x81 && i + 1 < bytes.size() && bytes[i + 1] == 0x40) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace tovix::editor
