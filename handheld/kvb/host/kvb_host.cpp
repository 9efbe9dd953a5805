// kvb-host: the simulated handheld with a device manager of sorts. It loads libKVB.so as
// the device manager would (by name, its entry points looked up), starts it, and lets a
// user call control codes and play with the controller; `watch` opens the driver's named
// touch and keyboard events from another process and prints every signal.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handheld/kvb/serial_link.h"
#include "handheld/kvb/sim/sim_handheld.h"
#include "handheld/kvb/stream_entry.h"
#include "platform/named_event.h"
#include "tovix_version.h"

namespace {

using tovix::kvb::sim::ControllerConfig;
using tovix::kvb::sim::SimHandheld;
using tovix::platform::Millis;

// Points at main's local SimHandheld while the driver is in use, and is null otherwise, as during
// watch.
SimHandheld* g_handheld = nullptr;

constexpr const char* kUsage =
    "usage: kvb-host [--driver PATH] [--controller OPTIONS] COMMAND\n"
    "       kvb-host --help | --version\n"
    "Loads the KVB stream driver (libKVB.so) on a simulated handheld, as the device manager\n"
    "would, and calls it.\n"
    "\n"
    "commands:\n"
    "  call CODE [--in HEX,HEX,...] [--in-len N] [--out-len N]\n"
    "        load the driver, call one control code, print the buffers, unload\n"
    "  serve  load the driver and take commands from standard input, one a line:\n"
    "        call ... (as above), touch X Y, release, key, suspend, wire, quit\n"
    "  watch [--count N]\n"
    "        open \"event.kvb.touch\" and \"event.kvb.keyboard\" (from a driver that\n"
    "        another kvb-host serves) and print each signal; N signals, or until killed\n"
    "\n"
    "The input length is the driver's parameter p (its low byte) or code 15's value; it\n"
    "defaults to the number of --in bytes. Numbers may be decimal or 0x-hex.\n"
    "\n"
    "controller OPTIONS, comma-separated: slow=MS (answer MS late), silent (answer\n"
    "nothing), only91 (no answer to 0x94), parity (corrupt bytes before each report),\n"
    "short (cut reports short), raw=XX (report to raw packets: 18, 19 or 1A)\n";

// Takes decimal, 0x-hex and, by strtoull's base 0, octal after a leading zero, so "010" is 8. On
// failure *value stays as it was.
bool ParseNumber(const std::string& text, unsigned long long limit, unsigned long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // The end check rejects trailing text, and with it a bare "0x", which is what an empty hex byte
  // turns into. The minus check is there because strtoull negates instead of failing:
  // "-18446744073709551615" would come out as 1.
  if (errno != 0 || *end != '\0' || v > limit || text[0] == '-') return false;
  *value = v;
  return true;
}

// Changes only the options that are named, so an empty list succeeds and leaves the defaults.
// Options before a bad one have already been stored when it returns false.
bool ParseController(const std::string& list, ControllerConfig* config) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    // "slow=300" splits into "slow" and "300"; without an equals sign the whole item is the key. A
    // known key with an unusable value matches no branch and is reported like an unknown one.
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : item.substr(eq + 1);
    unsigned long long v = 0;
    if (key == "slow" && ParseNumber(arg, 60'000, &v)) {
      config->reply_delay = Millis(v);
    } else if (key == "silent" && arg.empty()) {
      config->silent = true;
    } else if (key == "only91" && arg.empty()) {
      config->answers_94 = false;
    } else if (key == "parity" && arg.empty()) {
      config->parity_errors = true;
    } else if (key == "short" && arg.empty()) {
      config->cut_short = true;
    } else if (key == "raw" && ParseNumber("0x" + arg, 0xFF, &v)) {
      config->raw_reply = static_cast<std::uint8_t>(v);
    } else {
      std::cerr << "kvb-host: unknown controller option \"" << item << "\"\n";
      return false;
    }
  }
  return true;
}

// The device manager's view of a stream driver: its library and entry points.
class StreamDriver {
 public:
  static std::unique_ptr<StreamDriver> Load(const std::string& path) {
    // RTLD_NOW resolves the driver's symbols here, so an undefined one shows up as a load error
    // and not at some later call. RTLD_LOCAL keeps the driver's own symbols out of libraries
    // loaded afterwards.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::cerr << "kvb-host: " << dlerror() << "\n";
      return nullptr;
    }
    // The object owns the library before the lookups start, so a missing entry point unloads it
    // again on the way out.
    std::unique_ptr<StreamDriver> d(new StreamDriver(library));
    // Stops at the first name that is missing, so only that one is reported.
    const bool all = d->Find("KVB_Init", d->init) && d->Find("KVB_Deinit", d->deinit) &&
                     d->Find("KVB_Open", d->open) && d->Find("KVB_Close", d->close) &&
                     d->Find("KVB_IOControl", d->io_control) &&
                     d->Find("KVB_PowerUp", d->power_up) && d->Find("KVB_PowerDown", d->power_down);
    return all ? std::move(d) : nullptr;
  }
  // The entry pointers dangle from here on, so KVB_Close and KVB_Deinit must have been called
  // before.
  ~StreamDriver() { dlclose(library_); }

  // decltype takes only the types from the stream entry header, so this program needs no link to
  // the driver. dlsym cannot check them: the header and the loaded library have to agree.
  decltype(&KVB_Init) init = nullptr;
  decltype(&KVB_Deinit) deinit = nullptr;
  decltype(&KVB_Open) open = nullptr;
  decltype(&KVB_Close) close = nullptr;
  decltype(&KVB_IOControl) io_control = nullptr;
  decltype(&KVB_PowerUp) power_up = nullptr;
  decltype(&KVB_PowerDown) power_down = nullptr;

 private:
  explicit StreamDriver(void* library) : library_(library) {}
  template <class F>
  bool Find(const char* name, F& entry) {
    entry = reinterpret_cast<F>(dlsym(library_, name));
    if (!entry) std::cerr << "kvb-host: the driver has no " << name << "\n";
    return entry != nullptr;
  }
  void* library_;
};

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  std::string text;
  // Room for a space, two digits and the terminating zero.
  char hex[4];
  for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
    text += hex;
  }
  return text;
}

// call CODE [--in HEX,...] [--in-len N] [--out-len N], from its words.
bool Call(StreamDriver& driver, KvbContext open, const std::vector<std::string>& words) {
  unsigned long long code = 0, in_len = 0, out_len = 0;
  bool have_in_len = false;
  std::vector<std::uint8_t> in;
  // words[0] is the word "call" itself, both from the command line and from a line in serve.
  if (words.size() < 2 || !ParseNumber(words[1], UINT32_MAX, &code)) {
    std::cerr << "kvb-host: call needs a control code\n";
    return false;
  }
  for (std::size_t i = 2; i < words.size(); i += 2) {  // every option takes a value
    const std::string& w = words[i];
    // An option at the very end gets an empty value, which the number parser refuses.
    const std::string arg = i + 1 < words.size() ? words[i + 1] : "";
    unsigned long long v = 0;
    if (w == "--in") {
      std::stringstream list(arg);
      std::string byte;
      while (std::getline(list, byte, ',')) {
        // Bytes are hex without a prefix, so "1F,02" gives 0x1F and 0x02. A repeated --in adds to
        // the bytes already there.
        if (!ParseNumber("0x" + byte, 0xFF, &v)) {
          std::cerr << "kvb-host: bad byte \"" << byte << "\"\n";
          return false;
        }
        in.push_back(static_cast<std::uint8_t>(v));
      }
    } else if (w == "--in-len" && ParseNumber(arg, UINT32_MAX, &in_len)) {
      have_in_len = true;
    } else if (!(w == "--out-len" && ParseNumber(arg, UINT32_MAX, &out_len))) {
      std::cerr << "kvb-host: bad argument \"" << w << "\"\n";
      return false;
    }
  }
  // Must come before the resize below, or the default would be 256 or more and not the number of
  // bytes given. The 256 bytes also cover the most that code 32 reads, as its count is a single
  // byte.
  if (!have_in_len) in_len = in.size();
  // The lengths are parameters, not sizes: the buffers hold whatever a result needs.
  in.resize(std::max<std::size_t>(in.size(), 256));
  std::vector<std::uint8_t> out(16);
  std::uint32_t returned = 0;
  const int ok = driver.io_control(open, static_cast<std::uint32_t>(code), in.data(),
                                   static_cast<std::uint32_t>(in_len), out.data(),
                                   static_cast<std::uint32_t>(out_len), &returned);
  // Both buffers and the returned word are printed for every code, since the place of the result
  // depends on the code: a touch read fills the first six bytes of the input buffer.
  std::printf(
      "KVB_IOControl(%llu) = %s\n  input buffer:  %s\n  output buffer: %s\n"
      "  returned:      0x%08X\n",
      code, ok ? "TRUE" : "FALSE", Hex(in, 16).c_str(), Hex(out, 16).c_str(), returned);
  std::fflush(stdout);
  return ok != 0;
}

// Splits at any run of white space; a blank line gives an empty list, which Serve skips.
std::vector<std::string> Words(const std::string& line) {
  std::stringstream s(line);
  std::vector<std::string> words;
  for (std::string w; s >> w;) words.push_back(w);
  return words;
}

// Lets the interrupt thread take in what the controller sent before the next command.
void Settle() {
  while (!g_handheld->Quiet()) std::this_thread::yield();
}

// Runs until "quit" or the end of standard input and returns 0 either way.
int Serve(StreamDriver& driver, KvbContext open) {
  std::printf("ready\n");
  // Standard output is usually fully buffered when it is a pipe, so without the flush a program
  // that drives this one would wait for the line in vain. The flush after each command has the
  // same reason.
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    const auto w = Words(line);
    unsigned long long x = 0, y = 0;
    if (w.empty()) continue;
    if (w[0] == "quit") break;
    if (w[0] == "call") {
      // The result is dropped because Call has already printed it, and a failed call does not end
      // the session.
      Call(driver, open, w);
    } else if (w[0] == "touch" && w.size() == 3 && ParseNumber(w[1], 0xFFFF, &x) &&
               ParseNumber(w[2], 0xFFFF, &y)) {
      g_handheld->Touch(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
      // Without this, a "call 4" on the next line could still read the touch before this one.
      Settle();
    } else if (w[0] == "release") {
      g_handheld->Release();
      Settle();
    } else if (w[0] == "key") {
      g_handheld->Key();
      Settle();
    } else if (w[0] == "suspend") {
      // Commands run one after another on this thread, so a suspend asked for here falls between
      // two calls and never during one.
      g_handheld->RunPowerHandler([&] { driver.power_down(open); });
      g_handheld->RunPowerHandler([&] { driver.power_up(open); });
      std::printf("suspended and resumed\n");
    } else if (w[0] == "wire") {
      std::printf("%s\n", g_handheld->TakeWire().c_str());
    } else {
      std::printf("unknown command: %s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}

int Watch(const std::vector<std::string>& words) {
  // Zero means no limit, so --count 0 behaves like no count at all.
  unsigned long long count = 0;
  if (words.size() == 3 && words[1] == "--count") {
    if (!ParseNumber(words[2], 1'000'000, &count)) return 2;
  } else if (words.size() != 1) {
    std::cerr << kUsage;
    return 2;
  }
  using tovix::platform::NamedEvent;
  const auto touch = NamedEvent::Open(tovix::kvb::kTouchEventName);
  const auto keyboard = NamedEvent::Open(tovix::kvb::kKeyboardEventName);
  if (!touch || !keyboard) {
    std::cerr << "kvb-host: the driver's events are not there; start \"kvb-host serve\" first\n";
    return 1;
  }
  std::printf("watching\n");
  std::fflush(stdout);
  tovix::platform::SystemClock clock;
  // The two events are waited for in turn, 20 ms each, so a signal on one is held up by at most
  // about one such wait on the other.
  for (unsigned long long seen = 0; count == 0 || seen < count;) {
    for (const auto& [event, name] :
         {std::pair{touch.get(), "touch"}, {keyboard.get(), "keyboard"}}) {
      if (event->Wait(Millis(20), clock) != NamedEvent::WaitResult::kSignaled) continue;
      std::printf("%s\n", name);
      std::fflush(stdout);
      ++seen;
    }
  }
  return 0;
}

// Beside the program in the build tree; in the private library folder once installed.
std::string DefaultDriverPath() {
  char self[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // A bare name makes dlopen look through the system's library search path.
  if (n <= 0) return "libKVB.so";
  std::string path(self, static_cast<std::size_t>(n));
  // Keeps the trailing slash, so names can be appended directly.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::string beside = folder + "libKVB.so";
  if (access(beside.c_str(), R_OK) == 0) return beside;
  // Not checked here; if nothing lies there, Load prints the loader's message.
  return folder + TOVIX_LIB_FROM_BIN "/libKVB.so";
}

}  // namespace

// The driver finds its handheld here, as a driver on the device finds the kernel.
extern "C" tovix::kvb::Handheld* KvbSystemHandheld() {
  return g_handheld;
}

// Exits with 0 on success, 1 when the driver or its events cannot be had, 2 on wrong usage and 3
// when the driver fails a single call.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "kvb-host (Wavorin) " << TOVIX_VERSION << "\n";
    return 0;
  }
  std::string driver_path = DefaultDriverPath();
  tovix::kvb::sim::HandheldConfig config;
  std::size_t i = 0;
  // Options come in pairs and end at the first word without "--", so those after "call" stay with
  // the command. An option without a value is left over as the command and rejected below.
  for (; i + 1 < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    if (args[i] == "--driver") {
      driver_path = args[i + 1];
    } else if (args[i] != "--controller" || !ParseController(args[i + 1], &config.controller)) {
      std::cerr << kUsage;
      return 2;
    }
  }
  const std::vector<std::string> command(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (command.empty() || (command[0] != "call" && command[0] != "serve" && command[0] != "watch")) {
    std::cerr << kUsage;
    return 2;
  }
  // Returns before a handheld or driver exists here, because the events to watch belong to a
  // driver in another process.
  if (command[0] == "watch") return Watch(command);

  tovix::platform::SystemClock clock;
  SimHandheld handheld(clock, config);
  // Set before the driver is loaded, since the driver gets its handheld through KvbSystemHandheld.
  g_handheld = &handheld;
  int status = 1;
  // The driver's scope ends with this block, so the library is unloaded while the handheld it runs
  // on still exists.
  if (auto driver = StreamDriver::Load(driver_path)) {
    const KvbContext device = driver->init(0);
    if (device == 0) {
      std::cerr << "kvb-host: KVB_Init failed\n";
    } else {
      const KvbContext open = driver->open(device, 0, 0);
      status =
          command[0] == "serve" ? Serve(*driver, open) : (Call(*driver, open, command) ? 0 : 3);
      // Undoes the start in reverse: the open context is closed before the device it came from is
      // shut down.
      driver->close(open);
      driver->deinit(device);
    }
  }
  g_handheld = nullptr;
  return status;
}
