// The one convention for errors that end the program: a two-digit code, shown once per
// process in message 58042, then the window that met the error shuts the program down
// in its own way (see the window classes).
#pragma once

#include <exception>
#include <string>

namespace tovix::app {

inline constexpr int kFatalUnexpected = 10;  // any other exception; a thread cannot start
inline constexpr int kFatalMemory = 20;      // allocation failure
inline constexpr int kFatalWmi = 30;         // WMI namespace, or the data-collection thread
inline constexpr int kFatalEnableAdapter = 31;
inline constexpr int kFatalDisableAdapter = 32;  // still failing after the fifth attempt
inline constexpr int kFatalRights = 33;          // message 58164 instead of the code
inline constexpr int kFatalUserException = 90;   // an operation that abandoned itself

// The handler convention: a memory exception gives 20, a user exception 90, anything
// else 10.
int FatalCodeOf(const std::exception_ptr& error);

// "%02d".
std::string FormatFatalCode(int code);

// `ErrorReported`: true once the first fatal-error box was shown. Claiming it is atomic,
// so two threads reporting at the same moment still show one box.
bool ErrorReported();
// Sets the flag; true when this call was the one that set it (the caller shows the box).
bool ClaimErrorReport();
// Notes the code of a fatal report; the first one noted stays.
void NoteFatalCode(int code);
// The code of the first fatal report, 0 when there was none: the process's exit status, so
// that an ending forced by an error is told apart from the user's own.
int FirstFatalCode();
// Tests only: a fresh process.
void ResetErrorReportedForTesting();

}  // namespace tovix::app
