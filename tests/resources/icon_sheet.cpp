// Renders the preview sheet of the signal icons: for each set, levels 0-6 at 16 px (also
// magnified 2x, pixel for pixel) and at 32 px, on a light and on a dark background, then the
// version dialog's picture. Usage: tovix-icon-sheet OUT.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstdio>

#include "resources/artwork.h"

namespace {

using tovix::resources::BitmapPixmap;
using tovix::resources::IconPixmap;
using tovix::resources::SignalIconResource;
using tovix::resources::SignalSet;

constexpr int kMargin = 16;
constexpr int kLabelWidth = 170;
constexpr int kCell = 48;  // one level's column
constexpr int kPanelWidth = 7 * kCell + 12;
constexpr int kPanelGap = 16;
// Rows of one set: the 16 px icon, the same magnified 2x, the 32 px icon, the ids.
constexpr int kRowTop[] = {10, 34, 76};
constexpr int kRowHeight[] = {16, 32, 32};
constexpr int kSetHeight = 134;

const QColor kLight(0xf0, 0xf0, 0xf0);
const QColor kDark(0x24, 0x27, 0x2c);
const QColor kInk(0x20, 0x20, 0x20);
const QColor kMuted(0x6a, 0x6a, 0x6a);

QFont Font(int pixels, bool bold = false) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

void DrawPanel(QPainter& p, int left, int top, SignalSet set, bool dark) {
  p.fillRect(QRect(left, top, kPanelWidth, kSetHeight - 12), dark ? kDark : kLight);
  p.setFont(Font(10));
  for (int level = 0; level <= 6; ++level) {
    const int id = SignalIconResource(level, set);
    const int centre = left + 6 + level * kCell + kCell / 2;
    p.drawPixmap(centre - 8, top + kRowTop[0], IconPixmap(id, 16));
    // Nearest-neighbour magnification, so that every pixel of the 16 px icon shows.
    p.drawImage(QRect(centre - 16, top + kRowTop[1], 32, 32), IconPixmap(id, 16).toImage());
    p.drawPixmap(centre - 16, top + kRowTop[2], IconPixmap(id, 32));
    p.setPen(dark ? QColor(0xa8, 0xad, 0xb4) : kMuted);
    p.drawText(QRect(centre - kCell / 2, top + 108, kCell, 12), Qt::AlignCenter,
               QString::number(id));
  }
}

void DrawVersionPicture(QPainter& p, int left, int top) {
  p.setPen(kInk);
  p.setFont(Font(13, true));
  p.drawText(left, top + 14, "Version dialog: bitmap 144 at 100 % and 200 %, window icon 128");
  top += 26;
  int x = left;
  for (qreal scale : {1.0, 2.0}) {
    const QPixmap picture = BitmapPixmap(tovix::resources::kBitmapVersion, scale);
    const int width = picture.width() + qRound(150 * scale);
    const int height = picture.height() + qRound(16 * scale);
    p.fillRect(QRect(x, top, width, height), kLight);
    p.drawPixmap(x + qRound(8 * scale), top + qRound(8 * scale), picture);
    p.setFont(Font(qRound(12 * scale)));
    const int text = x + picture.width() + qRound(20 * scale);
    const char* lines[] = {"Wavorin", "NDIS Driver", "Ver."};
    for (int i = 0; i < 3; ++i) {
      p.drawText(text, top + qRound((22 + 18 * i) * scale), lines[i]);
    }
    x += width + kPanelGap;
  }
  for (int size : {16, 32, 48}) {
    p.drawPixmap(x, top, IconPixmap(tovix::resources::kIconApplication, size));
    x += size + 12;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tovix-icon-sheet OUT.png\n");
    return 2;
  }
  const struct {
    SignalSet set;
    const char* name;
    const char* band;
  } sets[] = {{SignalSet::kInfrastructure, "Infrastructure", "5 GHz 802.11a, turbo"},
              {SignalSet::kInfrastructureB, "Infrastructure", "2.4 GHz 802.11b"},
              {SignalSet::kPeerToPeer, "Peer-to-Peer", "5 GHz 802.11a, turbo"},
              {SignalSet::kPeerToPeerB, "Peer-to-Peer", "2.4 GHz 802.11b"}};

  const int panels_left = kMargin + kLabelWidth;
  const int header = 78;
  const int version_top = header + 4 * kSetHeight + 8;
  QImage sheet(panels_left + 2 * kPanelWidth + kPanelGap + kMargin, version_top + 190,
               QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  p.setPen(kInk);
  p.setFont(Font(15, true));
  p.drawText(kMargin, 24, "Wavorin signal icons, levels 0 to 6");
  p.setFont(Font(11));
  p.setPen(kMuted);
  p.drawText(kMargin, 42,
             "0 no link    1-5 RSSI up to 20, 21-30, 31-40, 41-50, above 50    "
             "6 not installed or radio off");
  const char* captions[] = {"0", "1", "2", "3", "4", "5", "6"};
  for (int panel = 0; panel < 2; ++panel) {
    const int left = panels_left + panel * (kPanelWidth + kPanelGap);
    p.setPen(kInk);
    p.setFont(Font(11, true));
    p.drawText(QRect(left, 48, kPanelWidth, 14), Qt::AlignCenter,
               panel == 0 ? "light taskbar" : "dark taskbar");
    p.setFont(Font(11));
    for (int level = 0; level <= 6; ++level) {
      p.drawText(QRect(left + 6 + level * kCell, 62, kCell, 14), Qt::AlignCenter, captions[level]);
    }
  }

  int top = header;
  for (const auto& entry : sets) {
    p.setPen(kInk);
    p.setFont(Font(12, true));
    p.drawText(kMargin, top + 12, entry.name);
    p.setFont(Font(11));
    p.drawText(kMargin, top + 27, entry.band);
    p.setPen(kMuted);
    const char* rows[] = {"16 px", "16 px, 2x", "32 px"};
    for (int r = 0; r < 3; ++r) {
      p.drawText(QRect(kMargin + 40, top + kRowTop[r], kLabelWidth - 50, kRowHeight[r]),
                 Qt::AlignRight | Qt::AlignVCenter, rows[r]);
    }
    p.drawText(QRect(kMargin + 40, top + 108, kLabelWidth - 50, 12),
               Qt::AlignRight | Qt::AlignVCenter, "resource");
    DrawPanel(p, panels_left, top, entry.set, false);
    DrawPanel(p, panels_left + kPanelWidth + kPanelGap, top, entry.set, true);
    top += kSetHeight;
  }
  DrawVersionPicture(p, kMargin, version_top);
  p.end();
  if (!sheet.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "tovix-icon-sheet: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
