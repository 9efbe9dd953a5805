// A simulated handheld: the kernel services of the Handheld interface over a clock, the
// serial port with the controller on its far end, the GPIO line that resets the
// controller, the controller's interrupt, and named events that are real cross-process
// events. It also watches the driver: what it maps and releases, the platform controls
// and the order of its lifecycle, system services called from a power handler, bytes
// written before the transmitter was empty.
//
// Locking: one mutex guards the devices, the interrupt and the records. It is never held
// while the clock sleeps, and the kernel signals the interrupt event under it without
// counting that as the driver's service call.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "handheld/kvb/handheld.h"
#include "handheld/kvb/sim/sim_controller.h"
#include "handheld/kvb/sim/sim_uart.h"

namespace tovix::kvb::sim {

struct HandheldConfig {
  ControllerConfig controller;
  std::uint32_t line_word = 1;  // what platform control 12413 yields
  // The kernel's object namespace, put before every event name: tests keep theirs apart,
  // the host leaves it empty so that other processes find the driver's events.
  std::string event_prefix;
  // Failure injection: the n-th call of its kind fails (counting from 1; 0 never).
  int fail_reserve = 0;
  int fail_bind = 0;
  int fail_event = 0;
  bool fail_thread = false;
};

class SimHandheld final : public Handheld {
 public:
  struct Counters {
    int live_windows = 0;       // reserved and not released
    int live_events = 0;
    int live_threads = 0;       // started and not ended
    bool interrupt_bound = false;
    int bad_accesses = 0;       // a register of a released, unbound or too small window
    int services_in_power_handler = 0;
    int fixed_controls = 0;     // platform controls through the fixed entry
    int interrupt_wakes = 0;    // platform control 12006
    int acks_with_data = 0;     // interrupts acknowledged with bytes still waiting
    int one_ms_sleeps = 0;
    int event_closed_while_bound = 0;
    SimUart::Stats uart;
  };

  SimHandheld(platform::Clock& clock, HandheldConfig config = {});
  ~SimHandheld() override;
  SimHandheld(const SimHandheld&) = delete;
  SimHandheld& operator=(const SimHandheld&) = delete;

  // Handheld
  RegisterWindow* ReserveWindow(std::uint32_t size) override;
  bool BindWindow(RegisterWindow* range, std::uint32_t address, std::uint32_t size,
                  bool physical) override;
  void ReleaseWindow(RegisterWindow* range) override;
  bool PlatformControl(std::uint32_t code, std::uint32_t third, std::uint32_t fifth,
                       std::uint32_t* word) override;
  const ControlEntry* const* KernelWord(std::uint32_t address) override;
  bool InterruptInitialize(std::uint32_t irq, Event& event) override;
  void InterruptDone(std::uint32_t irq) override;
  void InterruptDisable(std::uint32_t irq) override;
  std::unique_ptr<Event> CreateEvent(const std::string& name, bool manual_reset,
                                     bool initial_state) override;
  std::unique_ptr<Thread> CreateThread(std::function<void()> body) override;
  void SetThreadPriority(int priority) override;
  void Sleep(Millis duration) override;

  // The world around the driver.
  void Touch(std::uint16_t x, std::uint16_t y);
  void Release();
  void Key();
  void SetControllerConfig(const ControllerConfig& config);
  // Runs `handler` as the kernel runs a power handler; system services it calls are counted.
  void RunPowerHandler(const std::function<void()>& handler);

  // What happened.
  std::string TakeWire();               // bytes the controller received, "R" at resets
  std::vector<std::string> TakeLog();   // lifecycle and platform controls, in order
  Counters counters() const;
  // True when no interrupt is in service and no byte waits in the port.
  bool Quiet() const;
  bool PortProgrammed() const;
  std::uint32_t ModemControl() const;
  // A register of a plain device (GPIO, power manager) as it stands.
  std::uint32_t Peek(std::uint32_t address, std::uint32_t offset) const;
  int driver_thread_priority() const { return driver_thread_priority_; }
  const std::string& event_prefix() const { return config_.event_prefix; }

 private:
  class Range;
  class SimEvent;
  class LocalEvent;
  class SharedEvent;
  class SimThread;

  static bool FixedControl(void* context, std::uint32_t code, std::uint32_t third,
                           std::uint32_t fifth, std::uint32_t* word);
  bool Control(std::uint32_t code, std::uint32_t third, std::uint32_t fifth, std::uint32_t* word,
               bool fixed);
  void Service(const char* name);
  std::uint32_t Access(Range& range, std::uint32_t offset, std::uint32_t value, bool write);
  void WriteGpio(std::uint32_t offset, std::uint32_t value);
  void Deliver(const SimController::Transmission& t);
  void Raise();
  void EventClosed(SimEvent* event);
  void Log(std::string line);

  platform::Clock& clock_;
  HandheldConfig config_;

  mutable std::mutex mutex_;
  SimController controller_;
  SimUart uart_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> memory_;  // plain devices by address
  bool reset_line_high_ = false;
  std::vector<std::unique_ptr<Range>> ranges_;  // kept after release to catch late access
  LocalEvent* irq_event_ = nullptr;
  bool irq_in_service_ = false;
  std::set<platform::Clock::TimerId> timers_;
  std::vector<std::string> log_;
  Counters counters_;
  int reserve_calls_ = 0, bind_calls_ = 0, event_calls_ = 0;

  ControlEntry fixed_entry_;
  const ControlEntry* fixed_entry_word_;
  std::atomic<std::thread::id> power_thread_{};
  std::atomic<int> driver_thread_priority_{-1};
};

}  // namespace tovix::kvb::sim
