// Renders the General Information page on a fake sheet into pictures: a connected 802.11b
// link and the radio switched off, and the connected link in Japanese.
//   general_page_shots OUTPUT_DIR [SCALE_PERCENT]
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "pages/general_page.h"
#include "resources/string_table.h"
#include "tests/app/screenshot_tool.h"
#include "tests/pages/fake_page_host.h"

using namespace tovix;

int main(int argc, char** argv) {
  tovix::testing::UseOffscreenByDefault();
  QApplication application(argc, argv);
  const std::optional<QDir> folder = tovix::testing::OutputFolder(argc, argv, " [SCALE_PERCENT]");
  if (!folder) return 2;
  const QDir& out = *folder;
  const int scale = argc > 2 ? std::atoi(argv[2]) : 100;
  const QString suffix = scale == 100 ? QString() : QStringLiteral("-%1").arg(scale);

  pages::testing::FakeOs os;
  const pages::testing::ProcessFacts facts(os, scale);
  pages::testing::FakePageHost host;
  host.program_icons = true;
  host.signal_set = resources::SignalSet::kInfrastructureB;
  host.selection = pages::PageHost::ProfileSelection{0, "Home", "Home"};

  adapter::LinkStatus s = pages::testing::ConnectedLink(45);
  s.xmitOk = 18342;
  s.rcvOk = 27519;
  s.rcvDataRate = 11;

  pages::CGeneralPage page(host);
  page.OnSetActive();
  page.show();
  const auto shoot = [&](const char* name) {
    QApplication::processEvents();
    return tovix::testing::SaveScreenshot(page.grab(), out, QString::fromLatin1(name) + suffix);
  };
  page.UpdateStatus({}, s);
  if (!shoot("general-connected")) return 1;
  host.radio_on = false;
  page.UpdateStatus({}, s);
  if (!shoot("general-radio-off")) return 1;

  // The connected page in Japanese, whose rate labels are the widest texts of their row.
  resources::SetLanguage(resources::Language::kJapanese);
  host.radio_on = true;
  pages::CGeneralPage japanese(host);
  japanese.OnSetActive();
  japanese.show();
  japanese.UpdateStatus({}, s);
  QApplication::processEvents();
  const bool ok = tovix::testing::SaveScreenshot(japanese.grab(), out,
                                                 QStringLiteral("general-connected-ja") + suffix);
  resources::SetLanguage(resources::Language::kEnglish);
  return ok ? 0 : 1;
}
