/*
 * Turns one command line into requests on the manager's control pipe, and each answer into text
 * and an exit status. RunTovixctl reads the options, has CheckCommand test the command's words,
 * and then works through one Session, which holds the pipe's names, the clock and the time-out.
 * Session::Start comes first when asked for, because a manager must be in place before a request
 * is sent. Every request goes through Session::Send, where a transport error passes through
 * ClientFailure and the status of a reply through Lookup. Changes of state read the bits, alter
 * one and write them back.
 */
#include "tools/tovixctl/tovixctl.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "pipe/pipe_client.h"
#include "pipe/pipe_commands.h"
#include "pipe/pipe_socket.h"
#include "pipe/pipe_status.h"
#include "platform/named_event.h"
#include "tovix_version.h"

extern char** environ;

namespace tovix::tools {

namespace {

using pipe::ClientError;
using platform::Millis;

constexpr const char* kUsage =
    "Usage: tovixctl [OPTIONS] COMMAND [ARGUMENTS]\n"
    "Talks to the running Wavorin manager (tovix) through its control pipe.\n"
    "\n"
    "Commands:\n"
    "  state               print the state: running, radio on or off, who controls the adapter\n"
    "  radio on|off        switch the radio\n"
    "  service hand|take   hand the adapter to the Windows XP wireless service, or take it back\n"
    "  quit                end the manager (returns once it has ended)\n"
    "  adapter [LIMIT]     print the current adapter's name, at most LIMIT characters\n"
    "  export FILE         write all settings to FILE (readable by you alone)\n"
    "  import FILE         read the settings back from FILE\n"
    "  raw TEXT            send TEXT as the request (\\t, \\\\ and \\xHH decoded), print the "
    "reply\n"
    "\n"
    "Options:\n"
    "  --start[=PROGRAM]   when no manager runs, start PROGRAM (default: tovix beside tovixctl,\n"
    "                      else the build tree's app/tovix, else tovix on the PATH) and wait\n"
    "                      until its window has opened\n"
    "  --timeout=SECONDS   how long to wait for a reply or a start (default 120)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Exit status: 0 done, 1 usage, 2 no manager, 3 busy, 4 bad request, 5 import file cannot\n"
    "be opened, 6 export file cannot be created, 7 a registry key refused, 8 import file\n"
    "format error, 9 other failure, 10 no reply, 11 the manager could not be started.\n"
    "\n"
    "Environment: XDG_RUNTIME_DIR (where the pipe lives), TOVIX_PIPE_INSTANCE (a suffix of the\n"
    "pipe's and events' names).\n";

struct Options {
  std::optional<std::string> start;  // the program, "" for the default
  // Given afresh to each wait rather than to the whole run: a quit may spend it on reading the
  // state, on writing it and again on waiting for the end.
  Millis timeout{120000};
};

struct StatusText {
  std::uint32_t status;
  int exit;
  const char* text;
};
constexpr StatusText kStatuses[] = {
    {pipe::kStatusDone, kExitDone, "done"},
    {pipe::kStatusBusy, kExitBusy, "the manager is busy"},
    {pipe::kStatusBadRequest, kExitBadRequest, "bad request"},
    {pipe::kStatusCannotOpen, kExitCannotOpen, "the import file cannot be opened"},
    {pipe::kStatusCannotCreate, kExitCannotCreate, "the export file cannot be created"},
    {pipe::kStatusKeyRefused, kExitKeyRefused,
     "a registry key of the import file was refused or cannot be opened"},
    {pipe::kStatusFormatError, kExitFormatError, "the import file is not a settings file"},
    {pipe::kStatusFailed, kExitFailed, "the request failed"},
};

// Compares in 64 bits, so a negative or oversized status matches no row. An unmatched status
// counts as no usable reply, never as success.
StatusText Lookup(std::int64_t status) {
  for (const StatusText& s : kStatuses)
    if (s.status == status) return s;
  return {0, kExitNoReply, "unknown status"};
}

// A pipe held by another client ends in the same exit status as a manager that replies busy; only
// the text tells the two apart.
StatusText ClientFailure(ClientError error) {
  switch (error) {
    case ClientError::kNotRunning:
      return {0, kExitNotRunning, "no manager is running"};
    case ClientError::kBusy:
      return {0, kExitBusy, "the pipe is busy with another client"};
    case ClientError::kUntrusted:
      return {0, kExitNotRunning, "the pipe is served by another user: refused"};
    case ClientError::kTimeout:
      return {0, kExitNoReply, "no reply in time"};
    default:
      return {0, kExitNotRunning, "the pipe or its events failed"};
  }
}

// Keeps a reference to the options, not a copy, so they must outlive it. The pipe names are read
// once, so requests, the start event and the wait for the end all concern the same instance.
class Session {
 public:
  Session(const Options& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), names_(pipe::PipeNames::FromEnvironment()) {}

  // Sends the request; on success `reply` holds the whole reply. Returns the exit status.
  int Send(const std::string& request, std::string& reply) {
    const pipe::ClientResult result = pipe::SendRequest(names_, request, options_.timeout, clock_);
    if (result.error != ClientError::kNone) {
      const StatusText failure = ClientFailure(result.error);
      err_ << "tovixctl: " << failure.text << "\n";
      return failure.exit;
    }
    // Filled even when the status turns out to be a refusal, so raw can print a refused reply;
    // after a transport error it stays as the caller passed it.
    reply = result.reply;
    std::int64_t status = 0;
    if (!pipe::ReplyStatus(reply, status)) {
      err_ << "tovixctl: the reply is not one: \"" << reply << "\"\n";
      return kExitNoReply;
    }
    const StatusText known = Lookup(status);
    // The status fills the first ten characters; a tab at index 10 announces a reason that begins
    // at index 11. More than 11 characters are required, so a reply that stops at the tab adds no
    // empty reason.
    if (known.exit != kExitDone) {
      // A refusal may say why after the status, as an import's does.
      const std::size_t why = reply.size() > 11 && reply[10] == '\t' ? 11 : std::string::npos;
      err_ << "tovixctl: " << known.text
           << (why == std::string::npos ? "" : ": " + reply.substr(why)) << "\n";
    }
    return known.exit;
  }

  // The state bits through "001".
  int State(std::uint32_t& bits) {
    std::string reply;
    if (const int rc = Send("001", reply); rc != kExitDone) return rc;
    std::int64_t value = 0;
    // The state number starts at index 10, straight behind the status, so 20 characters are the
    // least that hold both. Testing the size first also keeps substr from throwing on a short
    // reply.
    if (reply.size() < 20 || !pipe::ReplyStatus(reply.substr(10), value)) {
      err_ << "tovixctl: the reply is not one: \"" << reply << "\"\n";
      return kExitNoReply;
    }
    bits = static_cast<std::uint32_t>(value);
    return kExitDone;
  }

  // Replaces the whole set of bits, so `bits` must come from State with just the wanted one
  // changed. A value built from nothing would clear the others, kStateRunning included, and so ask
  // the manager to end.
  int SetState(std::uint32_t bits) {
    std::string reply;
    return Send("005\t" + std::to_string(bits), reply);
  }

  // After "quit": the manager replies first and then ends. Waits (within the time-out)
  // until it has let go of its pipe, so that whatever runs next finds no manager.
  int WaitForEnd() {
    const Millis deadline = clock_.Now() + options_.timeout;
    // Looks about every 5 ms and tests for the pipe before the clock, so a manager that has
    // already gone counts as ended even with a time-out of 0.
    while (pipe::ServerPresent(names_)) {
      if (clock_.Now() >= deadline) {
        err_ << "tovixctl: the manager did not end in time\n";
        return kExitNoReply;
      }
      clock_.Sleep(Millis(5));
    }
    return kExitDone;
  }

  // Starts the program when no manager runs and waits for "ev_wl_run".
  int Start(const std::string& self) {
    if (pipe::ServerPresent(names_)) return kExitDone;
    std::string program = options_.start.value_or("");
    if (program.empty()) {
      const char* path = std::getenv("PATH");
      std::string looked;
      program = FindManagerProgram(std::filesystem::path(self).parent_path(),
                                   path != nullptr ? path : "", &looked);
      if (program.empty()) {
        err_ << "tovixctl: cannot find tovix: " << looked << "; name it with --start=PROGRAM\n";
        return kExitNotStarted;
      }
    }
    std::string why;
    // The order matters: directory, then event, then program. An event made after the spawn could
    // miss the signal of a program that opens its window quickly.
    if (names_.PrepareDirectory(&why).empty()) {
      err_ << "tovixctl: " << why << "\n";
      return kExitNotStarted;
    }
    auto run = platform::NamedEvent::CreateAt(names_.RunEvent(), false, false);
    if (!run) {
      err_ << "tovixctl: cannot create " << names_.RunEvent() << "\n";
      return kExitNotStarted;
    }
    // Clears a signal that an earlier run may have left, which the first Wait would otherwise take
    // for the new program's window.
    run->Reset();
    int spawn_error = 0;
    const pid_t child = Spawn(program, &spawn_error);
    if (child < 0) {
      err_ << "tovixctl: cannot start " << program << ": " << std::strerror(spawn_error) << "\n";
      return kExitNotStarted;
    }
    const Millis deadline = clock_.Now() + options_.timeout;
    while (clock_.Now() < deadline) {
      // Waits in slices of at most 50 ms, so that a program that dies is noticed soon and not at
      // the deadline. With 30 ms left the slice is 30 ms, which keeps the last wait within the
      // time-out.
      if (run->Wait(std::min(deadline - clock_.Now(), Millis(50)), clock_) ==
          platform::NamedEvent::WaitResult::kSignaled)
        return kExitDone;
      int status = 0;
      // WNOHANG returns at once: 0 while the child runs, its pid once it has ended. A program
      // whose first process exits after a fork counts as ended too, unless the event was signaled
      // before.
      if (waitpid(child, &status, WNOHANG) == child) {
        err_ << "tovixctl: " << program << " ended before its window opened\n";
        return kExitNotStarted;
      }
    }
    err_ << "tovixctl: " << program << " did not open its window in time\n";
    return kExitNotStarted;
  }

 private:
  // The program runs on by itself: a session of its own, no terminal, no arguments.
  static pid_t Spawn(const std::string& program, int* error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With all three standard streams on /dev/null the manager does not hold the caller's pipes
    // open. A script that captures the output of --start would otherwise wait for the end of file
    // until the manager quits.
    for (int fd = 0; fd <= 2; ++fd)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The p form searches the PATH when the name has no slash, so --start=tovix works. Passing
    // environ gives the program the same variables from which this client formed the pipe names.
    // The call returns the error number itself instead of reporting through errno.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    *error = rc;
    return rc == 0 ? pid : -1;
  }

  const Options& options_;
  std::ostream& out_;
  std::ostream& err_;
  pipe::PipeNames names_;
  platform::SystemClock clock_;
};

// "\t", "\\" and "\xHH"; false for any other escape.
bool DecodeRaw(const std::string& text, std::string& request) {
  request.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      request.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return false;
    if (text[i] == 't') {
      request.push_back('\t');
    } else if (text[i] == '\\') {
      request.push_back('\\');
    } else if (text[i] == 'x' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Both digits are known to be hexadecimal here, so stoi cannot throw. In a\x41 the x is at
      // index 2 and the digits at 3 and 4: the byte 0x41 is added and i moves to 4, the last
      // digit.
      request.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The file as the manager must see it: absolute, since it has its own working directory.
bool FileArgument(const std::string& text, std::string& path, std::ostream& err) {
  std::error_code error;
  path = std::filesystem::absolute(text, error).lexically_normal().string();
  if (error || text.empty()) {
    err << "tovixctl: " << text << ": not a usable file name\n";
    return false;
  }
  // A tab separates the fields of a request, so it cannot be part of a name. The 4 is the length
  // of the import's prefix, "003" and a tab; an export, whose prefix is 3 long, is held to the
  // same limit.
  if (path.find_first_of("\t\r\n") != std::string::npos || path.size() > pipe::kMaxRequest - 4) {
    err << "tovixctl: " << text << ": the pipe cannot carry this file name\n";
    return false;
  }
  return true;
}

// The file type is tested as well, because folders usually carry execute bits too. A missing file
// gives false, not an exception.
bool Executable(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

// What each command takes, for the messages that say what was expected.
struct CommandForm {
  const char* name;
  std::size_t min_args;
  std::size_t max_args;
  const char* words[2];  // the only words the argument may be, when it is a choice
  const char* form;
};
// A new command needs a row here and a branch in RunTovixctl; the row alone gets it through
// CheckCommand but sends nothing.
constexpr CommandForm kCommands[] = {
    {"state", 0, 0, {}, "state"},
    {"radio", 1, 1, {"on", "off"}, "radio on|off"},
    {"service", 1, 1, {"hand", "take"}, "service hand|take"},
    {"quit", 0, 0, {}, "quit"},
    {"adapter", 0, 1, {}, "adapter [LIMIT]"},
    {"export", 1, 1, {}, "export FILE"},
    {"import", 1, 1, {}, "import FILE"},
    {"raw", 1, 1, {}, "raw TEXT"},
};

std::string CommandList() {
  std::string list;
  for (const CommandForm& c : kCommands) list += (list.empty() ? "" : ", ") + std::string(c.form);
  return list;
}

// Empty when the command's words fit its form, else what is wrong and what it takes.
std::string CheckCommand(const std::vector<std::string>& command) {
  const std::string& name = command[0];
  for (const CommandForm& c : kCommands) {
    if (name != c.name) continue;
    const std::size_t count = command.size() - 1;
    if (count < c.min_args) return "missing argument: " + std::string(c.form);
    if (count > c.max_args)
      return "too many arguments for " + name + " (\"" + command[c.max_args + 1] + "\"): " + c.form;
    if (count == 1 && c.words[0] != nullptr && command[1] != c.words[0] && command[1] != c.words[1])
      return name + " takes " + c.words[0] + " or " + c.words[1] + ", not \"" + command[1] + "\"";
    return {};
  }
  return "unknown command \"" + name + "\"; the commands are " + CommandList();
}

int Usage(std::ostream& err, const std::string& why) {
  err << "tovixctl: " << why << "\n"
      << "Try 'tovixctl --help'.\n";
  return kExitUsage;
}

}  // namespace

int RunTovixctl(const std::vector<std::string>& args, const std::string& self, std::ostream& out,
                std::ostream& err) {
  Options options;
  std::size_t i = 0;
  // Options end at the first word without a leading dash, and a lone dash counts as such a word.
  // What follows belongs to the command, so raw can take a text that starts with a dash.
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return kExitDone;
    }
    if (a == "--version") {
      out << "tovixctl (Wavorin) " << TOVIX_VERSION << "\n";
      return kExitDone;
    }
    if (a == "--start") {
      options.start = "";
    } else if (a.rfind("--start=", 0) == 0) {
      options.start = a.substr(8);
    } else if (a.rfind("--timeout=", 0) == 0) {
      std::uint64_t seconds = 0;
      if (!pipe::ParseDecimal(a.substr(10), seconds) || seconds > 86400)
        return Usage(
            err, "--timeout takes a number of seconds up to 86400, not \"" + a.substr(10) + "\"");
      options.timeout = Millis(static_cast<Millis::rep>(seconds) * 1000);
    } else {
      return Usage(err, "unknown option " + a +
                            "; the options are --start[=PROGRAM], --timeout=SECONDS, --help, "
                            "--version");
    }
  }
  const std::vector<std::string> command(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (command.empty() && !options.start)
    return Usage(err, "no command; the commands are " + CommandList());
  // Tested before Session::Start, so that a misspelt command ends in a usage error without having
  // started a manager.
  if (!command.empty()) {
    if (const std::string wrong = CheckCommand(command); !wrong.empty()) return Usage(err, wrong);
  }

  Session session(options, out, err);
  if (options.start) {
    if (const int rc = session.Start(self); rc != kExitDone || command.empty()) return rc;
  }
  const std::string& name = command[0];
  const std::size_t count = command.size();
  auto is = [&](const char* want, std::size_t n) { return name == want && count == n; };

  std::string reply;
  if (is("state", 1)) {
    std::uint32_t bits = 0;
    if (const int rc = session.State(bits); rc != kExitDone) return rc;
    out << bits << ": " << ((bits & pipe::kStateRunning) ? "running" : "ending") << ", radio "
        << ((bits & pipe::kStateRadioOn) ? "on" : "off") << ", adapter controlled by "
        << ((bits & pipe::kStateServiceControls) ? "the wireless service" : "tovix") << "\n";
    return kExitDone;
  }
  const bool radio = is("radio", 2) && (command[1] == "on" || command[1] == "off");
  const bool service = is("service", 2) && (command[1] == "hand" || command[1] == "take");
  if (radio || service || is("quit", 1)) {
    // "005" sets every bit at once: the others keep the values "001" reports.
    std::uint32_t bits = 0;
    if (const int rc = session.State(bits); rc != kExitDone) return rc;
    const std::uint32_t bit = radio     ? pipe::kStateRadioOn
                              : service ? pipe::kStateServiceControls
                                        : pipe::kStateRunning;
    // A quit fits neither case and yields false, so its bit, kStateRunning, is cleared; writing
    // that cleared bit is the request to end.
    const bool set = radio ? command[1] == "on" : service && command[1] == "hand";
    const int rc = session.SetState(set ? bits | bit : bits & ~bit);
    if (rc != kExitDone || radio || service) return rc;
    return session.WaitForEnd();
  }
  if (name == "adapter" && count <= 2) {
    std::uint64_t limit = pipe::kMaxRequest;
    if (count == 2 && !pipe::ParseDecimal(command[1], limit))
      return Usage(err,
                   "the adapter's LIMIT is a number of characters, not \"" + command[1] + "\"");
    if (const int rc = session.Send("004\tname\t" + std::to_string(limit), reply); rc != kExitDone)
      return rc;
    const std::size_t tab = reply.find('\t');
    out << (tab == std::string::npos ? "" : reply.substr(tab + 1)) << "\n";
    return kExitDone;
  }
  if (is("export", 2) || is("import", 2)) {
    std::string path;
    if (!FileArgument(command[1], path, err)) return kExitUsage;
    // "002" takes the whole argument text as the name, "003" its one field.
    return session.Send(name == "export" ? "002" + path : "003\t" + path, reply);
  }
  if (is("raw", 2)) {
    std::string request;
    // DecodeRaw has to run first, since the size tests apply to the decoded bytes: \x41 counts as
    // one, not four.
    if (!DecodeRaw(command[1], request) || request.empty() || request.size() > pipe::kPipeBuffer)
      return Usage(err, "a raw request is 1 to 1024 bytes, with \\t, \\\\ and \\xHH");
    const int rc = session.Send(request, reply);
    if (!reply.empty()) out << reply << "\n";
    return rc;
  }
  return Usage(err, "unknown command \"" + name + "\"");
}

std::string FindManagerProgram(const std::filesystem::path& own_folder, const std::string& path,
                               std::string* looked) {
  const std::filesystem::path beside = own_folder / "tovix";
  if (!own_folder.empty() && Executable(beside)) return beside.string();
  // The build tree keeps tovixctl in tools/tovixctl/ and tovix in app/.
  const std::filesystem::path built = own_folder.parent_path().parent_path() / "app" / "tovix";
  // From /b/tools/tovixctl two steps up give /b, so `built` is /b/app/tovix. Both folder names
  // must match, or an installed copy could pick up an unrelated app/tovix above it.
  const bool in_build_tree =
      own_folder.filename() == "tovixctl" && own_folder.parent_path().filename() == "tools";
  if (in_build_tree && Executable(built)) return built.string();
  // No PATH at all searches nowhere, not the current folder.
  std::size_t start = path.empty() ? 1 : 0;
  // The bound includes the size, so an empty last entry is seen too: for "/bin:" the first turn
  // ends at 4, and the next starts at 5, equal to the size, and looks in the current folder. The
  // paths returned hold a slash, so Session::Spawn does not search the PATH again.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry of the PATH is the current folder.
    const std::filesystem::path dir = end == start ? "." : path.substr(start, end - start);
    if (Executable(dir / "tovix")) return (dir / "tovix").string();
    start = end + 1;
  }
  *looked = "not in " +
            (own_folder.empty() ? std::string("tovixctl's folder") : own_folder.string()) +
            (in_build_tree ? ", not " + built.string() : std::string()) + ", not on the PATH";
  return {};
}

}  // namespace tovix::tools
