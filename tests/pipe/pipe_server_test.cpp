#include "pipe/pipe_server.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>
#include <utility>

#include "pipe/pipe_client.h"
#include "pipe/pipe_socket.h"
#include "pipe/pipe_status.h"
#include "platform/named_event.h"
#include "tests/pipe/fake_sheet.h"
#include "tests/pipe/pipe_fixture.h"

namespace tovix::pipe {
namespace {

using ::testing::ElementsAre;
using testing::Eventually;
using ::testing::IsEmpty;
using testing::Numbers;

constexpr platform::Millis kClientTimeout{10000};

// A client that follows the sequence by hand, and may leave out "ev_wl_cln".
class BareClient {
 public:
  explicit BareClient(const PipeNames& names) : names_(names) {
    EXPECT_EQ(ConnectToPipe(names, fd_), ConnectResult::kConnected);
  }
  ~BareClient() { Close(); }
  // Writes without signalling "ev_wl_srv".
  void Write(std::string_view text) {
    EXPECT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  void Send(std::string_view text) {
    Write(text);
    auto requested = platform::NamedEvent::OpenAt(names_.RequestEvent());
    ASSERT_NE(requested, nullptr);
    requested->Set();
  }
  // Up to `size` bytes, or less at the end of the stream.
  std::string Read(std::size_t size) {
    std::string text;
    while (text.size() < size) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      char buffer[256];
      const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, size - text.size()), 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  PipeNames names_;
  int fd_ = -1;
};

class PipeServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sheet_.Start()); }

  ClientResult Send(std::string_view request) {
    return SendRequest(names(), request, kClientTimeout, client_clock_);
  }
  std::future<ClientResult> SendLater(std::string request) {
    return std::async(std::launch::async, [this, request] { return Send(request); });
  }
  // Moves the server's time on until the relay has looked `looks` times in all.
  void AdvanceUntilLooks(int looks) {
    while (sheet_.state.looks < looks) {
      const int seen = sheet_.state.looks;
      clock_.Advance(PipeServer::kRelayPeriod);
      Eventually([&] { return sheet_.state.looks > seen; });
    }
  }
  const PipeNames& names() const { return temp_.names; }

  testing::TempPipeNames temp_;
  platform::ManualClock clock_;
  platform::SystemClock client_clock_;
  testing::FakeSheet sheet_{clock_, temp_.names};
};

TEST_F(PipeServerTest, RepliesToStateAndAdapterName) {
  ClientResult r = Send("001");
  ASSERT_EQ(r.error, ClientError::kNone);
  EXPECT_EQ(r.reply, Numbers(0, 6));
  r = Send("004\tname\t3");
  EXPECT_EQ(r.reply, Numbers(0, 3) + "\tABC");
  EXPECT_EQ(Send("05").reply, FormatNumber(268435458));
  EXPECT_EQ(Send("009").reply, FormatNumber(268435458));
  EXPECT_FALSE(sheet_.server().PendingRequest());
}

TEST_F(PipeServerTest, TheSocketIsPrivate) {
  struct stat dir {
  }, sock{};
  ASSERT_EQ(stat(names().Directory().c_str(), &dir), 0);
  ASSERT_EQ(stat(names().SocketPath().c_str(), &sock), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(sock.st_mode & 077, 0u);
  EXPECT_TRUE(S_ISSOCK(sock.st_mode));
}

TEST_F(PipeServerTest, BusyAtOnceWhileAMessageBoxIsOpen) {
  sheet_.ui().Call([&] { sheet_.state.busy_bits = kBusyMessageBox | kBusyModalDialog; });
  EXPECT_EQ(Send("005\t0").reply, FormatNumber(268435457));
  // A modal dialog alone does not make the pipe busy.
  sheet_.ui().Call([&] { sheet_.state.busy_bits = kBusyModalDialog; });
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
  EXPECT_THAT(sheet_.Calls(), IsEmpty());
}

TEST_F(PipeServerTest, TheRelayWaitsForTheBusyAnimation) {
  sheet_.state.animation_shown = true;
  auto reply = SendLater("001");
  AdvanceUntilLooks(3);
  sheet_.state.animation_shown = false;
  AdvanceUntilLooks(4);
  EXPECT_EQ(reply.get().reply, Numbers(0, 6));
}

TEST_F(PipeServerTest, TheRelayGivesUpAfterAHundredLooks) {
  sheet_.state.animation_shown = true;
  auto reply = SendLater("005\t0");
  AdvanceUntilLooks(PipeServer::kRelayLooks);
  EXPECT_EQ(reply.get().reply, FormatNumber(268435457));
  EXPECT_FALSE(sheet_.server().PendingRequest());
  sheet_.state.animation_shown = false;
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
  EXPECT_THAT(sheet_.Calls(), IsEmpty());
}

// One that gets its reply without "ev_wl_cln" keeps the pipe for its next request; the
// clients behind it wait their turn (none is told "busy"), which comes once it has gone or
// kept still for the limit.
TEST_F(PipeServerTest, AClientWithoutReplyEventKeepsThePipeUntilItIsSilent) {
  BareClient bare(names());
  bare.Send("001");
  EXPECT_EQ(bare.Read(20), Numbers(0, 6));
  bare.Send("004\tname\t2");
  EXPECT_EQ(bare.Read(23), Numbers(0, 2) + "\tAB");
  auto behind = SendLater("004\tname\t3");
  EXPECT_EQ(behind.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock_.Advance(PipeServer::kSilentLimit - platform::Millis(1));
  EXPECT_EQ(behind.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "let go before its limit";
  clock_.Advance(platform::Millis(1));
  const ClientResult r = behind.get();
  EXPECT_EQ(r.error, ClientError::kNone);
  EXPECT_EQ(r.reply, Numbers(0, 3) + "\tABC");
  EXPECT_EQ(bare.Read(1), "") << "hung up on";
}

// Connections that never write hold nobody up: the requests behind them are served at
// once, and they are let go at their limit.
TEST_F(PipeServerTest, SilentConnectionsAreLetGoAtTheirLimit) {
  std::vector<int> silent(5, -1);
  for (int& fd : silent) ASSERT_EQ(ConnectToPipe(names(), fd), ConnectResult::kConnected);
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
  EXPECT_EQ(Send("004\tname\t3").reply, Numbers(0, 3) + "\tABC");
  for (const int fd : silent) EXPECT_FALSE(PeerHungUp(fd));
  clock_.Advance(PipeServer::kSilentLimit);
  for (const int fd : silent) {
    EXPECT_TRUE(Eventually([&] { return PeerHungUp(fd); }));
    close(fd);
  }
}

// Clients that come together wait in the queue and each gets its own answer, one request
// served at a time.
TEST_F(PipeServerTest, ClientsThatComeTogetherAreAllServed) {
  std::vector<std::future<ClientResult>> replies;
  for (int i = 0; i < 30; ++i) replies.push_back(SendLater("004\tname\t" + std::to_string(i % 7)));
  for (int i = 0; i < 30; ++i) {
    const ClientResult r = replies[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(r.error, ClientError::kNone) << i;
    EXPECT_EQ(r.reply, Numbers(0, i % 7) + "\t" + std::string("ABCDEF").substr(0, i % 7)) << i;
  }
}

TEST_F(PipeServerTest, ARequestWhileOneIsPendingIsServedAfterIt) {
  sheet_.state.animation_shown = true;
  BareClient bare(names());
  bare.Send("001");
  ASSERT_TRUE(Eventually([&] { return sheet_.server().PendingRequest().has_value(); }));
  bare.Send("004\tname\t2");
  AdvanceUntilLooks(2);
  sheet_.state.animation_shown = false;
  AdvanceUntilLooks(3);
  EXPECT_EQ(bare.Read(20), Numbers(0, 6));
  EXPECT_EQ(bare.Read(23), Numbers(0, 2) + "\tAB");
}

TEST_F(PipeServerTest, AClientThatLeavesUnservedDoesNotEndThePipe) {
  { BareClient gone(names()); }
  auto requested = platform::NamedEvent::OpenAt(names().RequestEvent());
  ASSERT_NE(requested, nullptr);
  requested->Set();
  EXPECT_TRUE(Eventually([&] { return Send("001").error == ClientError::kNone; }));
  EXPECT_TRUE(sheet_.server().PipeThreadRunning());
}

// The idle pipe thread sleeps until signalled (the server's clock stays still here), so
// clients that connected and closed without a word wait in the queue until a request comes.
TEST_F(PipeServerTest, ClientsThatLeftWithoutAWordAreNoHindrance) {
  { BareClient gone(names()); }
  EXPECT_EQ(Send("001").reply, Numbers(0, 6)) << "passed over for the request behind it";

  // Enough of them fill the socket's queue: the client refused as busy wakes the server to
  // clear it, and tries again.
  int queued = 0;
  for (int fd = -1; queued < 1000 && ConnectToPipe(names(), fd) == ConnectResult::kConnected;
       ++queued)
    close(fd);
  ASSERT_LT(queued, 1000) << "the queue never filled";
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
}

// The reply event is shared by every client. One that queued behind a client the server
// takes first is served after it: the server's signal for the other's reply is not its answer.
TEST_F(PipeServerTest, AWakeUpForAnotherClientsReplyIsNoReply) {
  BareClient first(names());
  first.Write("004\tn");  // no signal: the pipe thread sleeps on, the connection queues
  auto later = SendLater("001");
  // Should the server answer the first before the second has made "ev_wl_cln", the first
  // keeps the pipe until it is silent for the limit.
  while (later.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    clock_.Advance(PipeServer::kSilentLimit);
  const ClientResult second = later.get();
  EXPECT_EQ(second.error, ClientError::kNone);
  EXPECT_EQ(second.reply, Numbers(0, 6));
  EXPECT_EQ(first.Read(10), FormatNumber(268435458));
}

TEST_F(PipeServerTest, SetStateZeroRepliesThenEnds) {
  EXPECT_EQ(Send("005\t0").reply, FormatNumber(0));
  EXPECT_THAT(sheet_.Calls(), ElementsAre("RadioOff", "Exit"));
  EXPECT_FALSE(sheet_.server().PipeThreadRunning());
  EXPECT_EQ(Send("001").error, ClientError::kNotRunning);
}

TEST_F(PipeServerTest, OneServerPerPipe) {
  platform::ManualClock other_clock;
  testing::FakeSheet second(other_clock, names());
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_THAT(error, ::testing::HasSubstr("another server"));
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
}

// A server of another set-up with the same event names (another runtime folder) waits on
// the same request event and may take the wake-up of a stop: the stop still ends.
TEST_F(PipeServerTest, AStopEndsWhileAnotherServerSharesTheEvents) {
  testing::TempPipeNames other_dir;
  PipeNames other = names();
  other.directory = other_dir.names.directory;
  platform::ManualClock other_clock;
  testing::FakeSheet second(other_clock, other);
  ASSERT_TRUE(second.Start());
  for (int i = 0; i < 20; ++i) {
    sheet_.ui().Call([&] { sheet_.server().Stop(); });
    EXPECT_FALSE(sheet_.server().PipeThreadRunning());
    ASSERT_TRUE(sheet_.Start());
  }
}

TEST_F(PipeServerTest, StartSignalsTheRunEventOfAClientThatWaits) {
  sheet_.ui().Call([&] { sheet_.server().Stop(); });
  auto run = platform::NamedEvent::CreateAt(names().RunEvent(), false, false);
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(sheet_.Start());
  EXPECT_EQ(run->Wait(platform::Millis(0), client_clock_),
            platform::NamedEvent::WaitResult::kSignaled);
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
}

// A test's own server in the place of `names`: its lock taken, its socket listening with
// `backlog`, its request event made.
struct HeldServer {
  int lock = -1;
  int listener = -1;
  std::unique_ptr<platform::NamedEvent> requested;
};
void HoldServer(const PipeNames& names, int backlog, HeldServer* held) {
  std::string error;
  ASSERT_TRUE(PreparePrivateDirectory(names.Directory(), &error)) << error;
  held->lock = open(names.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held->lock, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held->lock, F_OFD_SETLK, &whole), 0);
  held->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", names.SocketPath().c_str());
  ASSERT_EQ(bind(held->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(held->listener, backlog), 0);
  held->requested = platform::NamedEvent::CreateAt(names.RequestEvent(), false, false);
  ASSERT_NE(held->requested, nullptr);
}

// A server that ends while a client waits for its reply: it takes its socket's name away,
// hangs up, and lets its lock go last. The client waits for the lock and says "no manager"
// (not "busy"), as its next request would find.
TEST(PipeClient, AServerEndingUnderTheClientMeansNoManager) {
  testing::TempPipeNames temp;
  const PipeNames& names = temp.names;
  HeldServer held;
  ASSERT_NO_FATAL_FAILURE(HoldServer(names, 1, &held));
  const int lock = held.lock, listener = held.listener;
  platform::NamedEvent* requested = held.requested.get();

  // The client's clock tells when the client waits for the ending server.
  struct WatchedClock final : platform::Clock {
    platform::SystemClock real;
    std::promise<void> waits;
    bool told = false;
    platform::Millis Now() const override { return real.Now(); }
    void Sleep(platform::Millis d) override {
      if (!std::exchange(told, true)) waits.set_value();
      real.Sleep(d);
    }
    bool WaitFor(std::unique_lock<std::mutex>& l, std::condition_variable& cv, platform::Millis t,
                 const std::function<bool()>& ready) override {
      return real.WaitFor(l, cv, t, ready);
    }
    TimerId StartTimer(platform::Millis p, bool r, Callback c) override {
      return real.StartTimer(p, r, std::move(c));
    }
    void CancelTimer(TimerId id) override { real.CancelTimer(id); }
  } clock;
  auto client_waits = clock.waits.get_future();
  auto result = std::async(std::launch::async,
                           [&] { return SendRequest(names, "001", kClientTimeout, clock); });
  const int client = accept(listener, nullptr, nullptr);
  ASSERT_GE(client, 0);
  ASSERT_EQ(requested->Wait(kClientTimeout, clock.real),
            platform::NamedEvent::WaitResult::kSignaled);
  unlink(names.SocketPath().c_str());
  close(listener);
  close(client);
  EXPECT_EQ(client_waits.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the client waits for a server that still holds its lock";
  close(lock);
  EXPECT_EQ(result.get().error, ClientError::kNotRunning);
}

// A server that lets a connection go before it took its request (it took a client queued
// before it) was busy: whether the client's write came before the hang-up or after it.
TEST(PipeClient, AConnectionLetGoBeforeTheRequestMeansBusy) {
  testing::TempPipeNames temp;
  const PipeNames& names = temp.names;
  HeldServer held;
  ASSERT_NO_FATAL_FAILURE(HoldServer(names, 4, &held));
  const int lock = held.lock, listener = held.listener;

  constexpr int kClients = 20;
  // Hangs up on each client as soon as it has connected, mostly before its write.
  std::thread server([&] {
    for (int i = 0; i < kClients; ++i) {
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) return;
      close(client);
    }
  });
  platform::SystemClock clock;
  int failed = 0;
  for (int i = 0; i < kClients; ++i) {
    const ClientResult r = SendRequest(names, "001", kClientTimeout, clock);
    EXPECT_EQ(r.error, ClientError::kBusy) << "client " << i;
    if (r.error == ClientError::kFailed) ++failed;
  }
  server.join();
  EXPECT_EQ(failed, 0);
  close(listener);
  close(lock);
}

// The events' names are no secret: another user who makes them first (with the name
// they would have in the machine-wide event folder, or in ours) keeps neither the server
// from starting nor a client from being answered.
TEST_F(PipeServerTest, AnotherUserCannotTakeTheEventsFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  sheet_.ui().Call([&] { sheet_.server().Stop(); });
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    for (const std::string& event : {names().RequestEvent(), names().ReplyEvent()}) {
      const std::string path = event[0] == '/' ? event : platform::NamedEventPath(event);
      const int fd = open(path.c_str(), O_CREAT | O_RDWR, 0666);
      if (fd >= 0) (void)!ftruncate(fd, 4096);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(sheet_.Start());
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
}

// The client makes its reply event beside the socket: never in a folder that others may
// enter, whoever serves there.
TEST_F(PipeServerTest, AClientTrustsNoFolderOpenToOthers) {
  ASSERT_EQ(chmod(names().Directory().c_str(), 0777), 0);
  EXPECT_EQ(Send("001").error, ClientError::kUntrusted);
  struct stat st {};
  EXPECT_NE(lstat(names().ReplyEvent().c_str(), &st), 0) << "an event made there";
  ASSERT_EQ(chmod(names().Directory().c_str(), 0700), 0);
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
}

// Another user reaches neither the events nor, should the directory be opened up, the pipe.
TEST_F(PipeServerTest, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(temp_.root().c_str(), 0711), 0);
  ASSERT_EQ(chmod(names().Directory().c_str(), 0711), 0);
  ASSERT_EQ(chmod(names().SocketPath().c_str(), 0666), 0);
  const std::string event_file = names().RequestEvent();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 0 refused as it should be, others the step that let it through.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    if (open(event_file.c_str(), O_RDWR) >= 0) _exit(11);
    // Straight to the socket: our own client refuses a folder that others may enter.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", names().SocketPath().c_str());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(12);
    send(fd, "005\t0", 5, MSG_NOSIGNAL);
    (void)!write(ready[1], "x", 1);
    char buffer[64];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) _exit(13);
    _exit(recv(fd, buffer, sizeof buffer, 0) > 0 ? 14 : 0);
  }
  close(ready[1]);
  char x;
  const bool connected = read(ready[0], &x, 1) == 1;
  close(ready[0]);
  // Signalled on its behalf, as a leaked event would allow.
  if (connected) platform::NamedEvent::OpenAt(names().RequestEvent())->Set();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(chmod(names().Directory().c_str(), 0700), 0);
  EXPECT_FALSE(sheet_.server().PendingRequest());
  EXPECT_EQ(Send("001").reply, Numbers(0, 6));
  EXPECT_THAT(sheet_.Calls(), IsEmpty());
}

}  // namespace
}  // namespace tovix::pipe
