/*
 * Carries the driver's register accesses and service calls to a model UART and controller, and
 * turns the controller's answers into received bytes and interrupts. A data byte written through a
 * bound window passes from Access to uart_ and on to controller_, whose answer Deliver puts in the
 * receive FIFO at once or from a timer. Raise then signals the bound event and holds back further
 * signals until InterruptDone. Service takes mutex_ itself, so service methods call it before
 * locking, while Log, WriteGpio, Deliver and Raise expect the lock to be held.
 */
#include "handheld/kvb/sim/sim_handheld.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <utility>

#include "handheld/kvb/peripheral_windows.h"
#include "handheld/kvb/registers.h"
#include "platform/named_event.h"

namespace tovix::kvb::sim {

namespace {

// Access picks the device by comparing these with the address BindWindow stored, after its shift
// for physical bindings.
const std::uint32_t kPortAddress = kPeripheralWindows[kSerialPortWindow].address;
const std::uint32_t kGpioAddress = kPeripheralWindows[kGpioWindow].address;
constexpr std::uint32_t kGplr2 = 0x08;  // pin levels, lines 64-80

// Set on the threads CreateThread starts, so that SetThreadPriority can tell them from other
// threads of the process.
thread_local bool t_driver_thread = false;

}  // namespace

// Holds only the state of one window; both directions go through Access, which makes the checks
// and takes the lock in one place.
class SimHandheld::Range final : public RegisterWindow {
 public:
  Range(SimHandheld& owner, std::uint32_t reserved) : owner_(owner), size(reserved) {}
  std::uint32_t Read(std::uint32_t offset) override { return owner_.Access(*this, offset, 0, false); }
  void Write(std::uint32_t offset, std::uint32_t value) override {
    owner_.Access(*this, offset, value, true);
  }

  SimHandheld& owner_;
  const std::uint32_t size;
  std::uint32_t address = 0;
  bool bound = false;
  bool released = false;
};

class SimHandheld::SimEvent : public Event {
 public:
  SimEvent(SimHandheld& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
  // Runs when the derived part is already gone, so EventClosed may use no more than the pointer
  // and the name.
  ~SimEvent() override { owner_.EventClosed(this); }
  const std::string& name() const { return name_; }

 protected:
  SimHandheld& owner_;
  const std::string name_;
};

// An unnamed event of this process; its timed waits run on the handheld's clock.
class SimHandheld::LocalEvent final : public SimEvent {
 public:
  LocalEvent(SimHandheld& owner, bool manual_reset, bool initial_state)
      : SimEvent(owner, ""), manual_reset_(manual_reset), signalled_(initial_state) {}

  void Set() override {
    // Service comes before the event's own lock is taken. Raise locks the handheld first and the
    // event second, so calling Service with the event locked would reverse that order and could
    // deadlock.
    owner_.Service("SetEvent");
    Signal();
  }
  void Reset() override {
    owner_.Service("ResetEvent");
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  bool Wait(Millis timeout) override {
    owner_.Service("WaitForSingleObject");
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return signalled_; };
    bool released = true;
    if (timeout == kWaitForever)
      cv_.wait(lock, ready);
    else
      released = owner_.clock_.WaitFor(lock, cv_, timeout, ready);
    // Cleared under the same lock that saw it set, so one signal of an auto-reset event releases
    // one waiter; a timed-out wait leaves the state alone.
    if (released && !manual_reset_) signalled_ = false;
    return released;
  }
  // The kernel's own signal (the interrupt): not a service call of the driver's.
  void Signal() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    // Wakes every waiter, also for an auto-reset event: the first to get the lock takes the
    // signal, and the others find the predicate false and wait on.
    cv_.notify_all();
  }

 private:
  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
};

// A named event: a real cross-process event.
class SimHandheld::SharedEvent final : public SimEvent {
 public:
  SharedEvent(SimHandheld& owner, std::string name, std::unique_ptr<platform::NamedEvent> event)
      : SimEvent(owner, std::move(name)), event_(std::move(event)) {}

  void Set() override {
    owner_.Service("SetEvent");
    event_->Set();
  }
  void Reset() override {
    owner_.Service("ResetEvent");
    event_->Reset();
  }
  bool Wait(Millis timeout) override {
    owner_.Service("WaitForSingleObject");
    // The two interfaces have their own markers for an endless wait, so the marker is translated;
    // any result but kSignaled counts as not released.
    const Millis limit = timeout == kWaitForever ? platform::NamedEvent::kInfinite : timeout;
    return event_->Wait(limit, owner_.clock_) == platform::NamedEvent::WaitResult::kSignaled;
  }

 private:
  std::unique_ptr<platform::NamedEvent> event_;
};

class SimHandheld::SimThread final : public Thread {
 public:
  SimThread(SimHandheld& owner, std::thread thread) : owner_(owner), thread_(std::move(thread)) {}
  ~SimThread() override {
    // Destroying a std::thread that is still joinable ends the program, so an owner that never
    // called Join waits here, without a service call being recorded.
    if (thread_.joinable()) thread_.join();
  }
  void Join() override {
    owner_.Service("WaitForSingleObject");
    if (thread_.joinable()) thread_.join();
  }

 private:
  SimHandheld& owner_;
  std::thread thread_;
};

// The controller is built from config_, since the parameter has been moved from by then; this
// relies on config_ being declared before controller_. The fixed entry stores this object's
// address and fixed_entry_word_ points into the object, so it must stay where it was built.
SimHandheld::SimHandheld(platform::Clock& clock, HandheldConfig config)
    : clock_(clock),
      config_(std::move(config)),
      controller_(config_.controller),
      uart_(clock),
      fixed_entry_{&SimHandheld::FixedControl, this},
      fixed_entry_word_(&fixed_entry_) {}

SimHandheld::~SimHandheld() {
  std::set<platform::Clock::TimerId> timers;
  {
    std::lock_guard lock(mutex_);
    // Leaves the set empty, so a callback that still runs erases an id that is no longer there,
    // which does nothing.
    timers.swap(timers_);
  }
  // Not under the lock: a callback that runs now waits for it, and cancelling waits for
  // the callback.
  for (const auto id : timers) clock_.CancelTimer(id);
}

void SimHandheld::Log(std::string line) { log_.push_back(std::move(line)); }

void SimHandheld::Service(const char* name) {
  // Outside RunPowerHandler power_thread_ holds the default id, which matches no running thread,
  // so nothing is counted.
  if (std::this_thread::get_id() != power_thread_.load()) return;
  std::lock_guard lock(mutex_);
  ++counters_.services_in_power_handler;
  Log(std::string("service in power handler: ") + name);
}

RegisterWindow* SimHandheld::ReserveWindow(std::uint32_t size) {
  Service("VirtualAlloc");
  std::lock_guard lock(mutex_);
  // Counted before the comparison, so the first call is number 1 and a setting of 0 never matches.
  // Failed calls count too.
  if (++reserve_calls_ == config_.fail_reserve) {
    Log("reserve fails");
    return nullptr;
  }
  // Held by pointer, so the window handed to the driver keeps its address when the vector grows.
  ranges_.push_back(std::make_unique<Range>(*this, size));
  ++counters_.live_windows;
  return ranges_.back().get();
}

bool SimHandheld::BindWindow(RegisterWindow* range, std::uint32_t address, std::uint32_t size,
                             bool physical) {
  Service("VirtualCopy");
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(ranges_.begin(), ranges_.end(),
                               [&](const auto& r) { return r.get() == range; });
  Range* r = it == ranges_.end() ? nullptr : it->get();
  // The counter comes first in the condition, so calls that fail for another reason are numbered
  // as well. A window can be bound once, and to no more than it reserved.
  if (++bind_calls_ == config_.fail_bind || !r || r->released || r->bound || size > r->size) {
    Log("bind fails");
    return false;
  }
  // A physical address arrives divided by 256, as VirtualCopy takes it: 0x40E000 becomes
  // 0x40E00000.
  r->address = physical ? address << 8 : address;
  r->bound = true;
  // Does nothing if the address was mapped before, so register contents outlive the window and a
  // later mapping finds them. The extra word covers a size that is not a multiple of 4: 6 bytes
  // give 2 words.
  memory_.try_emplace(r->address, std::vector<std::uint32_t>(size / 4 + 1));
  char line[32];
  std::snprintf(line, sizeof line, "map 0x%08X", r->address);
  Log(line);
  return true;
}

void SimHandheld::ReleaseWindow(RegisterWindow* range) {
  Service("VirtualFree");
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(ranges_.begin(), ranges_.end(),
                               [&](const auto& r) { return r.get() == range; });
  if (it == ranges_.end() || (*it)->released) {
    ++counters_.bad_accesses;
    return;
  }
  Range& r = **it;
  // The Range stays in ranges_, so a late access through the old pointer reaches Access and is
  // counted instead of touching freed memory.
  r.released = true;
  --counters_.live_windows;
  if (!r.bound) return;
  char line[32];
  std::snprintf(line, sizeof line, "unmap 0x%08X", r.address);
  Log(line);
}

std::uint32_t SimHandheld::Access(Range& r, std::uint32_t offset, std::uint32_t value,
                                  bool write) {
  std::lock_guard lock(mutex_);
  // Only whole aligned words inside the window pass: with 0x100 bytes reserved, offset 0xFC is the
  // last good one. Anything else is counted, reads as 0 and changes nothing.
  if (r.released || !r.bound || offset % 4 != 0 || offset + 4 > r.size) {
    ++counters_.bad_accesses;
    return 0;
  }
  if (r.address == kPortAddress) {
    if (!write) return uart_.Read(offset);
    // uart_ yields a byte only for a data write through a programmed port, so divisor and control
    // writes never reach the controller.
    if (const auto byte = uart_.Write(offset, value)) {
      if (const auto answer = controller_.Receive(*byte)) Deliver(*answer);
    }
    return 0;
  }
  if (r.address == kGpioAddress && write) {
    WriteGpio(offset, value);
    return 0;
  }
  auto& memory = memory_[r.address];
  if (write) memory[offset / 4] = value;
  return memory[offset / 4];
}

// Line 69 resets the controller while it is driven high: an output, on its plain GPIO
// function. The set and clear registers move the pin level.
void SimHandheld::WriteGpio(std::uint32_t offset, std::uint32_t value) {
  auto& gpio = memory_[kGpioAddress];
  // Set and clear writes are not stored under their own offsets; they change only the level bits
  // given as 1 in the value, and leave the other lines as they were.
  if (offset == reg::kGpsr2)
    gpio[kGplr2 / 4] |= value;
  else if (offset == reg::kGpcr2)
    gpio[kGplr2 / 4] &= ~value;
  else
    gpio[offset / 4] = value;
  const bool driven = (gpio[reg::kGpdr2 / 4] & reg::kResetLineBit) &&
                      !(gpio[reg::kGafr2L / 4] & (0x3u << 10));
  const bool high = driven && (gpio[kGplr2 / 4] & reg::kResetLineBit);
  // Every GPIO write ends here, so the controller hears of changes only. Turning the line into an
  // input or giving it another function counts as going low.
  if (high == reset_line_high_) return;
  reset_line_high_ = high;
  controller_.SetReset(high);
}

// Needs mutex_ held. A transmission without delay enters the FIFO before the caller goes on; a
// delayed one arrives from a clock callback, which takes the lock itself.
void SimHandheld::Deliver(const SimController::Transmission& t) {
  if (t.delay <= Millis(0)) {
    if (uart_.Receive(t.bytes)) Raise();
    return;
  }
  // The callback takes the lock, so it cannot run before its id is recorded.
  auto id = std::make_shared<platform::Clock::TimerId>(0);
  *id = clock_.StartTimer(t.delay, false, [this, t, id] {
    std::lock_guard lock(mutex_);
    timers_.erase(*id);
    // An answer whose epoch the controller no longer holds as current is dropped here, even though
    // its timer was not cancelled.
    if (controller_.Current(t.epoch) && uart_.Receive(t.bytes)) Raise();
  });
  timers_.insert(*id);
}

// One signal stands for all bytes that arrive until InterruptDone, which looks at the FIFO again;
// without that second look, bytes arriving during service would go unannounced. With no event
// bound they just wait.
void SimHandheld::Raise() {
  if (!irq_event_ || irq_in_service_) return;
  irq_in_service_ = true;
  irq_event_->Signal();
}

// The entry reached through KernelWord. It skips Service, so a power handler may call it without
// being counted as using a system service.
bool SimHandheld::FixedControl(void* context, std::uint32_t code, std::uint32_t third,
                               std::uint32_t fifth, std::uint32_t* word) {
  return static_cast<SimHandheld*>(context)->Control(code, third, fifth, word, true);
}

bool SimHandheld::PlatformControl(std::uint32_t code, std::uint32_t third, std::uint32_t fifth,
                                  std::uint32_t* word) {
  Service("KernelIoControl");
  return Control(code, third, fifth, word, false);
}

// Common to both entries. Interrupt wakes are counted instead of logged, and an unknown code is
// logged before it is refused.
bool SimHandheld::Control(std::uint32_t code, std::uint32_t third, std::uint32_t fifth,
                          std::uint32_t* word, bool fixed) {
  {
    std::lock_guard lock(mutex_);
    if (fixed) ++counters_.fixed_controls;
    if (code == kControlInterruptWake) {
      ++counters_.interrupt_wakes;
    } else {
      char line[64];
      std::snprintf(line, sizeof line, fifth >= 0x1000 ? "%s %u(%u, 0x%X)" : "%s %u(%u, %u)",
                    fixed ? "fixed" : "control", code, third, fifth);
      Log(line);
    }
    switch (code) {
      case kControlPowerOn:
        controller_.PowerOn();
        break;
      case kControlPowerOff:
        uart_.PowerOff();
        break;
      case kControlLineState:
        if (word) *word = config_.line_word;
        break;
      case kControlGpioEdge:
      case kControlInterruptWake:
      case kControlPause:
        break;
      default:
        return false;
    }
  }
  // Slept after the lock is released, so that timer callbacks and other threads can get at the
  // devices during the pause.
  if (code == kControlPause) clock_.Sleep(Millis(fifth));
  return true;
}

// Returns the address of a word that itself holds the entry's address, so the caller dereferences
// twice. Any other address gives null.
const ControlEntry* const* SimHandheld::KernelWord(std::uint32_t address) {
  return address == kFixedControlAddress ? &fixed_entry_word_ : nullptr;
}

bool SimHandheld::InterruptInitialize(std::uint32_t irq, Event& event) {
  Service("InterruptInitialize");
  auto* local = dynamic_cast<LocalEvent*>(&event);
  std::lock_guard lock(mutex_);
  // Raise needs LocalEvent's Signal, so a named event is refused.
  if (irq != kControllerIrq || !local) return false;
  irq_event_ = local;
  irq_in_service_ = false;
  counters_.interrupt_bound = true;
  Log("interrupt 26 bound");
  // Bytes that came before the binding had no event to signal, so they are announced now.
  if (uart_.DataWaiting()) Raise();
  return true;
}

void SimHandheld::InterruptDone(std::uint32_t irq) {
  Service("InterruptDone");
  std::lock_guard lock(mutex_);
  if (irq != kControllerIrq) return;
  irq_in_service_ = false;
  // The in-service mark is already cleared, so Raise signals again for what is left in the FIFO.
  if (uart_.DataWaiting()) {
    ++counters_.acks_with_data;
    Raise();
  }
}

void SimHandheld::InterruptDisable(std::uint32_t irq) {
  Service("InterruptDisable");
  std::lock_guard lock(mutex_);
  if (irq != kControllerIrq || !irq_event_) return;
  irq_event_ = nullptr;
  irq_in_service_ = false;
  counters_.interrupt_bound = false;
  Log("interrupt 26 unbound");
}

std::unique_ptr<Event> SimHandheld::CreateEvent(const std::string& name, bool manual_reset,
                                                bool initial_state) {
  Service("CreateEvent");
  {
    std::lock_guard lock(mutex_);
    if (++event_calls_ == config_.fail_event) {
      Log("event fails");
      return nullptr;
    }
  }
  std::unique_ptr<SimEvent> event;
  if (name.empty()) {
    event = std::make_unique<LocalEvent>(*this, manual_reset, initial_state);
  } else {
    // The prefix goes into the system-wide name only; the event's own name and the log keep the
    // driver's spelling.
    auto shared =
        platform::NamedEvent::Create(config_.event_prefix + name, manual_reset, initial_state);
    if (!shared) return nullptr;
    event = std::make_unique<SharedEvent>(*this, name, std::move(shared));
  }
  std::lock_guard lock(mutex_);
  ++counters_.live_events;
  Log("event " + (name.empty() ? std::string("(unnamed)") : name));
  return event;
}

void SimHandheld::EventClosed(SimEvent* event) {
  std::lock_guard lock(mutex_);
  --counters_.live_events;
  // Drops the pointer with the event, or the next Raise would signal a destroyed object.
  if (irq_event_ && static_cast<SimEvent*>(irq_event_) == event) {
    ++counters_.event_closed_while_bound;
    irq_event_ = nullptr;
    counters_.interrupt_bound = false;
  }
  Log("close " + (event->name().empty() ? std::string("(unnamed)") : event->name()));
}

std::unique_ptr<Thread> SimHandheld::CreateThread(std::function<void()> body) {
  Service("CreateThread");
  {
    std::lock_guard lock(mutex_);
    if (config_.fail_thread) {
      Log("thread fails");
      return nullptr;
    }
    // Counted before the thread exists, so a body that ends at once cannot take the count below
    // zero.
    ++counters_.live_threads;
    Log("thread start");
  }
  return std::make_unique<SimThread>(*this, std::thread([this, body = std::move(body)] {
                                       t_driver_thread = true;
                                       body();
                                       std::lock_guard lock(mutex_);
                                       --counters_.live_threads;
                                       Log("thread end");
                                     }));
}

void SimHandheld::SetThreadPriority(int priority) {
  Service("CeSetThreadPriority");
  if (t_driver_thread) driver_thread_priority_ = priority;
}

void SimHandheld::Sleep(Millis duration) {
  Service("Sleep");
  if (duration == Millis(1)) {
    std::lock_guard lock(mutex_);
    ++counters_.one_ms_sleeps;
  }
  clock_.Sleep(duration);
}

void SimHandheld::Touch(std::uint16_t x, std::uint16_t y) {
  std::lock_guard lock(mutex_);
  Deliver(controller_.Touch(x, y));
}

void SimHandheld::Release() {
  std::lock_guard lock(mutex_);
  Deliver(controller_.Release());
}

void SimHandheld::Key() {
  std::lock_guard lock(mutex_);
  Deliver(controller_.Key());
}

void SimHandheld::SetControllerConfig(const ControllerConfig& config) {
  std::lock_guard lock(mutex_);
  controller_.set_config(config);
}

// Marks the calling thread for Service while the handler runs. mutex_ must not be held here, since
// the handler's services and register accesses lock it.
void SimHandheld::RunPowerHandler(const std::function<void()>& handler) {
  power_thread_ = std::this_thread::get_id();
  handler();
  power_thread_ = std::thread::id{};
}

std::string SimHandheld::TakeWire() {
  std::lock_guard lock(mutex_);
  return controller_.TakeWire();
}

std::vector<std::string> SimHandheld::TakeLog() {
  std::lock_guard lock(mutex_);
  return std::exchange(log_, {});
}

SimHandheld::Counters SimHandheld::counters() const {
  std::lock_guard lock(mutex_);
  Counters c = counters_;
  // The port keeps its own statistics; they are joined in this copy, and counters_.uart itself is
  // never filled.
  c.uart = uart_.stats();
  return c;
}

// Transmissions still waiting on a timer are not seen, so a quiet handheld can become busy again
// as the clock moves on.
bool SimHandheld::Quiet() const {
  std::lock_guard lock(mutex_);
  return !irq_in_service_ && !uart_.DataWaiting();
}

bool SimHandheld::PortProgrammed() const {
  std::lock_guard lock(mutex_);
  return uart_.Programmed();
}

std::uint32_t SimHandheld::ModemControl() const {
  std::lock_guard lock(mutex_);
  return uart_.modem_control();
}

// Takes the address as stored after the shift. An unmapped address or an offset past the end gives
// 0 and is not counted as a bad access. The serial port also gives 0, since its registers live in
// uart_.
std::uint32_t SimHandheld::Peek(std::uint32_t address, std::uint32_t offset) const {
  std::lock_guard lock(mutex_);
  const auto it = memory_.find(address);
  return it == memory_.end() || offset / 4 >= it->second.size() ? 0 : it->second[offset / 4];
}

}  // namespace tovix::kvb::sim
