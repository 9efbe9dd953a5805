/*
 * Writes a file by way of a temporary one beside it, which a rename then puts in place.
 */
#include "platform/atomic_file.h"

#include <filesystem>
#include <fstream>

namespace tovix::platform {

bool WriteFileReplacing(const std::string& path, std::string_view text, std::string* error) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed and checked before the rename, so a failed write leaves the old file untouched.
    if (!out.flush()) {
      *error = "cannot write " + temporary;
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) *error = "cannot write " + path + ": " + ec.message();
  return !ec;
}

}  // namespace tovix::platform
