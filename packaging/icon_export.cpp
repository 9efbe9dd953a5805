// Writes the program's icon (the one its windows show) as the PNG files of an icon theme:
//
//   tovix-icon-export SVG DIR SIZE...      DIR/hicolor/SIZExSIZE/apps/org.tovix.tovix.png
//   tovix-icon-export SVG --preview FILE   the sizes side by side under the menu entry's name
//
// The small sizes (below 48 px) come out as the program paints them for the notification
// area, with bolder lines and fewer waves; the large ones from the theme's scalable drawing
// of the same icon, whose frame leaves room for the outer wave.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

#include "resources/artwork.h"

namespace {

constexpr const char* kIconName = "org.tovix.tovix";
constexpr int kLargeFrom = 48;

QPixmap Icon(QSvgRenderer& svg, int size) {
  if (size < kLargeFrom)
    return tovix::resources::IconPixmap(tovix::resources::kIconApplication, size);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  svg.render(&p);
  p.end();
  return QPixmap::fromImage(image);
}

int Preview(QSvgRenderer& svg, const QString& file) {
  const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  constexpr int kGap = 24;
  int width = kGap;
  for (int size : sizes) width += size + kGap;
  QImage image(width, 256 + 3 * kGap + 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0xf6, 0xf7, 0xf9));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  int x = kGap;
  QFont font = p.font();
  font.setPixelSize(13);
  p.setFont(font);
  for (int size : sizes) {
    const int y = kGap + 256 - size;
    p.drawPixmap(x, y, Icon(svg, size));
    p.setPen(QColor(0x55, 0x5b, 0x63));
    p.drawText(QRect(x - kGap / 2, kGap + 256 + 4, size + kGap, 18), Qt::AlignHCenter,
               QString::number(size));
    x += size + kGap;
  }
  // The entry as a menu shows it: the 48 px icon and its name.
  font.setPixelSize(16);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 256 + 2 * kGap + 10, width, 30), Qt::AlignHCenter,
             QStringLiteral("Wavorin — Wireless LAN Manager · 無線LANマネージャ"));
  p.end();
  return image.save(file) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Painting needs no display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  QStringList args = QGuiApplication::arguments().mid(1);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: tovix-icon-export SVG DIR SIZE... | SVG --preview FILE\n");
    return 2;
  }
  QSvgRenderer svg(args.takeFirst());
  if (!svg.isValid()) {
    std::fprintf(stderr, "tovix-icon-export: not a drawing it can read\n");
    return 1;
  }
  if (args[0] == "--preview") return Preview(svg, args[1]);
  for (const QString& text : args.mid(1)) {
    bool ok = false;
    const int size = text.toInt(&ok);
    if (!ok || size <= 0) {
      std::fprintf(stderr, "tovix-icon-export: not a size: %s\n", qPrintable(text));
      return 2;
    }
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(args[0]).arg(size);
    const QString file = folder + "/" + kIconName + ".png";
    if (!QDir().mkpath(folder) || !Icon(svg, size).save(file)) {
      std::fprintf(stderr, "tovix-icon-export: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
