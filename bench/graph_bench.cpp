// One refresh tick of the open graph: a sample for each canvas, both off-screen pictures
// redrawn and what the tick changed repainted, as the event loop does next; at 200 % scaling
// on the offscreen platform, with a window of 60 samples (the default) and of 3600 (one hour
// at one sample a second).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "pages/graph_dlg.h"
#include "tests/pages/fake_page_host.h"

namespace {

using namespace tovix;

QApplication& App() {
  static int argc = 1;
  static char name[] = "graph_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "2");
  static QApplication app(argc, argv);
  return app;
}

void BM_GraphRefreshTick(benchmark::State& state) {
  App();
  pages::testing::FakeOs os;
  pages::testing::ProcessFacts facts(os);
  pages::testing::FakePageHost host;
  const int samples = static_cast<int>(state.range(0));
  host.settings.GrpRefreshInterval = 1;
  host.settings.GrpDisplaySpan = samples / 60;
  pages::CGraphDlg dialog(host, nullptr);
  dialog.show();
  QApplication::processEvents();
  adapter::LinkStatus link = pages::testing::ConnectedLink(50);
  // The window full before timing: the steady state of a dialog left open.
  for (int i = 0; i < samples; ++i) dialog.UpdateGraph(link);
  int k = 0;
  for (auto _ : state) {
    link.rcvRssi = 30 + (k * 7) % 40;
    link.xmitAckRssi = 25 + (k * 11) % 45;
    link.rcvDataRate = (k % 3) * 24 + 6;
    ++k;
    dialog.UpdateGraph(link);
    QApplication::processEvents();
  }
  if (static_cast<int>(dialog.left()->rssi_samples().size()) != samples)
    state.SkipWithError("the window did not fill");
}
BENCHMARK(BM_GraphRefreshTick)->Arg(60)->Arg(3600)->Unit(benchmark::kMicrosecond);

}  // namespace
