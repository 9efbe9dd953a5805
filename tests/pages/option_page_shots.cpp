// Renders the Optional Functions page of the real main sheet on the default simulated machine
// (English and Japanese), and the graph after a minute in which the access point in use fades
// from strong to weak.
//   option_page_shots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <cstdio>

#include "pages/graph_dlg.h"
#include "pages/option_page.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"

using namespace tovix;
using app::testing::AppFixture;

namespace {

bool Save(const QPixmap& picture, const QDir& out, const QString& name) {
  const QString path = out.filePath(name + ".png");
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  bool ok = true;
  {
    AppFixture f(Machine(932));
    ok = ShowOptions(f) != nullptr && Save(f.sheet()->grab(), out, "options-page-ja");
    resources::SetLanguage(resources::Language::kEnglish);
  }
  {
    AppFixture f(Machine(1252));
    pages::COptionPage* page = ShowOptions(f);
    ok = ok && page != nullptr && Save(f.sheet()->grab(), out, "options-page");
    // One sample a second, so the window holds one minute.
    page->slider()->setValue(0);
    QPixmap graph;
    pages::COptionPage::SetGraphRunnerForTesting([&](pages::CGraphDlg& dialog) {
      dialog.show();
      for (int second = 0; second < 60; ++second) {
        f.machine().FadeAp("00-0B-6B-00-00-01", 72 - second * 3 / 4);
        f.Polls(1);
      }
      QApplication::processEvents();
      graph = dialog.grab();
    });
    qobject_cast<QPushButton*>(page->Item(pages::COptionPage::kIdExecDisp))->click();
    pages::COptionPage::SetGraphRunnerForTesting({});
    ok = ok && !graph.isNull() && Save(graph, out, "graph");
  }
  return ok ? 0 : 1;
}
