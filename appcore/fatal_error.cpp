/*
 * Turns an exception into its fatal code and keeps, in process-wide atomics, whether the error box
 * was claimed and which code came first.
 */
#include "appcore/fatal_error.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "platform/user_exception.h"

namespace tovix::app {

namespace {
std::atomic<bool> g_error_reported{false};
std::atomic<int> g_first_code{0};
}  // namespace

int FatalCodeOf(const std::exception_ptr& error) {
  try {
    // Rethrown so that the catch clauses can sort it by type; error must hold an exception.
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return kFatalMemory;
  } catch (const platform::UserException&) {
    return kFatalUserException;
  } catch (...) {
    return kFatalUnexpected;
  }
}

std::string FormatFatalCode(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", code);
  return text;
}

bool ErrorReported() {
  return g_error_reported.load();
}
bool ClaimErrorReport() {
  return !g_error_reported.exchange(true);
}
void NoteFatalCode(int code) {
  int none = 0;
  // Succeeds only while the stored code is 0: noting 20 and then 90 leaves 20.
  g_first_code.compare_exchange_strong(none, code);
}
int FirstFatalCode() {
  return g_first_code.load();
}
void ResetErrorReportedForTesting() {
  g_error_reported = false;
  g_first_code = 0;
}

}  // namespace tovix::app
