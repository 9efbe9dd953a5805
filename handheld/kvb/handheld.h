// The handheld's services as the driver's platform layer uses them: our own small
// interface over what the device's kernel offers (register windows, the platform's
// control entry, interrupts, events, threads, sleeping). SimHandheld implements it here;
// a build for the device would implement it over the kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace tovix::kvb {

using platform::Millis;
inline constexpr Millis kWaitForever = Millis::max();

// A peripheral's registers once mapped: 32-bit registers at byte offsets.
class RegisterWindow {
 public:
  virtual ~RegisterWindow() = default;
  virtual std::uint32_t Read(std::uint32_t offset) = 0;
  virtual void Write(std::uint32_t offset, std::uint32_t value) = 0;
};

class Event {
 public:
  virtual ~Event() = default;  // CloseHandle
  virtual void Set() = 0;
  virtual void Reset() = 0;
  // True when the event released this caller within `timeout` (kWaitForever: no limit).
  virtual bool Wait(Millis timeout) = 0;
};

class Thread {
 public:
  virtual ~Thread() = default;
  // Waits until the thread has ended.
  virtual void Join() = 0;
};

// The platform's control entry (the kernel's control call with the platform's own codes).
// Every call the driver makes passes 4 as second and fourth argument; they are left out.
// `word` is the sixth argument where a call passes a word's address, else null.
using ControlFunction = bool (*)(void* context, std::uint32_t code, std::uint32_t third,
                                 std::uint32_t fifth, std::uint32_t* word);
struct ControlEntry {
  ControlFunction call;
  void* context;
};

// The platform's control codes and the controller's interrupt.
inline constexpr std::uint32_t kControlGpioEdge = 12001;
inline constexpr std::uint32_t kControlPowerOn = 12004;
inline constexpr std::uint32_t kControlPowerOff = 12005;
inline constexpr std::uint32_t kControlInterruptWake = 12006;
inline constexpr std::uint32_t kControlPause = 12104;
inline constexpr std::uint32_t kControlLineState = 12413;
inline constexpr std::uint32_t kControllerIrq = 26;
// The kernel address where the platform keeps its control entry for code that must not
// call system services (the power handlers).
inline constexpr std::uint32_t kFixedControlAddress = 0xB001E810;

class Handheld {
 public:
  virtual ~Handheld() = default;

  // Reserves an address range of `size` bytes with no access; null on failure.
  virtual RegisterWindow* ReserveWindow(std::uint32_t size) = 0;
  // Binds a reserved range to `address` (a kernel virtual address, or a physical one
  // shifted right by 8 when `physical`) for read/write uncached access.
  virtual bool BindWindow(RegisterWindow* range, std::uint32_t address, std::uint32_t size,
                          bool physical) = 0;
  virtual void ReleaseWindow(RegisterWindow* range) = 0;

  // The kernel's control call (a system service).
  virtual bool PlatformControl(std::uint32_t code, std::uint32_t third, std::uint32_t fifth,
                               std::uint32_t* word) = 0;
  // Where the kernel word at `address` lies; reading it later is a memory access, not a
  // system service.
  virtual const ControlEntry* const* KernelWord(std::uint32_t address) = 0;

  virtual bool InterruptInitialize(std::uint32_t irq, Event& event) = 0;
  virtual void InterruptDone(std::uint32_t irq) = 0;
  virtual void InterruptDisable(std::uint32_t irq) = 0;

  // An empty name makes an unnamed event; a named one can be opened by other processes.
  virtual std::unique_ptr<Event> CreateEvent(const std::string& name, bool manual_reset,
                                             bool initial_state) = 0;
  virtual std::unique_ptr<Thread> CreateThread(std::function<void()> body) = 0;
  // The calling thread's priority on the kernel's 0-255 scale (0 highest).
  virtual void SetThreadPriority(int priority) = 0;
  virtual void Sleep(Millis duration) = 0;
};

}  // namespace tovix::kvb

// The handheld the driver runs on. The process that loads the driver provides it, as a
// device's kernel provides its services to the drivers it loads.
extern "C" tovix::kvb::Handheld* KvbSystemHandheld();
