/*
 * Brings up the serial port and the controller behind it, then moves received bytes from the port
 * to a sink on a dedicated thread. Startup maps the windows, programs the port, pulses reset and
 * creates the events before the thread that depends on them; Shutdown undoes this, ending the
 * thread first. The power handlers reuse the mapped windows and switch Control to another route
 * while they run. Driver joins the link to the core, which gets its bytes through the sink.
 */
#include "handheld/kvb/serial_link.h"

#include "handheld/kvb/registers.h"

namespace tovix::kvb {

namespace {

constexpr std::uint32_t kLineStateMask = 0x1C0F;
constexpr std::uint32_t kGpioEdgeSettings[] = {0xA0000, 0xA0004, 0xA0002};
constexpr std::uint32_t kResetPulseMs = 50;
constexpr std::uint32_t kSuspendPauseMs = 1000;
constexpr std::uint8_t kSuspendNotice = 0x92;

}  // namespace

SerialLink::SerialLink(Handheld& handheld)
    : handheld_(handheld), fixed_control_(handheld.KernelWord(kFixedControlAddress)) {}

bool SerialLink::Startup(ByteSink sink) {
  // Held windows mark a started link; a second call keeps the first sink and ignores the new one.
  if (windows_) return true;
  windows_ = WindowSet::Map(handheld_, kDriverWindowMask);
  if (!windows_) return false;
  uart_ = windows_->slot(kSerialPortWindow);
  gpio_ = windows_->slot(kGpioWindow);
  power_ = windows_->slot(kPowerWindow);

  ProgramSerialPort();
  ResetPulse();
  std::uint32_t zero = 0;
  for (const std::uint32_t setting : kGpioEdgeSettings)
    Control(kControlGpioEdge, kControllerIrq, setting, &zero);
  Control(kControlPowerOn, kControllerIrq, 4);

  interrupt_ = handheld_.CreateEvent("", false, false);
  if (interrupt_) handheld_.InterruptInitialize(kControllerIrq, *interrupt_);
  touch_ = handheld_.CreateEvent(kTouchEventName, false, false);
  keyboard_ = handheld_.CreateEvent(kKeyboardEventName, false, false);
  reply_ = handheld_.CreateEvent("", false, false);
  if (interrupt_ && touch_ && keyboard_ && reply_) {
    // Both are set before the thread exists, because it reads them as soon as it runs. Clearing
    // stop_ also lets the link start again after a Shutdown.
    sink_ = std::move(sink);
    stop_ = false;
    thread_ = handheld_.CreateThread([this] { InterruptThread(); });
  }
  if (!thread_) {
    // Copes with a partial start: it tests the thread and the interrupt event before using them,
    // and resetting an empty pointer does nothing.
    Shutdown();
    return false;
  }
  return true;
}

void SerialLink::Shutdown() {
  if (thread_) {
    // Set before the event, so the woken thread finds it. The thread waits without a time-out, and
    // without the Set the Join would not return.
    stop_ = true;
    interrupt_->Set();
    thread_->Join();
    thread_.reset();
  }
  if (interrupt_) {
    // Unbound first: the kernel must not signal an event that is gone.
    handheld_.InterruptDisable(kControllerIrq);
    interrupt_.reset();
  }
  windows_.reset();
  uart_ = gpio_ = power_ = nullptr;
  touch_.reset();
  keyboard_.reset();
  reply_.reset();
}

bool SerialLink::Control(std::uint32_t code, std::uint32_t third, std::uint32_t fifth,
                         std::uint32_t* word) {
  if (in_power_handler_) {
    // The word at the fixed address is read again on each call, so the entry in force at that
    // moment is used.
    const ControlEntry* entry = *fixed_control_;
    return entry->call(entry->context, code, third, fifth, word);
  }
  return handheld_.PlatformControl(code, third, fifth, word);
}

void SerialLink::Update(RegisterWindow* window, std::uint32_t offset, std::uint32_t clear,
                        std::uint32_t set) {
  window->Write(offset, (window->Read(offset) & ~clear) | set);
}

// 57,600 bit/s, 8 data bits, no parity, one stop bit, FIFOs on; the port's own receive
// interrupt stays off (the controller has a line of its own).
void SerialLink::ProgramSerialPort() {
  std::uint32_t word = 0;
  Control(kControlLineState, 4, 4, &word);
  // Only the masked bits count: 0xE0F1 leaves 0x0001 and gives true, 0x0401 stays 0x0401 and gives
  // false.
  line_state_ = (word & kLineStateMask) == 1;

  // Lines 42 and 43 to alternate functions 1 and 2; 42 an input, 43 an output.
  Update(gpio_, reg::kGafr1L, 0xFu << 20, (0x1u << 20) | (0x2u << 22));
  // Lines count from 32 in this register, so 42 and 43 are bits 10 and 11; the function register
  // above has two bits a line, hence bits 20-23.
  Update(gpio_, reg::kGpdr1, 1u << 10, 1u << 11);

  uart_->Write(reg::kInterruptEnable, 0);
  uart_->Write(reg::kLineControl, reg::kLcr8N1);
  uart_->Write(reg::kFifoControl, reg::kFcrResetBoth);
  uart_->Write(reg::kFifoControl, reg::kFcrEnable);
  Update(uart_, reg::kModemControl, line_state_ ? reg::kMcrOut2 : 0,
         line_state_ ? 0 : reg::kMcrOut2);
  uart_->Write(reg::kInfraredSelect, 0);
  Update(uart_, reg::kLineControl, 0, reg::kLcrDivisorLatch);
  uart_->Write(reg::kInterruptEnable, 0);  // divisor high
  uart_->Write(reg::kData, reg::kDivisor57600);
  // The latch must close before the next write, or the unit enable bit would land in the divisor's
  // high byte.
  Update(uart_, reg::kLineControl, reg::kLcrDivisorLatch, 0);
  Update(uart_, reg::kInterruptEnable, 0, reg::kIerUnitEnable);
}

void SerialLink::ResetPulse() {
  Update(gpio_, reg::kGafr2L, 0x3u << 10, 0);  // line 69 a plain GPIO
  Update(power_, reg::kPgsr2, reg::kResetLineBit, 0);  // low during sleep
  // The level is set low before the line becomes an output, so it does not start out high. Set and
  // clear registers act only on the bits written as 1, so no read is needed.
  gpio_->Write(reg::kGpcr2, reg::kResetLineBit);
  Update(gpio_, reg::kGpdr2, 0, reg::kResetLineBit);
  gpio_->Write(reg::kGpsr2, reg::kResetLineBit);
  Control(kControlPause, 4, kResetPulseMs);
  gpio_->Write(reg::kGpcr2, reg::kResetLineBit);
  handheld_.Sleep(Millis(20));
}

// One byte at a time on the transmitter-empty bit: the FIFO is never filled.
void SerialLink::SendByte(std::uint8_t byte) {
  while (!(uart_->Read(reg::kLineStatus) & reg::kLsrTransmitterEmpty)) handheld_.Sleep(Millis(1));
  uart_->Write(reg::kData, byte);
}

void SerialLink::InterruptThread() {
  handheld_.SetThreadPriority(kInterruptThreadPriority);
  while (!stop_) {
    // Several bytes may wait behind one wake-up, which is why the loop below drains the port.
    interrupt_->Wait(kWaitForever);
    Control(kControlInterruptWake, kControllerIrq, 0);
    if (stop_) {
      handheld_.InterruptDone(kControllerIrq);
      return;
    }
    // Every waiting byte before the interrupt is acknowledged. One status read per byte:
    // reading the status clears its error bits.
    for (std::uint32_t status = uart_->Read(reg::kLineStatus); status & reg::kLsrDataReady;
         status = uart_->Read(reg::kLineStatus)) {
      // Read even when the byte is bad: that removes it from the FIFO, and otherwise data-ready
      // would stay set and the loop would not end.
      const auto byte = static_cast<std::uint8_t>(uart_->Read(reg::kData));
      if (!(status & (reg::kLsrParityError | reg::kLsrFramingError))) sink_(byte);
    }
    handheld_.InterruptDone(kControllerIrq);
  }
}

void SerialLink::PowerDown() {
  if (!uart_) return;
  in_power_handler_ = true;
  while (!(uart_->Read(reg::kLineStatus) & reg::kLsrTransmitterEmpty)) {
  }
  Control(kControlPause, 4, kSuspendPauseMs);
  // Written straight to the register because SendByte may sleep; the poll above has already seen
  // the transmitter empty.
  uart_->Write(reg::kData, kSuspendNotice);
  Control(kControlPowerOff, kControllerIrq, 4);
  in_power_handler_ = false;
}

void SerialLink::PowerUp() {
  if (!uart_) return;
  in_power_handler_ = true;
  // Programs the port afresh, but neither pulses the reset line nor repeats the edge settings made
  // in Startup.
  ProgramSerialPort();
  Control(kControlPowerOn, kControllerIrq, 4);
  in_power_handler_ = false;
}

std::uint32_t Driver::Init() {
  // The core starts only once the link is up, since its calls on the link use the events and
  // windows made there.
  if (!link_.Startup([this](std::uint8_t byte) { core_.OnByte(byte); })) return 0;
  core_.Start();
  return kDeviceContext;
}

}  // namespace tovix::kvb
