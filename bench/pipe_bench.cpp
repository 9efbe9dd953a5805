// The round trip of "001" through the control pipe while the manager is idle: connect,
// the events, the pipe thread, the relay, the serving on the user-interface thread, the
// reply and the next instance. Target: a median under 2 ms.
#include <benchmark/benchmark.h>

#include "app/pipe/pipe_client.h"
#include "platform/clock.h"
#include "tests/app/pipe/fake_sheet.h"
#include "tests/app/pipe/pipe_fixture.h"

namespace {

using namespace tovix;

void BM_StateRoundTrip(benchmark::State& state) {
  pipe::testing::TempPipeNames temp;
  platform::SystemClock clock;
  pipe::testing::FakeSheet sheet(clock, temp.names);
  if (!sheet.Start()) {
    state.SkipWithError("the pipe server did not start");
    return;
  }
  for (auto _ : state) {
    const pipe::ClientResult r =
        pipe::SendRequest(temp.names, "001", platform::Millis(5000), clock);
    if (r.error != pipe::ClientError::kNone || r.reply.size() != 20) {
      state.SkipWithError("no reply");
      break;
    }
  }
}
BENCHMARK(BM_StateRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
