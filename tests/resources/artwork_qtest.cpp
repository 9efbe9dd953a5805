// The painted icons and the version picture: the signal table's ids, every icon at the tray's
// and the page's sizes, the meter's lit count at 16 px, and what has no picture.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTest>

#include "resources/artwork.h"

namespace tovix::resources {
namespace {

constexpr SignalSet kSets[] = {SignalSet::kInfrastructure, SignalSet::kPeerToPeer,
                               SignalSet::kInfrastructureB, SignalSet::kPeerToPeerB};

QImage Icon(int id, int size) {
  return IconPixmap(id, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool HasInk(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) return true;
    }
  }
  return false;
}

// Whether `image` holds `square` at some place and nothing anywhere else.
bool HoldsOnly(const QImage& image, const QImage& square) {
  for (int y0 = 0; y0 + square.height() <= image.height(); ++y0) {
    for (int x0 = 0; x0 + square.width() <= image.width(); ++x0) {
      bool same = true;
      for (int y = 0; y < image.height() && same; ++y) {
        for (int x = 0; x < image.width() && same; ++x) {
          const bool inside =
              x >= x0 && x < x0 + square.width() && y >= y0 && y < y0 + square.height();
          const QRgb want = inside ? square.pixel(x - x0, y - y0) : 0;
          same = qAlpha(want) == 0 ? qAlpha(image.pixel(x, y)) == 0 : image.pixel(x, y) == want;
        }
      }
      if (same) return true;
    }
  }
  return false;
}

bool IsWhite(QRgb c) {
  return qAlpha(c) == 255 && qRed(c) >= 230 && qGreen(c) >= 230 && qBlue(c) >= 230;
}

class ArtworkTest : public QObject {
  Q_OBJECT

 private slots:
  void signalTableHoldsTwentyDistinctIds() {
    QSet<int> ids;
    for (SignalSet set : kSets) {
      QCOMPARE(SignalIconResource(0, set), kIconNoLink);
      QCOMPARE(SignalIconResource(6, set), kIconNotInstalled);
      QCOMPARE(SignalIconResource(-1, set), 0);
      QCOMPARE(SignalIconResource(7, set), 0);
      for (int level = 1; level <= 5; ++level) ids.insert(SignalIconResource(level, set));
    }
    QSet<int> expected;
    for (int id = 160; id <= 179; ++id) expected.insert(id);
    QCOMPARE(ids, expected);
  }

  void everyIconIsPaintedAtEverySize_data() {
    QTest::addColumn<int>("id");
    for (int id : {kIconApplication, kIconNoLink, kIconNotInstalled}) QTest::addRow("%d", id) << id;
    for (int id = 160; id <= 179; ++id) QTest::addRow("%d", id) << id;
  }
  void everyIconIsPaintedAtEverySize() {
    QFETCH(int, id);
    for (int size : {16, 20, 24, 32, 48}) {
      const QImage image = Icon(id, size);
      QVERIFY2(!image.isNull(), qPrintable(QString("size %1").arg(size)));
      QCOMPARE(image.size(), QSize(size, size));
      QVERIFY2(HasInk(image), qPrintable(QString("blank at %1").arg(size)));
    }
  }

  // At 16 px the count of lit bars alone tells the level: in the bottom row each bar is two
  // whole pixels, opaque when lit and faint when not, with clear gaps (no blur).
  void meterShowsTheLevelAtSixteenPixels_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("level");
    for (SignalSet set : kSets) {
      for (int level = 1; level <= 5; ++level) {
        QTest::addRow("set %d level %d", static_cast<int>(set), level)
            << static_cast<int>(set) << level;
      }
    }
  }
  void meterShowsTheLevelAtSixteenPixels() {
    QFETCH(int, set);
    QFETCH(int, level);
    const QImage image = Icon(SignalIconResource(level, static_cast<SignalSet>(set)), 16);
    const int bottom = 15;
    int lit = 0;
    for (int bar = 0; bar < 5; ++bar) {
      const int left = 2 + 3 * bar;
      const int alpha = qAlpha(image.pixel(left, bottom));
      QCOMPARE(qAlpha(image.pixel(left + 1, bottom)), alpha);
      QVERIFY2(alpha == 255 || (alpha > 0 && alpha < 160), "lit, or faint when unlit");
      if (alpha == 255) ++lit;
      QVERIFY2(bar > 0 || alpha == 255, "bars light from the shortest");
    }
    QCOMPARE(lit, level);
    for (int gap : {0, 1, 4, 7, 10, 13}) QCOMPARE(qAlpha(image.pixel(gap, bottom)), 0);
  }

  // Levels 0-6 of one set are one scale: each step changes the 16 px picture. Sets differ
  // from one another at every level (the motif, the "b" tag).
  void neighboursAndSetsLookDifferent() {
    for (SignalSet set : kSets) {
      for (int level = 0; level < 6; ++level) {
        QVERIFY2(Icon(SignalIconResource(level, set), 16) !=
                     Icon(SignalIconResource(level + 1, set), 16),
                 qPrintable(QString("set %1, levels %2 and %3")
                                .arg(static_cast<int>(set))
                                .arg(level)
                                .arg(level + 1)));
      }
    }
    for (int level = 1; level <= 5; ++level) {
      for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
          QVERIFY(Icon(SignalIconResource(level, kSets[a]), 16) !=
                  Icon(SignalIconResource(level, kSets[b]), 16));
        }
      }
    }
  }

  // An XEmbed tray paints the icon into its slot, whatever the slot's shape and the screen's
  // scale: the picture is the icon painted at the slot's square in device pixels, whole
  // and centred, never stretched to the slot.
  void trayIconIsSquareInEverySlot_data() {
    QTest::addColumn<QSize>("slot");
    QTest::addColumn<qreal>("ratio");
    for (const QSize slot : {QSize(16, 16), QSize(22, 22), QSize(24, 22), QSize(24, 26),
                             QSize(24, 32), QSize(32, 32), QSize(48, 48), QSize(26, 24)})
      QTest::addRow("%dx%d", slot.width(), slot.height()) << slot << 1.0;
    for (const QSize slot : {QSize(16, 16), QSize(22, 22), QSize(24, 22), QSize(24, 32)})
      QTest::addRow("%dx%d at scale 2", slot.width(), slot.height()) << slot << 2.0;
  }
  void trayIconIsSquareInEverySlot() {
    QFETCH(QSize, slot);
    QFETCH(qreal, ratio);
    for (const int id : {kIconApplication, kIconNotInstalled, 174, 169}) {
      QImage shown(slot * ratio, QImage::Format_ARGB32_Premultiplied);
      shown.fill(Qt::transparent);
      shown.setDevicePixelRatio(ratio);
      QPainter painter(&shown);
      LoadIcon(id).paint(&painter, QRect(QPoint(0, 0), slot));
      painter.end();
      const int side = qRound(std::min(slot.width(), slot.height()) * ratio);
      QVERIFY2(HoldsOnly(shown, IconPixmap(id, side).toImage()),
               qPrintable(QString("icon %1").arg(id)));
    }
  }

  // A StatusNotifierItem host picks from the sizes offered: the panel heights 16-48 and
  // their doubles at scale 2 are among them, each a square of its size; a shape asked for
  // gives the square that fits.
  void trayIconOffersSquaresAtPanelSizes() {
    const QIcon icon = LoadIcon(172);
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 22, 24, 32, 44, 48, 64}) {
      QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
      QCOMPARE(icon.pixmap(QSize(side, side)).size(), QSize(side, side));
    }
    QCOMPARE(icon.actualSize(QSize(24, 22)), QSize(22, 22));
    QCOMPARE(icon.pixmap(QSize(24, 22)).toImage().convertToFormat(QImage::Format_ARGB32),
             Icon(172, 22));
  }

  // The band tag reads as a letter at every tray size: white strokes on teal with the
  // bowl's counter open, not a white block.
  void bandTagReadsAtTraySizes() {
    for (const int size : {16, 22, 24, 32, 44, 48}) {
      const QImage with = Icon(SignalIconResource(5, SignalSet::kInfrastructureB), size);
      const QImage without = Icon(SignalIconResource(5, SignalSet::kInfrastructure), size);
      QRect tag;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          if (with.pixel(x, y) != without.pixel(x, y)) tag |= QRect(x, y, 1, 1);
      const QString at = QString("at %1 px, tag %2,%3 %4x%5")
                             .arg(size)
                             .arg(tag.x())
                             .arg(tag.y())
                             .arg(tag.width())
                             .arg(tag.height());
      QVERIFY2(tag.top() == 0 && tag.right() == size - 1, qPrintable(at));
      QVERIFY2(tag.width() >= 5 && std::abs(tag.width() - tag.height()) <= 1, qPrintable(at));
      int white = 0;
      bool counter = false;
      for (int y = tag.top(); y <= tag.bottom(); ++y) {
        for (int x = tag.left(); x <= tag.right(); ++x) {
          if (IsWhite(with.pixel(x, y))) {
            ++white;
            continue;
          }
          // A pixel walled in by the letter on all four sides.
          const auto reaches = [&](int dx, int dy) {
            for (int i = x + dx, j = y + dy; tag.contains(i, j); i += dx, j += dy)
              if (IsWhite(with.pixel(i, j))) return true;
            return false;
          };
          counter = counter || (reaches(-1, 0) && reaches(1, 0) && reaches(0, -1) && reaches(0, 1));
        }
      }
      const double share = static_cast<double>(white) / (tag.width() * tag.height());
      QVERIFY2(share > 0.1 && share < 0.6, qPrintable(at + QString(", white %1").arg(share)));
      QVERIFY2(counter, qPrintable(at + ", the letter's counter is filled"));
    }
  }

  void versionPictureScalesAndUnknownIdsHaveNone() {
    for (qreal scale : {1.0, 1.5, 2.0}) {
      const QPixmap picture = BitmapPixmap(kBitmapVersion, scale);
      const int side = qRound(64 * scale);
      QCOMPARE(picture.size(), QSize(side, side));
      QVERIFY(HasInk(picture.toImage()));
    }
    QVERIFY(BitmapPixmap(kBitmapVersion, 0).isNull());
    QVERIFY(BitmapPixmap(kIconApplication).isNull());
    for (int id : {0, 127, 140, 143, kBitmapVersion, 158, 180, kBitmapSortUp, -160}) {
      QVERIFY2(IconPixmap(id, 16).isNull(), qPrintable(QString::number(id)));
      QVERIFY2(IconPixmap(id, 32).isNull(), qPrintable(QString::number(id)));
    }
    QVERIFY(IconPixmap(160, 0).isNull());
  }

  // The Network page's list images at 100 % and 200 %: painted, the empty one fully
  // transparent, and at 12 px in whole pixels only (no half-covered edge blurs them).
  void listImagesAtTheirSizes() {
    for (int id : {kIconGroup, kIconEmpty, kIconInUse, kIconGroupInUse}) {
      const QList<QSize> sizes = LoadIcon(id).availableSizes();
      for (int size : {kListIconSize, 2 * kListIconSize}) {
        QVERIFY2(sizes.contains(QSize(size, size)),
                 qPrintable(QString("%1 at %2").arg(id).arg(size)));
        const QImage image = Icon(id, size);
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(HasInk(image), id != kIconEmpty);
      }
      const QImage small = Icon(id, kListIconSize);
      for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
          const int alpha = qAlpha(small.pixel(x, y));
          QVERIFY2(alpha == 0 || alpha == 255,
                   qPrintable(QString("%1 at %2,%3").arg(id).arg(x).arg(y)));
        }
      }
    }
    QVERIFY(Icon(kIconGroup, 12) != Icon(kIconGroupInUse, 12));
  }

  // The sort indicators come with the face colour already taken out: painted, transparent
  // around the triangle, and the two point different ways.
  void sortIndicators() {
    for (qreal scale : {1.0, 2.0}) {
      const int side = qRound(kSortArrowSize * scale);
      QImage images[2];
      for (int i = 0; i < 2; ++i) {
        images[i] = BitmapPixmap(i == 0 ? kBitmapSortUp : kBitmapSortDown, scale)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(images[i].size(), QSize(side, side));
        QVERIFY(HasInk(images[i]));
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)}) {
          QCOMPARE(qAlpha(images[i].pixel(corner)), 0);
        }
      }
      QVERIFY(images[0] != images[1]);
    }
  }
};

}  // namespace
}  // namespace tovix::resources

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  tovix::resources::ArtworkTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "artwork_qtest.moc"
