// The control pipe of the real tovix, driven with tovixctl (which also starts the program)
// and with a bare client: the state, the radio, the wireless service, the adapter's name,
// export and import, and what a hostile or careless client gets.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "pipe/pipe_names.h"
#include "pipe/pipe_socket.h"
#include "platform/named_event.h"
#include "tests/e2e/e2e_support.h"
#include "tools/tovixctl/tovixctl.h"

namespace {

using namespace tovix::e2e;
using tovix::tools::kExitBadRequest;
using tovix::tools::kExitBusy;
using tovix::tools::kExitDone;
using tovix::tools::kExitFormatError;
using tovix::tools::kExitKeyRefused;
using tovix::tools::kExitNotRunning;

// A machine whose card is named ABCDEF, on Windows XP whose wireless service runs but
// manages nothing.
nlohmann::json Machine(const std::string& name = "default") {
  nlohmann::json d = Example(name);
  d["adapters"][0]["description"] = "ABCDEF";
  return d;
}

// Ends the program a test started through tovixctl, should the test stop half-way: the
// process whose environment names the test's machine.
class Reaper {
 public:
  explicit Reaper(const Scratch& s) : mark_("TOVIX_MACHINE=" + s.machine().string()) {}
  ~Reaper() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string environment = ReadFile(entry.path() / "environ");
      std::replace(environment.begin(), environment.end(), '\0', '\n');
      if (("\n" + environment).find("\n" + mark_ + "\n") != std::string::npos)
        ::kill(std::stoi(pid), SIGKILL);
    }
  }

 private:
  std::string mark_;
};

std::vector<std::string> StartEnvironment(const Scratch& s) {
  return {"TOVIX_MACHINE=" + s.machine().string(), "TOVIX_TEST_LOG=" + s.log().string(),
          "TOVIX_TEST_ANSWER=yes", "QT_QPA_PLATFORM=offscreen"};
}

TEST(PipeEndToEnd, StartedByTovixctlThenDriven) {
  Scratch s;
  s.WriteMachine(Machine());
  Reaper reaper(s);
  CtlRun r = Ctl(s, {"--start=" TOVIX_BINARY, "--timeout=60", "state"}, StartEnvironment(s));
  ASSERT_EQ(r.status, kExitDone) << r.err << ReadFile(s.log());
  EXPECT_EQ(r.out, "6: running, radio on, adapter controlled by tovix\n");
  EXPECT_TRUE(LogHas(s, "started visible", 1s)) << "ev_wl_run comes after the window opened";

  EXPECT_EQ(Ctl(s, {"raw", "001"}).out, "         0         6\n");
  EXPECT_EQ(Ctl(s, {"raw", "004\\tname\\t3"}).out, "         0         3\tABC\n");
  EXPECT_EQ(Ctl(s, {"adapter"}).out, "ABCDEF\n");
  EXPECT_EQ(Ctl(s, {"radio", "off"}).status, kExitDone);
  EXPECT_EQ(Ctl(s, {"state"}).out, "2: running, radio off, adapter controlled by tovix\n");
  // Polling stops with the radio, and the icon says so at once.
  EXPECT_TRUE(LogHas(s, "tip RF Output Circuit is disable.", 2s)) << ReadFile(s.log());
  EXPECT_EQ(Ctl(s, {"raw", "005\\t6"}).out, "         0\n");  // radio on, keeps running
  EXPECT_EQ(Ctl(s, {"raw", "001"}).out, "         0         6\n");
  for (const char* bad : {"05", "009", "004\\tname\\t-1", "005\\tsix"}) {
    r = Ctl(s, {"raw", bad});
    EXPECT_EQ(r.status, kExitBadRequest) << bad;
    EXPECT_EQ(r.out, " 268435458\n") << bad;
  }
  // "005" with 0: the radio goes off, the reply comes, then the program ends.
  r = Ctl(s, {"raw", "005\\t0"});
  EXPECT_EQ(r.out, "         0\n");
  EXPECT_TRUE(LogHas(s, "exit 0", 15s)) << ReadFile(s.log());
  EXPECT_EQ(Ctl(s, {"state"}).status, kExitNotRunning);
  EXPECT_EQ(ReadFile(s.log()).find("box "), std::string::npos) << ReadFile(s.log());
}

TEST(PipeEndToEnd, TheWirelessServiceTakesAndGivesBackTheCard) {
  Scratch s;
  s.WriteMachine(Example("xp"));  // the service manages the card
  Tovix tovix(s, {});
  ASSERT_TRUE(LogHas(s, "started visible")) << tovix.Stderr();
  EXPECT_EQ(Ctl(s, {"state"}).out,
            "14: running, radio on, adapter controlled by the wireless service\n");
  // Start-up's tips are in the log before the take; what counts is what comes after it.
  EXPECT_TRUE(LogHas(s, "tip SSID: OpenAir", 15s)) << ReadFile(s.log());
  const std::size_t before_take = ReadFile(s.log()).size();
  EXPECT_EQ(Ctl(s, {"service", "take"}).status, kExitDone);  // ten seconds with the service off
  EXPECT_EQ(Ctl(s, {"state"}).out, "6: running, radio on, adapter controlled by tovix\n");
  // Once taken, the link is tovix's again and the icon's tip says so: a new line of the log.
  const auto after = [&](std::size_t from) { return ReadFile(s.log()).substr(from); };
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (after(before_take).find("tip SSID: OpenAir") == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(after(before_take).find("tip SSID: OpenAir"), std::string::npos) << ReadFile(s.log());

  // And given back: the service controls the adapter again.
  EXPECT_EQ(Ctl(s, {"service", "hand"}).status, kExitDone);
  EXPECT_EQ(Ctl(s, {"state"}).out,
            "14: running, radio on, adapter controlled by the wireless service\n");
  EXPECT_EQ(Ctl(s, {"quit"}).status, kExitDone);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

TEST(PipeEndToEnd, ProgramsWithRuntimeFoldersOfTheirOwnServeTheirOwnPipes) {
  // Two desktop logins of one user: the same pipe and event names, two runtime folders.
  Scratch first, second;
  second.SharePipeNames(first);
  nlohmann::json d = Machine();
  d["adapters"][0]["description"] = "FIRST";
  first.WriteMachine(d);
  d["adapters"][0]["description"] = "SECOND";
  second.WriteMachine(d);
  Tovix one(first, {}), two(second, {});
  ASSERT_TRUE(LogHas(first, "started visible")) << one.Stderr();
  ASSERT_TRUE(LogHas(second, "started visible")) << two.Stderr();
  // Only the second's driver key learns "radioEnable" (its radio switched off).
  ASSERT_EQ(Ctl(second, {"--timeout=10", "radio", "off"}).status, kExitDone);

  for (int round = 0; round < 3; ++round) {
    for (const auto& [s, name, radio_off] :
         {std::tuple{&first, "FIRST", false}, std::tuple{&second, "SECOND", true}}) {
      EXPECT_EQ(Ctl(*s, {"--timeout=10", "adapter"}).out, std::string(name) + "\n");
      const std::string file = (s->runtime().parent_path() / "mine.reg").string();
      const CtlRun r = Ctl(*s, {"--timeout=10", "export", file});
      ASSERT_EQ(r.status, kExitDone) << name << " " << r.err;
      EXPECT_EQ(ReadFile(file).find("\"radioEnable\"=dword:00000000") != std::string::npos,
                radio_off)
          << name << "\n"
          << ReadFile(file);
    }
  }
  EXPECT_EQ(Ctl(first, {"quit"}).status, kExitDone);
  EXPECT_EQ(Ctl(second, {"quit"}).status, kExitDone);
  EXPECT_EQ(one.WaitForExit(), 0);
  EXPECT_EQ(two.WaitForExit(), 0);
}

TEST(PipeEndToEnd, ExportChangeImportGivesTheFirstFileBack) {
  Scratch s;
  s.WriteMachine(Machine());
  Tovix tovix(s, {});
  ASSERT_TRUE(LogHas(s, "started visible")) << tovix.Stderr();
  const fs::path dir = s.runtime().parent_path();

  // A store with a WEP profile, a LEAP profile and a group, from a file of another card.
  const std::string checked =
      std::string(TOVIX_SOURCE_DIR) + "/tests/profiles/data/settings_export.reg";
  ASSERT_EQ(Ctl(s, {"import", checked}).status, kExitDone);
  ASSERT_EQ(Ctl(s, {"radio", "off"}).status, kExitDone);
  ASSERT_EQ(Ctl(s, {"radio", "on"}).status, kExitDone);

  const std::string first = (dir / "first.reg").string();
  ASSERT_EQ(Ctl(s, {"export", first}).status, kExitDone);
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string exported = ReadFile(first);
  for (const char* line :
       {"\"ConfigurationName\"=\"Office WEP\"\r\n", "\"ConfigurationName\"=\"Campus LEAP\"\r\n",
        "\\GRP00]\r\n", "\"radioEnable\"=dword:00000001\r\n"})
    EXPECT_NE(exported.find(line), std::string::npos) << line;

  ASSERT_EQ(Ctl(s, {"radio", "off"}).status, kExitDone);  // the change
  ASSERT_EQ(Ctl(s, {"import", first}).status, kExitDone);
  const std::string again = (dir / "again.reg").string();
  ASSERT_EQ(Ctl(s, {"export", again}).status, kExitDone);
  EXPECT_EQ(ReadFile(again), exported);
  EXPECT_EQ(Ctl(s, {"state"}).out, "6: running, radio on, adapter controlled by tovix\n");

  // Hostile files change nothing, and the program keeps serving.
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string settings_block = exported.substr(0, exported.find("\r\n\r\n") + 4);
  struct Hostile {
    std::string file;
    int status;
  };
  const Hostile hostile[] = {
      {write("outside.reg",
             exported + "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip]\r\n"
                        "\"x\"=dword:00000001\r\n\r\n"),
       kExitKeyRefused},
      {write("truncated.reg", exported.substr(0, exported.size() / 2)), kExitFormatError},
      {write("long.reg", settings_block + std::string(10 * 1024 * 1024, 'A') + "\r\n"),
       kExitFormatError},
      {write("garbage.reg", std::string("\x7f"
                                        "ELF\x02\x01\x01\0\0\0 binary",
                                        18)),
       kExitFormatError},
      {write("header.reg", "REGEDIT4\r\n\r\n" + exported), kExitFormatError},
  };
  for (const Hostile& h : hostile) EXPECT_EQ(Ctl(s, {"import", h.file}).status, h.status) << h.file;
  ASSERT_EQ(Ctl(s, {"export", again}).status, kExitDone);
  EXPECT_EQ(ReadFile(again), exported);
  EXPECT_EQ(Ctl(s, {"quit"}).status, kExitDone);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

TEST(PipeEndToEnd, BusyWhileAMessageBoxIsOpen) {
  // The hardware switch keeps the radio off: switching on shows the switch warning two
  // seconds later, and the box stays open (nothing answers it).
  Scratch s;
  nlohmann::json d = Machine();
  d["adapters"][0]["hardware_switch"] = "off";
  s.WriteMachine(d);
  Tovix tovix(s, {}, true, false);
  CtlRun r;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while ((r = Ctl(s, {"state"})).status != kExitDone && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(r.out, "2: running, radio off, adapter controlled by tovix\n") << tovix.Stderr();
  ASSERT_EQ(Ctl(s, {"radio", "on"}).status, kExitDone);
  // The box is logged, and shown: nothing answers it.
  ASSERT_TRUE(LogHas(s, "box ", 20s)) << ReadFile(s.log());
  const auto busy_by = std::chrono::steady_clock::now() + 20s;
  while ((r = Ctl(s, {"raw", "001"})).status != kExitBusy &&
         std::chrono::steady_clock::now() < busy_by)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(r.status, kExitBusy);
  EXPECT_EQ(r.out, " 268435457\n");
  EXPECT_EQ(Ctl(s, {"quit"}).status, kExitBusy);
  EXPECT_EQ(Occurrences(ReadFile(s.log()), "box "), 1) << "one box, still open";
  EXPECT_EQ(ReadFile(s.log()).find("exit "), std::string::npos);
  tovix.Signal(SIGTERM);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

// It keeps the pipe after its reply until it has kept still for a second; the next client
// waits for its turn meanwhile.
TEST(PipeEndToEnd, ABareClientWithoutReplyEventHoldsThePipeForASecond) {
  Scratch s;
  s.WriteMachine(Machine());
  Tovix tovix(s, {});
  ASSERT_TRUE(LogHas(s, "started visible")) << tovix.Stderr();
  tovix::pipe::PipeNames names;
  names.directory = (s.runtime() / "tovix").string();
  ASSERT_TRUE(tovix::pipe::PipeNames::WithInstance(s.pipe_instance(), names));
  int fd = -1;
  ASSERT_EQ(tovix::pipe::ConnectToPipe(names, fd), tovix::pipe::ConnectResult::kConnected);
  ASSERT_EQ(::send(fd, "001", 3, MSG_NOSIGNAL), 3);
  tovix::platform::NamedEvent::OpenAt(names.RequestEvent())->Set();
  std::string reply;
  while (reply.size() < 20) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0);
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(reply, "         0         6");
  EXPECT_EQ(Ctl(s, {"state"}).status, kExitDone);
  EXPECT_TRUE(tovix::pipe::PeerHungUp(fd)) << "let go";
  ::close(fd);
  tovix.Signal(SIGTERM);
  EXPECT_EQ(tovix.WaitForExit(), 0);
}

}  // namespace
