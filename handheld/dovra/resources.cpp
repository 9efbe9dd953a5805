/*
 * Keeps the program's texts in one constant table, searched by number.
 */
#include "handheld/dovra/resources.h"

#include <array>
#include <utility>

namespace tovix::dovra {

std::string_view LoadString(unsigned id) {
  // The texts are the tool's own, spelling included.
  static constexpr std::array<std::pair<unsigned, std::string_view>, 7> kTable{{
      {kIdsAppName, "Dovra"},
      {kIdsClassName, "DOVRA"},
      {kIdsUpdated, "Power managment update completd, please close this window.."},
      {kIdsNotUpdated, "Could not update the Power Managment."},
      {kIdsOldDevice, "\\DSK2"},
      {kIdsInvalidHandle, "Invalid handle:"},
      {kIdsDevice, "\\\\DSK2:"},
  }};
  for (const auto& [number, text] : kTable) {
    if (number == id) return text;
  }
  // This view's data() is null, whereas the table's views point at NUL-terminated literals that
  // live as long as the program and can go straight to a %s.
  return {};
}

}  // namespace tovix::dovra
