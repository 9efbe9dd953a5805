/*
 * Answers the administrator question from the registered system, after consulting the stored
 * platform facts, which must therefore be set first.
 */
#include "appcore/rights.h"

#include <cstdio>

#include "appcore/platform_facts.h"

namespace tovix::app {

namespace {
const platform::OsFacts* g_os = nullptr;
}

void SetRightsSource(const platform::OsFacts* os) {
  g_os = os;
}

bool IsAdministrator() {
  // Without a source the answer is false, whatever the Windows generation.
  return g_os != nullptr && IsAdministrator(*g_os);
}

bool IsAdministrator(const platform::OsFacts& os) {
  if (WindowsGeneration() < kGenerationNt4) return true;
  bool granted = false;
  if (const platform::WinError error = os.CheckAdministrator(&granted);
      error != platform::kErrorSuccess) {
    std::printf("AccessCheck() failed with error %lu\n", static_cast<unsigned long>(error));
    // A check that fails counts as not being an administrator.
    return false;
  }
  return granted;
}

}  // namespace tovix::app
