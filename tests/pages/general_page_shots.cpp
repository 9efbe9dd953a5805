// Renders the General Information page on a fake sheet into two pictures: a connected
// 802.11b link and the radio switched off.
//   general_page_shots OUTPUT_DIR [SCALE_PERCENT]
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "adapter/link_status.h"
#include "pages/general_page.h"
#include "tests/pages/fake_page_host.h"

using namespace tovix;
using namespace tovix::adapter::valid;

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

  adapter::LinkStatus s;
  s.hasData = 1;
  s.validityA = kXmitOk | kRcvOk | kMediaConnect;
  s.xmitOk = 18342;
  s.rcvOk = 27519;
  s.validityB = kChannel | kXmitRate | kRcvRate | kNetworkType | kEncryption;
  s.currentChannel = 2437;
  s.xmitDataRate = 11;
  s.rcvDataRate = 11;
  s.encryptionAlg = 1;
  s.validityD = kRcvRssi;
  s.rcvRssi = 45;
  s.validityE = kSsid;
  s.ssidText = "OpenAir";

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
