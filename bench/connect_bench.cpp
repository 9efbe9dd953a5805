// Connect on the Network page of the real main sheet, on the default simulated machine with a
// manual clock: from the button's click to the store saved and the profile applied. The
// adapter's restart that follows is asynchronous and waited for outside the timed region,
// so that every iteration presses Connect on a usable page; the iterations alternate between
// two stored profiles, each a real change of the profile in use.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include "pages/network_page.h"
#include "tests/app/app_fixture.h"

namespace {

using namespace tovix;
using app::testing::AppFixture;
using pages::CNetworkPage;

QApplication& App() {
  static int argc = 1;
  static char name[] = "connect_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// The real adapter library; the registry in memory, or (`on_disk`) in a hive file as the
// program keeps it, where every save reaches the disk.
AppFixture::Options RealLogic(bool on_disk, const QTemporaryDir& dir) {
  AppFixture::Options options;
  options.real_logic = true;
  if (on_disk) options.hive_path = dir.filePath(QStringLiteral("hive.db")).toStdString();
  return options;
}

// Selects the profile list's row of `name`, as a click on it does.
bool SelectProfileRow(CNetworkPage& page, const QString& name) {
  ui::CNetListCtrl* list = page.profile_list();
  for (int r = 0; r < list->RowCount(); ++r)
    if (list->CellText(r, 0) == name) {
      list->MarkRow(r);
      return list->SelectionMark() == r;
    }
  return false;
}

// Lets the restart of the adapter run its course on the manual clock until the page allows
// Connect again; false when it never does. The simulated card and the data-collection thread
// run on threads of their own: each step gives them a moment of real time.
bool WaitUntilConnectAllowed(AppFixture& f, QPushButton& connect) {
  QElapsedTimer real;
  real.start();
  while (!connect.isEnabled() && real.elapsed() < 20000) {
    f.Advance(platform::Millis(50));
    QThread::msleep(1);
  }
  return connect.isEnabled();
}

void BM_ConnectButtonToSaveAndApply(benchmark::State& state) {
  App();
  const QTemporaryDir dir;
  AppFixture f(RealLogic(state.range(0) != 0, dir));
  if (!f.Start() || f.sheet() == nullptr) {
    state.SkipWithError("the program did not start");
    return;
  }
  app::CMainSheet& sheet = *f.sheet();
  // The machine's domain asks the 5 GHz indoor-use question before a dual-band connect; the
  // user has ticked "never again" (a box left open would stop the second connect).
  app::SettingsSnapshot settings = sheet.GetSettings();
  settings.NeverNortice11a = true;
  sheet.SetSettings(settings);
  sheet.tab_control()->setCurrentIndex(1);
  CNetworkPage* shown_page = sheet.network_page();
  if (shown_page == nullptr) {
    state.SkipWithError("no Network page");
    return;
  }
  CNetworkPage& page = *shown_page;
  profiles::ProfileStore* store = &sheet.logic().CurrentRecord()->store;
  // A second profile beside the installer's "Default": an open network on the other band.
  profiles::WlanProfile other = store->profiles.at(0);
  other.ConfigurationName = "OpenAir5";
  other.NetworkName = "OpenAir5";
  store->profiles.push_back(other);
  page.Reset(2);
  page.FillProfileList();
  QPushButton& connect = *page.Button(CNetworkPage::kIdConnect);
  if (!WaitUntilConnectAllowed(f, connect)) {
    state.SkipWithError("Connect never allowed");
    return;
  }

  const QString names[] = {QStringLiteral("OpenAir5"), QStringLiteral("Default")};
  std::int64_t connects = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString& name = names[connects % 2];
    if (!SelectProfileRow(page, name)) {
      state.SkipWithError("the profile row could not be selected");
      break;
    }
    state.ResumeTiming();

    connect.click();  // the handler saves the store and applies the profile before it returns

    state.PauseTiming();
    // (A store reloaded by the restart is a new object: take it afresh.)
    store = &sheet.logic().CurrentRecord()->store;
    if (store->currentName != name.toStdString()) {
      state.SkipWithError("the connect did not make the profile the one in use");
      break;
    }
    if (!WaitUntilConnectAllowed(f, connect)) {
      state.SkipWithError("Connect never allowed again after the restart");
      break;
    }
    ++connects;
    state.ResumeTiming();
  }
  state.counters["connects"] = static_cast<double>(connects);
}
BENCHMARK(BM_ConnectButtonToSaveAndApply)
    ->ArgName("hive_file")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

}  // namespace
