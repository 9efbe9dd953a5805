// Named events that other processes open by name, with the semantics of the Windows
// events the system relies on:
//
// - Create makes the event or, when one of that name exists, opens it (the error is then
//   kErrorAlreadyExists and the reset mode and initial state asked for are ignored).
// - An auto-reset event releases one waiter per Set and is then reset; a manual-reset
//   event stays set, releasing every waiter, until Reset.
// - Pulse releases the waiters waiting at that moment (one of them when auto-reset) and
//   leaves the event reset.
// - The event lives while any process holds it open; a process that ends holds nothing.
//
// An event is a small file in the shared-memory directory (or a folder given by path)
// holding a process-shared robust mutex and condition variable. Names are per user: the
// file carries the user's id, is readable and writable by its owner only, and any
// character that is not a letter, digit, '.', '_' or '-' is escaped, so a name cannot
// leave the directory. A file of that name that is not such an event of this user (another
// owner, other rights, another size or content, a link) is refused when opened and, where
// the folder lets this user remove it, replaced when created.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/errors.h"

namespace tovix::platform {

class NamedEvent {
 public:
  enum class WaitResult { kSignaled, kTimeout, kFailed };
  static constexpr Millis kInfinite = Millis::max();

  // nullptr on failure; `error` (when given) receives kErrorSuccess, kErrorAlreadyExists
  // (opened an existing event), kErrorInvalidParameter (empty or too long a name),
  // kErrorAccessDenied (not ours) or kErrorNoSystemResources.
  static std::unique_ptr<NamedEvent> Create(std::string_view name, bool manual_reset,
                                            bool initial_state, WinError* error = nullptr);
  // Opens an existing event; kErrorFileNotFound when there is none.
  static std::unique_ptr<NamedEvent> Open(std::string_view name, WinError* error = nullptr);
  // The same for an event that lives in the file `path` (absolute), in a folder of the
  // caller's choosing: one nobody else can write to keeps other users from taking the name
  // first.
  static std::unique_ptr<NamedEvent> CreateAt(const std::string& path, bool manual_reset,
                                              bool initial_state, WinError* error = nullptr);
  static std::unique_ptr<NamedEvent> OpenAt(const std::string& path, WinError* error = nullptr);

  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  bool Set();
  bool Reset();
  bool Pulse();
  // Waits until the event releases this caller or `timeout` has passed on `clock`
  // (kInfinite: no limit). With a SystemClock the wait sleeps in the kernel until either;
  // with any other clock it looks at the clock every few real milliseconds, since only
  // the clock's owner moves its time (and at once after WakeToLookAtClock).
  WaitResult Wait(Millis timeout, Clock& clock);
  // The same until the time `deadline` of `clock` (a time already passed: no wait), for a
  // caller that read the clock before: a move of the clock in between is not lost.
  WaitResult WaitUntil(Millis deadline, Clock& clock);
  // Has every waiter look at its clock again now rather than at its next look, without
  // releasing it: for the owner of a clock other than SystemClock who has just moved it.
  bool WakeToLookAtClock();

  bool manual_reset() const;
  // Threads of every process waiting now (tests and diagnostics).
  unsigned waiters() const;
  // The file that holds the event (for tests of its place and mode).
  const std::string& path() const { return path_; }

 private:
  struct Shared;
  NamedEvent(Shared* shared, int fd, std::string path);
  static std::unique_ptr<NamedEvent> OpenPath(const std::string& path, WinError* error,
                                              bool* foreign = nullptr);
  static bool InitShared(Shared* s, bool manual_reset, bool initial_state);
  static void Retire(Shared* shared, int fd, const std::string& path);

  Shared* shared_;
  int fd_;  // holds a shared lock on the file while the handle is open
  std::string path_;
};

// The file name an event of this name lives in ("" when the name is unusable).
std::string NamedEventPath(std::string_view name);

}  // namespace tovix::platform
