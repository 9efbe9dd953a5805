// Renders the Optional Functions page of the real main sheet on the default simulated machine
// (English and Japanese), and the graph after a minute in which the access point in use fades
// from strong to weak (and after two on the Japanese machine at 120 DPI).
//   option_page_shots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <cstdio>

#include "pages/graph_dlg.h"
#include "pages/option_page.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/screenshot_tool.h"

using namespace tovix;
using app::testing::AppFixture;

namespace {

pages::COptionPage* ShowOptions(AppFixture& f) {
  if (!f.Start()) return nullptr;
  f.sheet()->tab_control()->setCurrentIndex(2);
  pages::COptionPage* page = f.sheet()->option_page();
  // Until the card is up and the page's refresh has enabled the controls.
  for (int i = 0; i < 40 && !page->Item(pages::COptionPage::kIdExecDisp)->isEnabled(); ++i)
    f.Polls(1);
  f.Polls(3);  // and connected, so the graph starts with the link
  QApplication::processEvents();
  return page->Item(pages::COptionPage::kIdExecDisp)->isEnabled() ? page : nullptr;
}

AppFixture::Options Machine(int code_page) {
  AppFixture::Options o;
  o.real_logic = true;
  o.description = app::testing::MachineDescription("default");
  o.description["code_page"] = code_page;
  return o;
}

// The graph after `seconds` at one sample a second, while the access point in use fades
// from strong to weak.
QPixmap Graph(AppFixture& f, pages::COptionPage* page, int seconds) {
  page->slider()->setValue(0);
  QPixmap graph;
  pages::COptionPage::SetGraphRunnerForTesting([&](pages::CGraphDlg& dialog) {
    dialog.show();
    for (int second = 0; second < seconds; ++second) {
      f.machine().FadeAp("00-0B-6B-00-00-01", 72 - second * 45 / seconds);
      f.Polls(1);
    }
    QApplication::processEvents();
    graph = dialog.grab();
  });
  qobject_cast<QPushButton*>(page->Item(pages::COptionPage::kIdExecDisp))->click();
  pages::COptionPage::SetGraphRunnerForTesting({});
  return graph;
}

}  // namespace

int main(int argc, char** argv) {
  tovix::testing::UseOffscreenByDefault();
  QApplication application(argc, argv);
  const std::optional<QDir> folder = tovix::testing::OutputFolder(argc, argv);
  if (!folder) return 2;
  const QDir& out = *folder;
  bool ok = true;
  {
    AppFixture f(Machine(932));
    ok = ShowOptions(f) != nullptr && tovix::testing::SaveScreenshot(f.sheet()->grab(), out, "options-page-ja");
    resources::SetLanguage(resources::Language::kEnglish);
  }
  {
    // The Japanese machine at 120 DPI, where the window is wider than the canvas, with a
    // network named in Japanese; two windows of samples, so the first has scrolled out.
    AppFixture::Options o = Machine(932);
    o.description["dpi"] = 120;
    const std::string name =
        "\x96\xB3\x90\xFC"
        "LAN";  // "wireless LAN" in code page 932
    o.description["adapters"][0]["profile"]["ssid"] = name;
    o.description["radio"]["bss"][0]["ssid"] = name;
    AppFixture f(o);
    pages::COptionPage* page = ShowOptions(f);
    const QPixmap graph = page != nullptr ? Graph(f, page, 120) : QPixmap();
    ok = ok && !graph.isNull() && tovix::testing::SaveScreenshot(graph, out, "graph-ja");
    resources::SetLanguage(resources::Language::kEnglish);
  }
  {
    AppFixture f(Machine(1252));
    pages::COptionPage* page = ShowOptions(f);
    ok = ok && page != nullptr && tovix::testing::SaveScreenshot(f.sheet()->grab(), out, "options-page");
    // One sample a second, so the window holds one minute.
    const QPixmap graph = page != nullptr ? Graph(f, page, 60) : QPixmap();
    ok = ok && !graph.isNull() && tovix::testing::SaveScreenshot(graph, out, "graph");
  }
  return ok ? 0 : 1;
}
