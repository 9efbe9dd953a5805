// The Optional Functions page and its graph on a fake sheet: the interval slider and its
// keys, the settings it writes, the three boxes and their rules, the enabling, and the
// graph's window, scales and labels fed by the page's refresh ticks.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "adapter/channels.h"
#include "adapter/link_status.h"
#include "appcore/platform_facts.h"
#include "pages/graph_dlg.h"
#include "pages/option_page.h"
#include "tests/app/qtest_registry.h"
#include "tests/pages/fake_page_host.h"
#include "winframe/dialog_builder.h"

namespace tovix::pages::testing {
namespace {

using adapter::LinkStatus;

const int kAllControls[] = {1037, 1126, 1128, 1125, 1068, 1069, 1080, 1081, 1070, 1082,
                            1083, 1071, 1078, 1072, 1066, 1183, 1174, 1184, 1181};

class OptionFixture {
 public:
  explicit OptionFixture(std::int32_t stored_interval = 2, std::int32_t stored_span = 2) {
    host.settings.GrpRefreshInterval = stored_interval;
    host.settings.GrpDisplaySpan = stored_span;
  }
  ~OptionFixture() { COptionPage::SetGraphRunnerForTesting({}); }

  void Open() {
    page.OnSetActive();
    page.show();
  }
  void Tick() { page.UpdateStatus(info, host.link); }
  QWidget* Item(int id) const { return app::DialogItem(&page, id); }
  QCheckBox* Box(int id) const { return qobject_cast<QCheckBox*>(Item(id)); }
  QString Value() const { return qobject_cast<QLabel*>(Item(1078))->text(); }
  QList<int> Enabled() const {
    QList<int> on;
    for (const int id : kAllControls)
      if (Item(id)->isEnabled()) on << id;
    return on;
  }
  // Exec. Disp. pressed; `while_shown` runs while the graph is up.
  void ShowGraph(const std::function<void(CGraphDlg&)>& while_shown) {
    COptionPage::SetGraphRunnerForTesting(while_shown);
    qobject_cast<QPushButton*>(Item(1037))->click();
  }

  FakeOs os;
  ProcessFacts facts{os};
  FakePageHost host;
  adapter::AdapterInfo info;
  COptionPage page{host};
};

LinkStatus Link(std::uint32_t channel, int rcv_rate, int rcv_rssi, int ack_rssi = 30,
                int xmit_rate = 54) {
  LinkStatus s = ConnectedLink(rcv_rssi);
  s.currentChannel = channel;
  s.rcvDataRate = rcv_rate;
  s.xmitDataRate = xmit_rate;
  s.xmitAckRssi = ack_rssi;
  s.bssidText = "00-0B-6B-00-00-01";
  return s;
}

// The columns of a graph's picture where a line shows: a pixel that is neither the white
// ground, the grid nor the frame.
std::vector<int> InkedColumns(const QImage& picture) {
  const QRgb ground[] = {qRgb(255, 255, 255), qRgb(192, 192, 192), qRgb(128, 128, 128)};
  std::vector<int> columns;
  for (int x = 0; x < picture.width(); ++x)
    for (int y = 0; y < picture.height(); ++y)
      if (std::find(std::begin(ground), std::end(ground), picture.pixel(x, y) | 0xFF000000u) ==
          std::end(ground)) {
        columns.push_back(x);
        break;
      }
  return columns;
}

// The largest difference of a colour channel between two pictures of the same size.
int LargestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

constexpr std::uint32_t k11a36 = 5180;
constexpr std::uint32_t k11g6 = 2437 | adapter::kChannel11gFlag;
constexpr std::uint32_t k11b6 = 2437;

class OptionPageTest : public QObject {
  Q_OBJECT

 private slots:
  void theStoredIntervalPlacesTheThumb_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");
    QTest::newRow("default 2") << 2 << 1 << "2";
    QTest::newRow("60") << 60 << 7 << "60";
    QTest::newRow("4, not in the table") << 4 << 0 << "1";
    QTest::newRow("0") << 0 << 0 << "1";
    QTest::newRow("negative") << -5 << 0 << "1";
  }
  void theStoredIntervalPlacesTheThumb() {
    QFETCH(int, stored);
    QFETCH(int, position);
    QFETCH(QString, shown);
    OptionFixture f(stored, 7);
    f.Open();
    QCOMPARE(f.page.slider()->value(), position);
    QCOMPARE(f.Value(), shown);
    // Both graph values are saved as the interval shown, at the first opening.
    QCOMPARE(f.host.settings.GrpRefreshInterval, shown.toInt());
    QCOMPARE(f.host.settings.GrpDisplaySpan, shown.toInt());
  }

  void theKeysMoveTheThumbAndSaveAtOnce_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("interval");
    QTest::newRow("Up: longer") << int(Qt::Key_Up) << 3;
    QTest::newRow("Right: longer") << int(Qt::Key_Right) << 3;
    QTest::newRow("Down: shorter") << int(Qt::Key_Down) << 1;
    QTest::newRow("Left: shorter") << int(Qt::Key_Left) << 1;
    QTest::newRow("End") << int(Qt::Key_End) << 60;
  }
  void theKeysMoveTheThumbAndSaveAtOnce() {
    QFETCH(int, key);
    QFETCH(int, interval);
    OptionFixture f;
    f.Open();
    QTest::keyClick(f.page.slider(), Qt::Key(key));
    QCOMPARE(f.Value(), QString::number(interval));
    QCOMPARE(f.host.settings.GrpRefreshInterval, interval);
    QCOMPARE(f.host.settings.GrpDisplaySpan, interval);
  }

  void theRadioAndTheGroupWalkRuleTheControls() {
    OptionFixture f;
    f.Open();
    QCOMPARE(f.Enabled().size(), std::size(kAllControls));
    f.host.radio_on = false;
    f.Tick();
    QVERIFY(f.Enabled().isEmpty());
    f.host.radio_on = true;
    f.host.group_switching = true;
    f.Tick();
    // A walk keeps the graph and the boxes, not the interval.
    for (const int id : {1037, 1174, 1184, 1181}) QVERIFY(!f.Enabled().contains(id));
    QVERIFY(f.Enabled().contains(1066));
    QCOMPARE(f.Enabled().size(), std::size(kAllControls) - 4);
    f.host.group_switching = false;
    f.host.usable = false;  // the card pulled out: the radio counts as off
    f.Tick();
    QVERIFY(f.Enabled().isEmpty());
    f.host.usable = true;
    f.page.OnSetActive();
    QCOMPARE(f.Enabled().size(), std::size(kAllControls));
  }

  // IP switching and profile groups are the user's own settings; handing the card to the
  // system's wireless service needs the rights.
  void withoutRightsOnlyTheServiceBoxIsDisabled() {
    OptionFixture f;
    f.os.administrator = false;
    f.Open();
    for (int tick = 0; tick < 2; ++tick) {
      QVERIFY(f.Box(1174)->isEnabled());
      QVERIFY(f.Box(1184)->isEnabled());
      QVERIFY(!f.Box(1181)->isEnabled());
      QVERIFY(f.Item(1037)->isEnabled());
      f.Tick();
    }
    f.Box(1174)->click();
    QVERIFY(f.host.settings.IpSwitching);
  }

  void ipSwitchingIsSavedAtOnce() {
    OptionFixture f;
    f.Open();
    f.Box(1174)->click();
    QVERIFY(f.host.settings.IpSwitching);
    f.Box(1174)->click();
    QVERIFY(!f.host.settings.IpSwitching);
  }

  void clearingTheProfileGroup_data() {
    QTest::addColumn<QString>("group_in_use");
    QTest::addColumn<bool>("refused");
    QTest::newRow("a group in use") << "Travel" << true;
    QTest::newRow("no group in use") << "" << false;
  }
  void clearingTheProfileGroup() {
    QFETCH(QString, group_in_use);
    QFETCH(bool, refused);
    OptionFixture f;
    f.host.settings.AutoProfile = true;
    f.host.store.emplace();
    f.host.store->groupName = group_in_use.toStdString();
    f.Open();
    QVERIFY(f.Box(1184)->isChecked());
    f.Box(1184)->click();
    QCOMPARE(f.Box(1184)->isChecked(), refused);
    QCOMPARE(f.host.settings.AutoProfile, refused);
    QCOMPARE(f.host.box_texts.size(), refused ? 1 : 0);
    if (refused) QVERIFY(f.host.box_texts[0].startsWith("Since it connects into the present"));
    QCOMPARE(std::count(f.host.sent.begin(), f.host.sent.end(), app::UM_RESET_NETWORK_PAGE), refused ? 0 : 1);
  }

  void theWirelessServiceBoxFollowsTheService() {
    OptionFixture f;
    f.Open();
    QVERIFY(!f.Box(1181)->isHidden());
    QVERIFY(!f.Box(1181)->isChecked());
    f.host.manager_in_control = false;  // the service took the card by other means
    f.Tick();
    QVERIFY(f.Box(1181)->isChecked());
    f.host.manager_in_control = true;
    f.Tick();
    QVERIFY(!f.Box(1181)->isChecked());
    // A click hands the card over in the direction chosen; with no adapter record, nothing.
    f.Box(1181)->click();
    QVERIFY(f.host.handovers.empty());
    f.host.store.emplace();
    f.Box(1181)->click();
    f.Box(1181)->click();
    QCOMPARE(f.host.handovers, (std::vector<bool>{false, true}));
  }

  void beforeXpTheWirelessServiceBoxIsHidden() {
    OptionFixture f;
    app::PlatformFacts facts;
    facts.WindowsGeneration = app::kGeneration2000;
    app::SetPlatformFacts(facts);
    f.Open();
    QVERIFY(f.Box(1181)->isHidden());
    f.host.manager_in_control = false;
    f.Tick();
    QVERIFY(!f.Box(1181)->isChecked());
  }

  void anImportSetsTheBoxesOnly() {
    OptionFixture f;
    f.page.SetImportedBoxes(true, true);  // no controls yet: nothing to set
    f.Open();
    f.page.SetImportedBoxes(true, true);
    QVERIFY(f.Box(1174)->isChecked());
    QVERIFY(f.Box(1184)->isChecked());
    QVERIFY(!f.host.settings.IpSwitching);
  }

  // ---------------------------------------------------------------- the graph

  void theWindowAndItsTimeLabels_data() {
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("2 and 2") << 2 << 2 << 60 << QStringList{"0.5", "1", "1.5"};
    QTest::newRow("30 and 30") << 30 << 30 << 60 << QStringList{"7.5", "15", "22.5"};
    QTest::newRow("1 and 1") << 1 << 1 << 60 << QStringList{"0.25", "0.5", "0.75"};
    QTest::newRow("span 60, interval 1") << 60 << 1 << 3600 << QStringList{"15", "30", "45"};
  }
  void theWindowAndItsTimeLabels() {
    QFETCH(int, span);
    QFETCH(int, interval);
    QFETCH(int, samples);
    QFETCH(QStringList, labels);
    FakePageHost host;
    host.settings.GrpDisplaySpan = span;
    host.settings.GrpRefreshInterval = interval;
    CGraphDlg dialog(host, nullptr);
    QCOMPARE(dialog.left()->capacity(), samples);
    QCOMPARE(dialog.right()->capacity(), samples);
    QCOMPARE((QStringList{dialog.Text(1101), dialog.Text(1102), dialog.Text(1104)}), labels);
    QCOMPARE((QStringList{dialog.Text(1099), dialog.Text(1100), dialog.Text(1103)}), labels);
  }

  void theGraphTakesOneSamplePerTickAndSlides() {
    OptionFixture f;
    f.Open();
    f.host.link = Link(k11a36, 54, 40);
    f.ShowGraph([&](CGraphDlg& graph) {
      QVERIFY(f.page.graph_open());
      QCOMPARE(graph.left()->rate_samples().size(), 1u);  // the opening's sample
      for (int i = 1; i < 60; ++i) {
        f.host.link.rcvRssi = 10 + i;
        f.Tick();
      }
      QCOMPARE(graph.left()->rate_samples().size(), 60u);
      const double second_rssi_y = graph.left()->rssi_line()[1].y();
      QVERIFY(second_rssi_y != graph.left()->rssi_line()[0].y());
      f.host.link = Link(k11a36, 6, 70);
      f.Tick();
      // The oldest left at the left, the line moved one step left; the newest is drawn last,
      // one step further.
      QCOMPARE(graph.left()->rssi_samples().size(), 60u);
      QCOMPARE(graph.left()->rssi_samples().front(), 11);
      QCOMPARE(graph.left()->rssi_samples().back(), 70);
      QCOMPARE(graph.left()->rssi_line()[0].y(), second_rssi_y);
      const int s = graph.left()->Step();
      QCOMPARE(graph.left()->rssi_line().back().x(), 59.0 * s);
      // No sample while the radio is off, whatever the link reports.
      f.host.radio_on = false;
      f.host.link.rcvRssi = 20;
      f.Tick();
      QCOMPARE(graph.left()->rssi_samples().front(), 11);
      QCOMPARE(graph.left()->rssi_samples().back(), 70);
    });
    QVERIFY(!f.page.graph_open());
    QCOMPARE(std::count(f.host.sent.begin(), f.host.sent.end(), app::UM_MODAL), 2);
  }

  // The picture itself, where the window is wider than the canvas (s x N > W): two windows
  // of samples later, every column that a full redraw of the same samples inks is inked.
  void theGraphStaysDrawnAtEveryScale_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("multibyte");
    QTest::addColumn<int>("width");
    QTest::newRow("100 %") << 100 << false << 240;
    QTest::newRow("125 %") << 125 << false << 315;
    QTest::newRow("120 DPI, Japanese") << 125 << true << 272;
  }
  void theGraphStaysDrawnAtEveryScale() {
    QFETCH(int, percent);
    QFETCH(bool, multibyte);
    QFETCH(int, width);
    FakeOs os;
    ProcessFacts facts(os, percent, multibyte);
    FakePageHost host;  // a span of 2 and an interval of 2: 60 samples
    host.link = Link(k11a36, 54, 40);
    CGraphDlg dialog(host, nullptr);
    dialog.show();
    CGraphCanvas* canvas = dialog.left();
    const int n = canvas->capacity();
    QCOMPARE(canvas->width(), width);
    for (int i = 1; i < 2 * n; ++i) {  // the opening took the first
      host.link.rcvRssi = 15 + (i * 7) % 60;
      host.link.rcvDataRate = (i / 3) % 2 == 0 ? 6 : 48;
      dialog.UpdateGraph(host.link);
    }
    // The same window drawn at once: the samples given, then the size, which redraws all.
    CGraphCanvas full(nullptr);
    full.SetColours(canvas->rssi_colour(), canvas->rate_colour());
    full.SetCapacity(n);
    for (int k = 0; k < n; ++k)
      full.AddSample(canvas->rate_samples()[k], canvas->rssi_samples()[k],
                     CGraphCanvas::Scale::kOfdm);
    full.resize(canvas->size());
    full.show();
    const std::vector<int> expected = InkedColumns(full.picture());
    QVERIFY(expected.size() > std::size_t(width) * 9 / 10);  // the lines cross the canvas
    QCOMPARE(InkedColumns(canvas->grab().toImage()), expected);
    // Moved, not redrawn, yet the same picture: only the smoothing of a sloped segment may
    // round differently where a strip painted again cuts it.
    QVERIFY(LargestDifference(canvas->picture(), full.picture()) <= 8);
  }

  void theRateScales_data() {
    QTest::addColumn<quint32>("channel");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("drawn_as");  // the rate whose height it takes; 0 the bottom
    QTest::addColumn<bool>("cck");
    QTest::newRow("11a 54") << quint32(k11a36) << 54 << 54 << false;
    QTest::newRow("11a 3 drawn at 6") << quint32(k11a36) << 3 << 6 << false;
    QTest::newRow("11a 0 at the bottom") << quint32(k11a36) << 0 << 0 << false;
    QTest::newRow("11a 108 clamped") << quint32(k11a36) << 108 << 54 << false;
    QTest::newRow("11g is OFDM") << quint32(k11g6) << 24 << 24 << false;
    QTest::newRow("11b 11") << quint32(k11b6) << 11 << 11 << true;
    QTest::newRow("11b 54 clamped") << quint32(k11b6) << 54 << 11 << true;
    QTest::newRow("11b 2") << quint32(k11b6) << 2 << 2 << true;
  }
  void theRateScales() {
    QFETCH(quint32, channel);
    QFETCH(int, rate);
    QFETCH(int, drawn_as);
    QFETCH(bool, cck);
    FakePageHost host;
    host.link = Link(channel, rate, 50);
    CGraphDlg dialog(host, nullptr);
    const int h = dialog.left()->height();
    const int y = static_cast<int>(dialog.left()->rate_line()[0].y());
    if (drawn_as == 0)
      QCOMPARE(y, h - 2);
    else if (cck)
      QCOMPARE(y, h / 12 * (12 - drawn_as));
    else
      QCOMPARE(y, h / 50 * (56 - drawn_as));
    QCOMPARE(!dialog.Item(1141)->isHidden(), cck);
    QCOMPARE(!dialog.Item(1091)->isHidden(), !cck);
    QCOMPARE(dialog.Text(1123), QString("<%1Mbps>").arg(rate));
  }

  void aLevelBelowZeroAndTheLinkDownWhileTheGraphIsOpen() {
    OptionFixture f;
    f.Open();
    f.host.link = Link(k11a36, 36, 45, 40, 48);
    f.ShowGraph([&](CGraphDlg& graph) {
      QCOMPARE(graph.Text(1126), QString("<45>"));
      QCOMPARE(graph.Text(1124), QString("<40>"));
      QCOMPARE(graph.Text(1054), QString("OpenAir"));
      QCOMPARE(graph.Text(1080), QString("00-0B-6B-00-00-01"));
      QCOMPARE(graph.Text(1050), QString("A/36/5.180GHz"));
      // Still connected, levels the driver gives below zero are shown and drawn as 0.
      f.host.link.rcvRssi = -5;
      f.host.link.xmitAckRssi = -1;
      f.Tick();
      for (const int id : {1126, 1124}) QCOMPARE(graph.Text(id), QString("<0>"));
      QCOMPARE(graph.left()->rssi_samples().back(), 0);
      QCOMPARE(graph.right()->rssi_samples().back(), 0);
      QCOMPARE(graph.Text(1123), QString("<36Mbps>"));
      f.host.link.mediaConnectStatus = 1;
      f.Tick();
      for (const int id : {1123, 1122}) QCOMPARE(graph.Text(id), QString("<--Mbps>"));
      for (const int id : {1126, 1124}) QCOMPARE(graph.Text(id), QString("<0>"));
      const int h = graph.left()->height();
      for (CGraphCanvas* canvas : {graph.left(), graph.right()}) {
        QCOMPARE(canvas->rate_line().back().y(), h - 2.0);
        QCOMPARE(canvas->rssi_line().back().y(), std::ceil(80 * h * 0.0125 - 1));
      }
    });
  }

  // The network's name as text in the machine's code page, as the other pages show it.
  void theGraphShowsTheNetworksNameAsText() {
    FakeOs os;
    ProcessFacts facts(os, 125, true);
    FakePageHost host;
    host.link = Link(k11a36, 54, 40);
    host.link.ssidText =
        "\x96\xB3\x90\xFC"
        "LAN";  // in code page 932
    CGraphDlg dialog(host, nullptr);
    QCOMPARE(dialog.Text(CGraphDlg::kIdSsid), QString::fromUtf8("\u7121\u7DDALAN"));
    host.link.ssidText = "two\tparts";
    dialog.UpdateGraph(host.link);
    QCOMPARE(dialog.Text(CGraphDlg::kIdSsid), QString("two.parts"));
  }

  void theRadioWatchClosesTheGraph() {
    FakePageHost host;
    CGraphDlg dialog(host, nullptr);
    dialog.show();
    host.clock.Advance(platform::Millis(2000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(dialog.isVisible());
    host.radio_on = false;
    host.clock.Advance(platform::Millis(2000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(host.sent, (std::vector<std::uint32_t>{app::UM_CLOSE_VERSION}));
  }
};

}  // namespace
}  // namespace tovix::pages::testing

using tovix::pages::testing::OptionPageTest;
TOVIX_REGISTER_QTEST(OptionPageTest)
#include "option_page_qtest.moc"
