// One refresh of the Network page that rebuilds both lists: 32 scanned cells and 24 profile
// rows (16 profiles, 8 groups), sorted and coloured; on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "pages/network_page.h"
#include "tests/pages/fake_page_host.h"

namespace {

using namespace tovix;

// QApplication keeps references to argc and argv, so they are static like the object itself. The
// platform variable has to be set before the constructor runs, since Qt picks its platform plugin
// there.
QApplication& App() {
  static int argc = 1;
  static char name[] = "network_page_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

void BM_NetworkPageRefresh(benchmark::State& state) {
  // Must come first: a widget cannot be built before the QApplication exists.
  App();
  pages::testing::FakeOs os;
  pages::testing::ProcessFacts facts(os);
  pages::testing::FakePageHost host;
  host.settings.AutoProfile = true;
  profiles::ProfileStore store;
  for (int i = 0; i < 16; ++i) {
    profiles::WlanProfile p;
    p.ConfigurationName = "Profile " + std::to_string(i);
    p.NetworkName = "Network" + std::to_string(i);
    p.clist = i % 2 == 0 ? 6 : 36;
    p.EnableSecurity = i % 3;
    store.profiles.push_back(p);
  }
  // Added to the 16 profiles above, these 8 groups give the 24 rows checked at the end.
  for (int j = 0; j < 8; ++j)
    store.groups.push_back({"Group " + std::to_string(j), {"Profile 1"}, 1});
  store.currentName = "Profile 3";
  store.groupName = "Group 2";
  host.store = store;
  adapter::LinkStatus link = pages::testing::ConnectedLink(50);
  link.bssidText = "00-0B-6B-00-00-05";
  for (int i = 0; i < 32; ++i) {
    char bssid[32];
    // The index becomes the last byte in hex, 00 to 1F, so i = 5 yields the address set in
    // bssidText: Cell5, on channel 36 with strength 20.
    std::snprintf(bssid, sizeof bssid, "00-0B-6B-00-00-%02X", i);
    link.bssList.push_back({i % 2 == 0 ? "B/ 6/2.437GHz" : "A/36/5.180GHz",
                            std::to_string(10 + i * 2), bssid, "Cell" + std::to_string(i),
                            i % 5 == 0 ? 1 : 0, i % 4});
  }
  pages::CNetworkPage page(host);
  page.show();
  page.OnSetActive();
  adapter::AdapterInfo info;
  for (auto _ : state) {
    page.Reset(3);
    page.UpdateStatus(info, link);
    benchmark::DoNotOptimize(page.available_list()->RowCount());
  }
  // Checked once, after the timed loop, so that a run with short lists reports an error instead of
  // a flattering time.
  if (page.available_list()->RowCount() != 32 || page.profile_list()->RowCount() != 24)
    state.SkipWithError("the lists were not filled");
}
BENCHMARK(BM_NetworkPageRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
