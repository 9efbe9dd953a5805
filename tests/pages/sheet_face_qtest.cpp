// What a user sees of the real main sheet on the default simulated machine, checked on the
// painted pixels: the Network page's six networks whole at 100 % and 200 %, in Japanese and
// in a dark palette, every cell's text at 4.5:1 against the colour it is painted on; the sort
// arrow at scale 2 crisp and clear of its heading; group frames on a dark palette; the focus
// cue of a list. And what the keyboard does: Tab in reading order, Ctrl+Tab and Ctrl+PgDn
// from any control, the pages' access keys; the window's fixed size on every page.
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "pages/network_page.h"
#include "resources/artwork.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/dark_palette.h"
#include "tests/app/qtest_registry.h"
#include "winframe/dialog_builder.h"

namespace tovix::app::testing {
namespace {

using pages::CNetworkPage;

// The contrast ratio of the accessibility guidelines, worked out here on its own.
double Contrast(QRgb a, QRgb b) {
  const auto luminance = [](QRgb c) {
    const auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of `area` has (a cell's background), and the one that stands out most
// from it (the core of its text's strokes).
struct Paint {
  QRgb background = 0;
  QRgb ink = 0;
  double contrast = 1;
};
Paint PaintOf(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000];
  Paint p;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) most = n, p.background = colour;
  for (const auto& [colour, n] : counts) {
    const double c = Contrast(colour, p.background);
    if (c > p.contrast) p.contrast = c, p.ink = colour;
  }
  return p;
}

// The real sheet on the default machine with its six networks listed, sorted by RSSI.
class FaceSheet {
 public:
  struct Look {
    int dpi = 96;
    bool japanese = false;
    bool dark = false;
  };
  explicit FaceSheet(Look look) : look_(look), f(OptionsFor(look)) {}
  ~FaceSheet() {
    if (look_.dark) QApplication::setPalette(saved_palette_);
    resources::SetLanguage(resources::Language::kEnglish);
  }

  bool Open() {
    CNetworkPage::AvailableSort() = {};
    CNetworkPage::ProfileSort() = {};
    if (!f.Start()) return false;
    sheet()->tab_control()->setCurrentIndex(1);
    for (int i = 0; i < 40 && available()->RowCount() < 6; ++i) f.Polls(1);
    QApplication::processEvents();
    return available()->RowCount() == 6;
  }
  // Open, and the window active: it has the keyboard.
  bool OpenActive() {
    if (!Open()) return false;
    QApplication::setActiveWindow(sheet());
    return QTest::qWaitForWindowActive(sheet());
  }
  CMainSheet* sheet() const { return f.sheet(); }
  CNetworkPage* page() const { return sheet()->network_page(); }
  ui::CNetListCtrl* available() const { return page()->available_list(); }
  ui::CNetListCtrl* profiles() const { return page()->profile_list(); }

 private:
  AppFixture::Options OptionsFor(Look look) {
    AppFixture::Options o;
    o.real_logic = true;
    o.description = MachineDescription("default");
    o.description["dpi"] = look.dpi;
    if (look.japanese) o.description["code_page"] = 932;
    if (look.dark) {
      saved_palette_ = QApplication::palette();
      QApplication::setPalette(tovix::testing::DarkPalette());
    }
    return o;
  }

  Look look_;
  QPalette saved_palette_;

 public:
  AppFixture f;
};

// The widget's picture at `ratio` device pixels a pixel.
QImage Picture(QWidget* w, qreal ratio = 1) {
  QImage image(w->size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  w->render(&image);
  return image.convertToFormat(QImage::Format_RGB32);
}

// `a` comes before `b` in reading order: above it, or beside it and to its left.
bool ReadsBefore(QWidget* a, QWidget* b) {
  const QRect ra(a->mapToGlobal(QPoint(0, 0)), a->size());
  const QRect rb(b->mapToGlobal(QPoint(0, 0)), b->size());
  if (ra.bottom() < rb.top()) return true;
  if (rb.bottom() < ra.top()) return false;
  return ra.left() < rb.left();
}

QString Name(QWidget* w) {
  return w == nullptr ? QStringLiteral("none")
                      : w->objectName() + " " + w->metaObject()->className();
}

class SheetFaceTest : public QObject {
  Q_OBJECT

 private slots:
  // All six networks whole in the list's height of the dialog, no scroll bar on either list
  // (the profile list has one row), and every cell's text readable where it is painted.
  void networkPageShowsSixReadableRows_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<bool>("dark");
    QTest::addRow("100 %%") << 96 << false << false;
    QTest::addRow("200 %%") << 192 << false << false;
    QTest::addRow("125 %%") << 120 << false << false;
    QTest::addRow("Japanese") << 96 << true << false;
    QTest::addRow("dark") << 96 << false << true;
    QTest::addRow("dark 200 %%") << 192 << false << true;
  }
  void networkPageShowsSixReadableRows() {
    QFETCH(int, dpi);
    QFETCH(bool, japanese);
    QFETCH(bool, dark);
    FaceSheet s({dpi, japanese, dark});
    QVERIFY(s.Open());
    for (ui::CNetListCtrl* list : {s.available(), s.profiles()}) {
      QVERIFY2(!list->horizontalScrollBar()->isVisible(), qPrintable(list->objectName()));
      QVERIFY2(!list->verticalScrollBar()->isVisible(), qPrintable(list->objectName()));
    }
    ui::CNetListCtrl* list = s.available();
    const QImage picture = Picture(list->viewport());
    for (int r = 0; r < list->RowCount(); ++r) {
      const QRect row = list->visualItemRect(list->topLevelItem(r));
      QVERIFY2(row.top() >= 0 && row.bottom() < list->viewport()->height(),
               qPrintable(QString("row %1 at %2-%3 of %4")
                              .arg(r)
                              .arg(row.top())
                              .arg(row.bottom())
                              .arg(list->viewport()->height())));
      for (int c = 0; c < list->columnCount(); ++c) {
        if (list->CellText(r, c).trimmed().isEmpty()) continue;
        QRect cell = list->visualRect(list->model()->index(r, c));
        if (c == 0) cell.setLeft(cell.left() + list->iconSize().width() + 4);  // the text only
        const Paint p = PaintOf(picture, cell.intersected(picture.rect()));
        QVERIFY2(p.contrast >= 4.5,
                 qPrintable(QString("row %1 column %2 \"%3\": %4 on %5 is %6:1")
                                .arg(r)
                                .arg(c)
                                .arg(list->CellText(r, c))
                                .arg(QColor(p.ink).name(), QColor(p.background).name())
                                .arg(p.contrast, 0, 'f', 2)));
      }
    }
    // The connected row keeps its colour and the others the list's own background.
    const int connected = [&] {
      for (int r = 0; r < list->RowCount(); ++r)
        if (list->RowKey(r) == list->ConnectedKey()) return r;
      return -1;
    }();
    QVERIFY(connected >= 0);
    list->clearSelection();
    const QImage unselected = Picture(list->viewport());
    const QRect row = list->visualItemRect(list->topLevelItem(connected));
    const QColor green(PaintOf(unselected, row).background);
    QVERIFY2(green.hslHue() > 90 && green.hslHue() < 150, qPrintable(green.name()));
    if (!dark) QCOMPARE(green, QColor(0, 255, 0));
  }

  // Every text whole in its control, in English and Japanese: a button's clear of its edges,
  // a one-line label's within its width (the General page's "<送信>"), each list cell's and
  // the encryption texts a profile can show ("Static Setting") within their columns.
  void textsFitTheirControls() {
    for (const bool japanese : {false, true}) {
      FaceSheet s({96, japanese, false});
      QVERIFY(s.Open());
      const QString language = japanese ? "ja" : "en";
      for (int index : {0, 1, 2}) {
        s.sheet()->tab_control()->setCurrentIndex(index);
        QApplication::processEvents();
        QWidget* page = s.sheet()->tab_control()->currentWidget();
        for (QPushButton* b : page->findChildren<QPushButton*>()) {
          if (!b->isVisible()) continue;
          const QString text = QString(b->text()).remove(QRegularExpression("&(?!&)"));
          const int needed = b->fontMetrics().horizontalAdvance(text) + 2 * ScaleLength(4);
          QVERIFY2(needed <= b->width(), qPrintable(QString("%1: \"%2\" needs %3 of %4")
                                                        .arg(language, text)
                                                        .arg(needed)
                                                        .arg(b->width())));
        }
        for (QLabel* l : page->findChildren<QLabel*>()) {
          if (!l->isVisible() || l->wordWrap() || l->text().contains(u'\n')) continue;
          const int needed = l->fontMetrics().horizontalAdvance(l->text());
          QVERIFY2(needed <= l->width(), qPrintable(QString("%1: \"%2\" needs %3 of %4")
                                                        .arg(language, l->text())
                                                        .arg(needed)
                                                        .arg(l->width())));
        }
      }
      for (ui::CNetListCtrl* list : {s.available(), s.profiles()}) {
        const QFontMetrics metrics(list->font());
        const auto fits = [&](int column, const QString& text, int extra) {
          const int needed = metrics.horizontalAdvance(text) + extra + 8;
          QVERIFY2(needed <= list->columnWidth(column),
                   qPrintable(QString("%1 %2 column %3: \"%4\" needs %5 of %6")
                                  .arg(language, list->objectName())
                                  .arg(column)
                                  .arg(text)
                                  .arg(needed)
                                  .arg(list->columnWidth(column))));
        };
        for (int r = 0; r < list->RowCount(); ++r)
          for (int c = 0; c < list->columnCount(); ++c)
            fits(c, list->CellText(r, c), c == 0 ? list->iconSize().width() + 4 : 0);
        if (list == s.profiles())
          for (const int id : {58158, 58159}) fits(4, resources::LoadString(id), 0);
      }
    }
  }

  // At scale 2 the sort arrow is painted with the device's pixels (the 16-pixel triangle,
  // not the 8-pixel one doubled) and the heading's text stays left of it.
  void sortArrowIsCrispAndClearOfItsHeading() {
    FaceSheet s({96, false, false});
    QVERIFY(s.Open());
    ui::CNetListCtrl* list = s.profiles();
    ui::NetListHeader* header = list->Header();
    QCOMPARE(header->SectionBitmap(0), resources::kBitmapSortUp);
    // A heading as long as the column, so that only the arrow's room keeps them apart.
    list->headerItem()->setText(0, QString(40, u'W'));
    const qreal ratio = 2;
    const QImage picture = Picture(header, ratio);
    const QImage arrow = resources::BitmapPixmap(resources::kBitmapSortUp, ratio)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    const QRect section(header->sectionViewportPosition(0) * ratio, 0,
                        header->sectionSize(0) * ratio, picture.height());
    int found_x = -1, found_y = -1;
    for (int y = 0; y + arrow.height() <= picture.height() && found_x < 0; ++y) {
      for (int x = section.left(); x + arrow.width() <= section.right() + 1 && found_x < 0; ++x) {
        bool same = true;
        for (int j = 0; j < arrow.height() && same; ++j)
          for (int i = 0; i < arrow.width() && same; ++i)
            if (qAlpha(arrow.pixel(i, j)) == 255)
              same = (picture.pixel(x + i, y + j) | 0xff000000) == (arrow.pixel(i, j) | 0xff000000);
        if (same) found_x = x, found_y = y;
      }
    }
    QVERIFY2(found_x >= 0, "the arrow at the device's pixels");
    // Around the arrow only the header's face: no stroke of the heading's text.
    const QRgb face = PaintOf(picture, section).background;
    for (int y = found_y - 2; y < found_y + arrow.height() + 2; ++y) {
      for (int x = found_x - 3; x < found_x + arrow.width(); ++x) {
        const int i = x - found_x, j = y - found_y;
        if (i >= 0 && j >= 0 && j < arrow.height() && qAlpha(arrow.pixel(i, j)) > 0) continue;
        QVERIFY2(Contrast(picture.pixel(x, y), face) < 1.5,
                 qPrintable(QString("heading text at %1,%2 beside the arrow at %3,%4")
                                .arg(x)
                                .arg(y)
                                .arg(found_x)
                                .arg(found_y)));
      }
    }
  }

  // A dark palette keeps the group boxes' frames: the frame line stands out from the
  // window at 3:1.
  void groupFramesShowOnADarkPalette() {
    FaceSheet s({96, false, true});
    QVERIFY(s.Open());
    s.sheet()->tab_control()->setCurrentIndex(0);
    QApplication::processEvents();
    const auto boxes = s.sheet()->general_page()->findChildren<QGroupBox*>();
    QVERIFY(!boxes.isEmpty());
    const QImage picture = Picture(boxes.front());
    const QRgb window = tovix::testing::DarkPalette().color(QPalette::Window).rgb();
    // The left edge's line, half way down.
    double best = 1;
    for (int x = 0; x < 4; ++x)
      best = std::max(best, Contrast(picture.pixel(x, picture.height() / 2), window));
    QVERIFY2(best >= 3, qPrintable(QString("frame at %1:1").arg(best)));
  }

  // A list with the keyboard's focus shows it around its focused row.
  void aFocusedListShowsTheFocus() {
    FaceSheet s({96, false, false});
    QVERIFY(s.OpenActive());
    ui::CNetListCtrl* list = s.available();
    // The connected network's row selected: green either way, so that only the cue can
    // tell the focus.
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->RowKey(r) == list->ConnectedKey()) list->MarkRow(r);
    QVERIFY(list->LookOf(list->SelectionMark(), 1).background.isValid());
    s.page()->Button(CNetworkPage::kIdScan)->setFocus(Qt::MouseFocusReason);
    const QImage without = Picture(list->viewport());
    // By the mouse: the style draws its own focus frame only after keyboard navigation.
    list->setFocus(Qt::MouseFocusReason);
    QVERIFY(list->hasFocus());
    const QImage with = Picture(list->viewport());
    const QRect row = list->visualItemRect(list->currentItem());
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
      for (int x = 0; x < with.width(); ++x)
        if (with.pixel(x, y) != without.pixel(x, y)) {
          ++changed;
          QVERIFY2(y >= row.top() - 1 && y <= row.bottom() + 1,
                   qPrintable(QString("change at %1,%2 outside the row").arg(x).arg(y)));
        }
    QVERIFY2(changed > row.width() / 2, qPrintable(QString::number(changed)));
  }

  // Tab walks the window as it reads on every page: the adapter row, the tabs, the page's
  // controls, Help, Close, and round again.
  void tabFollowsThePage() {
    FaceSheet s({96, false, false});
    QVERIFY(s.OpenActive());
    for (int index : {0, 1, 2}) {
      s.sheet()->tab_control()->setCurrentIndex(index);
      QApplication::processEvents();
      s.sheet()->adapter_combo()->setFocus(Qt::TabFocusReason);
      std::vector<QWidget*> visited = {QApplication::focusWidget()};
      for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == visited.front()) break;
        visited.push_back(QApplication::focusWidget());
      }
      QVERIFY2(QApplication::focusWidget() == visited.front(), "Tab comes round");
      QVERIFY(visited.size() >= 4);
      QCOMPARE(visited[1], static_cast<QWidget*>(s.sheet()->tab_control()->tabBar()));
      for (std::size_t i = 1; i < visited.size(); ++i)
        QVERIFY2(ReadsBefore(visited[i - 1], visited[i]),
                 qPrintable(QString("page %1: %2 before %3")
                                .arg(index)
                                .arg(Name(visited[i - 1]), Name(visited[i]))));
      QVERIFY(s.sheet()->general_page()->isAncestorOf(visited[2]) ||
              s.sheet()->network_page()->isAncestorOf(visited[2]) ||
              s.sheet()->option_page()->isAncestorOf(visited[2]));
      QCOMPARE(visited.back()->objectName(), QStringLiteral("2000"));  // Close, the last
      // And back again with Shift+Tab.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      QCOMPARE(QApplication::focusWidget(), visited.back());
    }
  }

  // Ctrl+Tab and Ctrl+PgDn turn to the next page, Ctrl+Shift+Tab and Ctrl+PgUp back, from
  // whichever control has the focus: the adapter list, Help, Close, a list or the tabs.
  void ctrlTabTurnsThePageFromAnyControl() {
    FaceSheet s({96, false, false});
    QVERIFY(s.OpenActive());
    QTabWidget* tabs = s.sheet()->tab_control();
    const std::vector<QWidget*> starts = {
        s.sheet()->adapter_combo(), s.sheet()->findChild<QWidget*>("2003"),
        s.sheet()->findChild<QWidget*>("2000"), s.available(), tabs->tabBar()};
    for (QWidget* start : starts) {
      tabs->setCurrentIndex(1);
      QApplication::processEvents();
      start->setFocus(Qt::OtherFocusReason);
      QVERIFY2(start->hasFocus(), qPrintable(Name(start)));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
      QCOMPARE(tabs->currentIndex(), 2);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
      QCOMPARE(tabs->currentIndex(), 0);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
      QCOMPARE(tabs->currentIndex(), 2);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                      Qt::ControlModifier | Qt::ShiftModifier);
      QCOMPARE(tabs->currentIndex(), 1);
      QVERIFY2(QApplication::focusWidget() != nullptr && QApplication::focusWidget()->isVisible(),
               qPrintable(Name(start)));
    }
  }

  // Every visible button of each page has an access key, none shared with another control
  // of the window; a screen reader reads the text without its mark; Alt and the key press
  // the button.
  void accessKeysOnThePagesButtons() {
    for (const bool japanese : {false, true}) {
      FaceSheet s({96, japanese, false});
      QVERIFY(s.OpenActive());
      for (int index : {0, 1, 2}) {
        s.sheet()->tab_control()->setCurrentIndex(index);
        QApplication::processEvents();
        QWidget* page = s.sheet()->tab_control()->currentWidget();
        std::map<QKeySequence, QString> keys;
        for (QAbstractButton* b : s.sheet()->findChildren<QAbstractButton*>()) {
          if (!b->isVisible() || b->text().isEmpty()) continue;
          const QKeySequence key = QKeySequence::mnemonic(b->text());
          if (page->isAncestorOf(b)) {
            QVERIFY2(!key.isEmpty(), qPrintable(b->text()));
            const QString name = QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
            QCOMPARE(name, resources::DialogText(
                               qobject_cast<pages::DUDedovuvPropPage*>(page)->dialog_id(),
                               b->objectName()));
          }
          if (key.isEmpty()) continue;
          QVERIFY2(!keys.count(key), qPrintable(b->text() + " and " + keys[key]));
          keys[key] = b->text();
        }
      }
      // Alt and the key reach the control: the label's field, the radio button (already
      // on, so that the click it gets changes nothing).
      s.sheet()->tab_control()->setCurrentIndex(2);
      QApplication::processEvents();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
      QCOMPARE(QApplication::focusWidget(), DialogItem(s.sheet()->option_page(), 1066));
      s.sheet()->tab_control()->setCurrentIndex(0);
      QApplication::processEvents();
      auto* on = qobject_cast<QAbstractButton*>(DialogItem(s.sheet()->general_page(), 1029));
      QVERIFY(on->isChecked() && on->isEnabled());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(on));
      QVERIFY(on->isChecked());
    }
  }

  void accessKeyMarks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QString>("marked");
    QTest::addRow("first letter") << "Scan" << 'S' << "&Scan";
    QTest::addRow("a word's first") << "Add to profiles" << 'P' << "Add to &profiles";
    QTest::addRow("inside a word") << "On" << 'N' << "O&n";
    QTest::addRow("Japanese") << QString::fromUtf8("スキャン") << 'S'
                              << QString::fromUtf8("スキャン(&S)");
    QTest::addRow("second line kept") << QString::fromUtf8("グループを使用する\n(自動)") << 'G'
                                      << QString::fromUtf8("グループを使用する(&G)\n(自動)");
    QTest::addRow("own ampersand") << "Short & Long" << 'L' << "Short && &Long";
    QTest::addRow("no key") << "A & B" << '\0' << "A && B";
  }
  void accessKeyMarks() {
    QFETCH(QString, text);
    QFETCH(char, letter);
    QFETCH(QString, marked);
    QCOMPARE(WithAccessKey(text, letter), marked);
  }

  // The window has the fixed size of the page it shows: nothing to resize (a window manager
  // reads the equal least and greatest sizes), and each page gives its own size back.
  void theWindowHasEachPagesFixedSize() {
    FaceSheet s({96, false, false});
    QVERIFY(s.Open());
    QTabWidget* tabs = s.sheet()->tab_control();
    std::map<int, QSize> sizes;
    for (int index : {0, 1, 2, 1, 0}) {
      tabs->setCurrentIndex(index);
      AppFixture::Pump();
      const QSize size = s.sheet()->size();
      QCOMPARE(s.sheet()->minimumSize(), size);
      QCOMPARE(s.sheet()->maximumSize(), size);
      if (sizes.count(index)) QCOMPARE(size, sizes[index]);
      sizes[index] = size;
      // The page lies inside the window with the same margin on either side.
      QWidget* page = tabs->currentWidget();
      const QRect r(page->mapTo(s.sheet(), QPoint(0, 0)), page->size());
      QVERIFY(s.sheet()->rect().contains(r));
      s.sheet()->resize(size + QSize(120, 80));
      QCOMPARE(s.sheet()->size(), size);
    }
    QVERIFY(sizes[1].width() > sizes[0].width());
  }
};

TOVIX_REGISTER_QTEST(SheetFaceTest)

}  // namespace
}  // namespace tovix::app::testing

#include "sheet_face_qtest.moc"
