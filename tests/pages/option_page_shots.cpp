// Renders the Optional Functions page of the real main sheet on the default simulated machine
// (English and Japanese), and the graph, in both languages at 100 % and at 120 DPI, while the
// access point in use fades from strong to weak.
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
    ok = ShowOptions(f) != nullptr &&
         tovix::testing::SaveScreenshot(f.sheet()->grab(), out, "options-page-ja");
    resources::SetLanguage(resources::Language::kEnglish);
  }
  {
    AppFixture f(Machine(1252));
    ok = ok && ShowOptions(f) != nullptr &&
         tovix::testing::SaveScreenshot(f.sheet()->grab(), out, "options-page");
  }
  // The graph at 100 % and at 120 DPI (125 %), where the window is wider than the canvas,
  // in English and in Japanese with a network named in Japanese; one sample a second, and
  // at 120 DPI two windows of samples, so the first has scrolled out.
  const struct {
    int code_page;
    int dpi;
    const char* file;
  } graphs[] = {{1252, 96, "graph"},
                {1252, 120, "graph-125"},
                {932, 96, "graph-ja-100"},
                {932, 120, "graph-ja"}};
  for (const auto& g : graphs) {
    AppFixture::Options o = Machine(g.code_page);
    o.description["dpi"] = g.dpi;
    if (g.code_page == 932) {
      const std::string name =
          "\x96\xB3\x90\xFC"
          "LAN";  // "wireless LAN" in code page 932
      o.description["adapters"][0]["profile"]["ssid"] = name;
      o.description["radio"]["bss"][0]["ssid"] = name;
    }
    AppFixture f(o);
    pages::COptionPage* page = ShowOptions(f);
    const QPixmap graph = page != nullptr ? Graph(f, page, g.dpi > 96 ? 120 : 60) : QPixmap();
    ok = ok && !graph.isNull() && tovix::testing::SaveScreenshot(graph, out, g.file);
    resources::SetLanguage(resources::Language::kEnglish);
  }
  return ok ? 0 : 1;
}
