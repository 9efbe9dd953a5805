// Renders the General Information page on a fake sheet into two pictures: a connected
// 802.11b link and the radio switched off.
//   general_page_shots OUTPUT_DIR [SCALE_PERCENT]
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "pages/general_page.h"
#include "tests/pages/fake_page_host.h"

using namespace tovix;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [SCALE_PERCENT]\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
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
    const QString path = out.filePath(QString::fromLatin1(name) + suffix + ".png");
    if (!page.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
  };
  page.UpdateStatus({}, s);
  if (!shoot("general-connected")) return 1;
  host.radio_on = false;
  page.UpdateStatus({}, s);
  return shoot("general-radio-off") ? 0 : 1;
}
