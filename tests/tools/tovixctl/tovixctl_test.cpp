// tovixctl against the real pipe server in another process (the test server, started
// by tovixctl itself with --start), and a bare client beside it.
#include "tools/tovixctl/tovixctl.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pipe/pipe_names.h"
#include "pipe/pipe_socket.h"
#include "platform/named_event.h"

// Runs tovixctl as a child process against a server that it starts itself, and checks exit
// statuses, output text and the files left behind. The fixture gives each test its own folder,
// pipe instance and environment list; that list goes to each child it spawns, so the client and
// the server behind it meet on one private pipe. A test calls Start first and then Ctl for the
// single commands, while TearDown finds the server through its pid file and waits for its end
// before the folder goes. Usage errors and the program search are tested by direct calls in this
// process instead.
extern char** environ;

namespace tovix::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one run of tovixctl left: status is its exit code, or -1 when it did not exit by itself,
// for instance when a signal killed it.
struct CtlRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads in binary, so that the \r\n line ends of an export compare byte for byte. A file that
// cannot be opened gives an empty string, which is why the tests assert that an export succeeded
// before they compare its text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TovixctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X's, so the template has to be a writable array
    // and not a pointer to a literal.
    char templ[] = "/tmp/tovixctl-test-XXXXXX";
    dir_ = mkdtemp(templ);
    static int counter = 0;
    // The process id keeps test programs that run side by side apart, and the counter does so for
    // the tests within one of them: process 812 uses c812_0, then c812_1.
    instance_ = "c" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // A test may append to this list, but only before the run that should see it, because CtlAt
    // copies it at each call.
    env_ = {"XDG_RUNTIME_DIR=" + dir_, "TOVIX_PIPE_INSTANCE=" + instance_,
            "TOVIX_TEST_HIVE=" + dir_ + "/hive.db", "TOVIX_TEST_PID_FILE=" + dir_ + "/server.pid"};
  }
  void TearDown() override {
    // The server this test started ends first (asked to, should it still run): until it
    // has, its database still removes files of its own in the folder.
    std::ifstream pid_file(dir_ + "/server.pid");
    // It stays 0 when no server was started and the pid file is missing. The test for > 0 matters
    // because kill with 0 or a negative number signals a whole process group.
    pid_t pid = 0;
    if (pid_file >> pid && pid > 0) {
      if (!Ended(pid)) kill(pid, SIGTERM);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // The server is not a child of this process, so waitpid cannot wait for it; its entry under
      // /proc is polled every 5 ms for at most 20 s.
      while (!Ended(pid) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(Ended(pid)) << "the test server " << pid << " did not end";
    }
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    EXPECT_FALSE(error) << dir_ << ": " << error.message();
  }
  // Gone, or a zombie nobody has reaped yet (it is not this process's child).
  static bool Ended(pid_t pid) {
    // The line reads like "812 (name) S 1 ...", with the state letter two characters after the
    // bracket that closes the name. A name may hold brackets itself, so the last one is searched
    // for: in "812 (a) b) Z 1" that gives Z. No line at all means that the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() &&
           (line[name_end + 2] == 'Z' || line[name_end + 2] == 'X');
  }

  CtlRun Ctl(const std::vector<std::string>& args) { return CtlAt(TOVIXCTL_PATH, args); }
  CtlRun CtlAt(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    // The close-on-exec flag keeps the original descriptors out of the new program; the copies
    // that dup2 makes as 1 and 2 do not carry the flag, so just these survive.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken after argv_text is complete, since a later insertion could move the
    // strings and leave them dangling. The same holds for env_text and envp below.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env_;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      // Compares the names up to and including the equals sign: an inherited PATH=/usr/bin is
      // dropped when env_ holds PATH=/nonexistent, while PATHEXT=x stays. An entry appended to
      // env_ thus replaces the inherited one instead of standing beside it.
      const bool replaced = std::any_of(env_.begin(), env_.end(), [&](const std::string& given) {
        return var.compare(0, var.find('=') + 1, given, 0, given.find('=') + 1) == 0;
      });
      // The caller's own runtime folder and TOVIX_ variables are left out even when env_ does not
      // replace them, so that settings of the person running the tests cannot change a result.
      if (!replaced && var.rfind("XDG_RUNTIME_DIR=", 0) != 0 && var.rfind("TOVIX_", 0) != 0)
        env_text.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn takes the program as a path and does not search the PATH, so a changed PATH in
    // env_ affects what tovixctl finds but not which tovixctl runs.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends have to be closed before Drain: read reports the end only when no
    // write end is open any more, and these two would keep it waiting for ever.
    close(out[1]);
    close(err[1]);
    CtlRun run;
    run.out = Drain(out[0]);
    run.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  // The literal and the TEST_SERVER_PATH macro join into one argument at compile time. With no
  // further arguments the run just brings the server up.
  CtlRun Start(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--start=" TEST_SERVER_PATH, "--timeout=20"};
    all.insert(all.end(), args.begin(), args.end());
    return Ctl(all);
  }
  // Builds in this process the names that the spawned server derives from env_, for a test that
  // talks to the pipe without tovixctl. It has to agree with XDG_RUNTIME_DIR and
  // TOVIX_PIPE_INSTANCE set in SetUp.
  pipe::PipeNames Names() const {
    pipe::PipeNames names;
    names.directory = dir_ + "/tovix";
    pipe::PipeNames::WithInstance(instance_, names);
    return names;
  }

  // Reads to the end and closes fd, which the caller must not use afterwards. It returns only when
  // each process holding the write end has closed it or ended, a server started by tovixctl
  // included.
  static std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
  }

  std::string dir_;
  std::string instance_;
  std::vector<std::string> env_;
};

TEST_F(TovixctlTest, StartStateRadioAdapterQuit) {
  CtlRun r = Start({"state"});
  ASSERT_EQ(r.status, kExitDone) << r.err;
  // The number is a sum of bits, as the three states in this test show: 2 for running, 4 for the
  // radio on, 8 for the adapter with the wireless service. So 6 is 2 + 4, and 10 further down is 2
  // + 8.
  EXPECT_EQ(r.out, "6: running, radio on, adapter controlled by tovix\n");
  EXPECT_EQ(Ctl({"radio", "off"}).status, kExitDone);
  EXPECT_EQ(Ctl({"state"}).out, "2: running, radio off, adapter controlled by tovix\n");
  EXPECT_EQ(Ctl({"service", "hand"}).status, kExitDone);
  EXPECT_EQ(Ctl({"state"}).out,
            "10: running, radio off, adapter controlled by the wireless service\n");
  EXPECT_EQ(Ctl({"adapter", "3"}).out, "ABC\n");
  EXPECT_EQ(Ctl({"adapter"}).out, "ABCDEF\n");
  // Already running: --start only talks to it.
  EXPECT_EQ(Start({"radio", "on"}).status, kExitDone);
  EXPECT_EQ(Ctl({"quit"}).status, kExitDone);
  r = Ctl({"state"});
  EXPECT_EQ(r.status, kExitNotRunning);
  EXPECT_THAT(r.err, HasSubstr("no manager"));
}

TEST_F(TovixctlTest, RawRequestsAndTheirStatus) {
  ASSERT_EQ(Start({}).status, kExitDone);
  CtlRun r = Ctl({"raw", "001"});
  EXPECT_EQ(r.status, kExitDone);
  // Numbers in a reply are right-aligned to ten characters: first the status, then the state. The
  // expected text has to keep these spaces.
  EXPECT_EQ(r.out, "         0         6\n");
  // The argument holds a backslash and a t, which tovixctl turns into a tab before sending; the
  // reply comes back with a real tab.
  EXPECT_EQ(Ctl({"raw", "004\\tname\\t3"}).out, "         0         3\tABC\n");
  EXPECT_EQ(Ctl({"radio", "off"}).status, kExitDone);
  EXPECT_EQ(Ctl({"raw", "005\\t6"}).out, "         0\n");  // radio on, keeps running
  EXPECT_EQ(Ctl({"raw", "001"}).out, "         0         6\n");
  // Malformed requests show up twice, in the exit status and in the number that the server sends.
  // 268435458 is 0x10000002 and has nine digits, hence one leading space.
  for (const char* bad : {"05", "009", "005\\tsix", "004\\tname\\t-1"}) {
    r = Ctl({"raw", bad});
    EXPECT_EQ(r.status, kExitBadRequest) << bad;
    EXPECT_EQ(r.out, " 268435458\n") << bad;
  }
  // The state word 0 lacks the running bit 2, so this request ends the program, as the next line
  // confirms.
  EXPECT_EQ(Ctl({"raw", "005\\t0"}).status, kExitDone);
  EXPECT_EQ(Ctl({"state"}).status, kExitNotRunning);
}

TEST_F(TovixctlTest, ExportAndImportThroughThePipe) {
  ASSERT_EQ(Start({}).status, kExitDone);
  const std::string file = dir_ + "/settings.reg";
  ASSERT_EQ(Ctl({"export", file}).status, kExitDone);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The export must be readable and writable for its owner alone, whatever umask the tests run
  // under.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string exported = ReadFile(file);
  EXPECT_THAT(exported,
              StartsWith("[HKEY_CURRENT_USER\\SOFTWARE\\ZENDOR\\PRAMET\\Settings\\]\r\n"));
  EXPECT_THAT(exported, HasSubstr("\"ConfigurationName\"=\"Campus LEAP\"\r\n"));

  // A file written by the export is accepted, and the round trip keeps it.
  EXPECT_EQ(Ctl({"import", file}).status, kExitDone);
  ASSERT_EQ(Ctl({"export", dir_ + "/again.reg"}).status, kExitDone);
  EXPECT_EQ(ReadFile(dir_ + "/again.reg"), exported);

  // The temporary stream closes at the end of this statement, so the file is complete before the
  // import starts. Apart from the added header line the text is a good export, which pins the
  // refusal on the header.
  std::ofstream(dir_ + "/bad.reg", std::ios::binary) << "REGEDIT4\r\n\r\n" << exported;
  EXPECT_EQ(Ctl({"import", dir_ + "/bad.reg"}).status, kExitFormatError);
  std::ofstream(dir_ + "/evil.reg", std::ios::binary)
      << exported << "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip]\r\n\r\n";
  EXPECT_EQ(Ctl({"import", dir_ + "/evil.reg"}).status, kExitKeyRefused);
  EXPECT_EQ(Ctl({"import", dir_ + "/missing.reg"}).status, kExitCannotOpen);
  // A store whose selected profile it does not hold would hide the card: refused, and why.
  std::string hiding = exported;
  const std::string selected = "\"SelectedConfigurationName\"=\"Office WEP\"";
  // Stops the test here if the sample settings change, as replace at npos would throw instead of
  // giving a readable failure.
  ASSERT_NE(hiding.find(selected), std::string::npos);
  hiding.replace(hiding.find(selected), selected.size(),
                 "\"SelectedConfigurationName\"=\"NoSuch\"");
  std::ofstream(dir_ + "/hiding.reg", std::ios::binary) << hiding;
  const auto refused = Ctl({"import", dir_ + "/hiding.reg"});
  EXPECT_EQ(refused.status, kExitFormatError);
  EXPECT_THAT(refused.err, HasSubstr("selects the profile \"NoSuch\", which is not among its"));
  EXPECT_EQ(Ctl({"export", dir_ + "/missing/x.reg"}).status, kExitCannotCreate);
  ASSERT_EQ(Ctl({"export", dir_ + "/after.reg"}).status, kExitDone);
  // None of the refused imports above may have left a part of its content in the hive: a fresh
  // export still equals the first one.
  EXPECT_EQ(ReadFile(dir_ + "/after.reg"), exported);
  EXPECT_EQ(Ctl({"quit"}).status, kExitDone);
}

TEST_F(TovixctlTest, BusyWhileAMessageBoxIsOpen) {
  // Has to come before Start, because the server reads the variable once, while it starts.
  env_.push_back("TOVIX_TEST_MESSAGE_BOX=1");
  ASSERT_EQ(Start({}).status, kExitDone);
  const CtlRun r = Ctl({"quit"});
  EXPECT_EQ(r.status, kExitBusy);
  EXPECT_THAT(r.err, HasSubstr("busy"));
  // 268435457 is 0x10000001, one below the number for a malformed request, so a caller can tell a
  // busy program from a bad request. The server goes on running after it, and TearDown ends it.
  EXPECT_EQ(Ctl({"raw", "005\\t0"}).out, " 268435457\n");
}

// It keeps the pipe after its reply, until it has kept still for a second: the next
// client waits for its turn, and is answered.
TEST_F(TovixctlTest, ABareClientWithoutReplyEventHoldsThePipeForASecond) {
  ASSERT_EQ(Start({}).status, kExitDone);
  const pipe::PipeNames names = Names();
  int fd = -1;
  ASSERT_EQ(pipe::ConnectToPipe(names, fd), pipe::ConnectResult::kConnected);
  ASSERT_EQ(send(fd, "001", 3, MSG_NOSIGNAL), 3);
  // The bytes alone are not enough for this protocol: a client also sets the request event, which
  // tovixctl otherwise does for the tests.
  platform::NamedEvent::OpenAt(names.RequestEvent())->Set();
  std::string reply;
  // The reply is two numbers of ten characters, 20 in all, and may arrive in pieces. The 10 s
  // limit of poll turns a silent server into a failure instead of a hang.
  while (reply.size() < 20) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0);
    char buffer[64];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(reply, "         0         6");
  EXPECT_EQ(Ctl({"state"}).status, kExitDone);
  // tovixctl got its answer in the line before, so by now the server must have dropped this
  // connection, although this side has not closed it.
  EXPECT_TRUE(pipe::PeerHungUp(fd)) << "let go";
  close(fd);
}

TEST_F(TovixctlTest, UsageErrorsSayWhatIsWrongAndWhatIsExpected) {
  for (const char* help : {"--help", "-h"}) {
    std::ostringstream out, err;
    // Called directly with string streams, so the texts can be checked without a child process or
    // a pipe.
    EXPECT_EQ(RunTovixctl({help}, "tovixctl", out, err), kExitDone);
    EXPECT_THAT(out.str(), HasSubstr("Exit status"));
  }
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{}, "no command; the commands are state, radio on|off"},
      {{"radio"}, "missing argument: radio on|off"},
      {{"radio", "maybe"}, "radio takes on or off, not \"maybe\""},
      {{"service", "give"}, "service takes hand or take, not \"give\""},
      {{"state", "now"}, "too many arguments for state (\"now\"): state"},
      {{"adapter", "-1"}, "LIMIT is a number of characters, not \"-1\""},
      {{"export"}, "missing argument: export FILE"},
      {{"import", "a\tb"}, "the pipe cannot carry this file name"},
      {{"raw", "\\q"}, "a raw request is 1 to 1024 bytes"},
      {{"raw", ""}, "a raw request is 1 to 1024 bytes"},
      {{"--timeout=x", "state"}, "--timeout takes a number of seconds up to 86400, not \"x\""},
      {{"--bogus", "state"}, "unknown option --bogus; the options are"},
      {{"-x"}, "unknown option -x"},
      {{"frobnicate"}, "unknown command \"frobnicate\"; the commands are state"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunTovixctl(c.args, "tovixctl", out, err), kExitUsage)
        << ::testing::PrintToString(c.args);
    EXPECT_THAT(err.str(), HasSubstr(c.says)) << ::testing::PrintToString(c.args);
  }
  // No server was started in this test, so a well-formed command gets past the argument check and
  // fails with a status of its own, different from kExitUsage.
  EXPECT_EQ(Ctl({"state"}).status, kExitNotRunning);
}

// The places --start looks in, in order: beside tovixctl, the build tree's app/, the PATH.
TEST(TovixctlFind, BesideThenBuildTreeThenPath) {
  namespace fs = std::filesystem;
  char templ[] = "/tmp/tovixctl-find-XXXXXX";
  const fs::path root = mkdtemp(templ);
  // Makes a small script, and its folders with it. With executable false it has read permission
  // only, for a file of the right name that the search must pass over.
  auto program = [](const fs::path& file, bool executable = true) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read);
  };
  const fs::path installed = root / "usr/bin";
  const fs::path tools = root / "build/tools/tovixctl";
  const fs::path path_dir = root / "elsewhere";
  program(installed / "tovix");
  program(root / "build/app/tovix");
  program(path_dir / "tovix");
  program(root / "noexec/tovix", false);
  std::string looked;
  EXPECT_EQ(FindManagerProgram(installed, path_dir.string(), &looked), installed / "tovix");
  // The tools folder has no tovix of its own; two levels up from build/tools/tovixctl and then
  // app/ gives build/app/tovix, which goes before the one on the PATH.
  EXPECT_EQ(FindManagerProgram(tools, path_dir.string(), &looked), root / "build/app/tovix");
  // Only the build tree's own layout counts: an app/ two levels up elsewhere is not it.
  program(root / "x/app/tovix");
  EXPECT_EQ(FindManagerProgram(root / "x/bin/other", path_dir.string(), &looked),
            path_dir / "tovix");
  // Three entries: a folder whose tovix is not executable, an empty one, and the folder with the
  // good program. The search has to get past the first two.
  const std::string path = (root / "noexec").string() + "::" + path_dir.string();
  EXPECT_EQ(FindManagerProgram(root / "empty", path, &looked), path_dir / "tovix");
  // Emptied so that the text checked below can only come from the next call. That call uses
  // build/tools/other, which is not the build tree's layout, so build/app/tovix must not be found
  // from there.
  looked.clear();
  EXPECT_EQ(FindManagerProgram(tools.parent_path() / "other", (root / "noexec").string(), &looked),
            "");
  EXPECT_THAT(looked, HasSubstr("not on the PATH"));
  fs::remove(root / "build/app/tovix");
  // An empty PATH is no PATH: the current folder is not searched.
  const fs::path was = fs::current_path();
  // This folder does hold an executable tovix, so a search that took the empty PATH for the
  // current folder would find it and fail the test.
  fs::current_path(path_dir);
  EXPECT_EQ(FindManagerProgram(tools, "", &looked), "");
  // Goes back before the tree is deleted, so that the process is not left in a folder that no
  // longer exists.
  fs::current_path(was);
  EXPECT_THAT(looked, HasSubstr((root / "build/app/tovix").string()));
  fs::remove_all(root);
}

// tovixctl in the build tree's layout starts the app/tovix of that tree by itself (here a
// copy of tovixctl beside the test server standing in for tovix).
TEST_F(TovixctlTest, StartFindsTheBuildTreesProgram) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ + "/tree/tools/tovixctl");
  fs::create_directories(dir_ + "/tree/app");
  fs::copy_file(TOVIXCTL_PATH, dir_ + "/tree/tools/tovixctl/tovixctl");
  fs::create_symlink(TEST_SERVER_PATH, dir_ + "/tree/app/tovix");
  // Keeps a tovix installed on this computer from being found, so only the layout of the tree can
  // lead to the program.
  env_.push_back("PATH=/nonexistent");
  const CtlRun run =
      CtlAt(dir_ + "/tree/tools/tovixctl/tovixctl", {"--start", "--timeout=20", "state"});
  EXPECT_EQ(run.status, kExitDone) << run.err;
  EXPECT_THAT(run.out, HasSubstr("running"));
  // The server has to be gone before the second half: with one still running, --start would just
  // talk to it and not search for a program.
  EXPECT_EQ(Ctl({"quit"}).status, kExitDone);
  // Without it, the message says where tovixctl looked.
  fs::remove(dir_ + "/tree/app/tovix");
  const CtlRun missing = CtlAt(dir_ + "/tree/tools/tovixctl/tovixctl", {"--start", "state"});
  EXPECT_EQ(missing.status, kExitNotStarted);
  EXPECT_THAT(missing.err, HasSubstr("cannot find tovix: not in " + dir_ + "/tree/tools/tovixctl"));
}

}  // namespace
}  // namespace tovix::tools
