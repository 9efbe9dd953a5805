// The editor's texts at the widgets' edge: the store keeps names and keys as bytes of the
// machine's ANSI code page (1252, or 932 on a Japanese machine), the widgets show Unicode.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tovix::editor {

QString FromAnsi(const std::string& bytes);
// Characters the code page cannot hold become '?'.
std::string ToAnsi(const QString& text);

// A name is blank when it holds nothing but spaces and the double-byte space of code
// page 932 (bytes 0x81 0x40).
bool IsBlankName(std::string_view bytes);

}  // namespace tovix::editor
