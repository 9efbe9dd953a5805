#include "resources/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace tovix::resources {

namespace {

// Colours of the family: a silver card, a blue label, radio waves in blue.
const QColor kWaveBlue(0x1d, 0x6f, 0xdc);
const QColor kWaveGrey(0x9a, 0xa3, 0xad);
const QColor kCardDark(0x3b, 0x45, 0x52);

enum class Waves { kLit, kGrey, kNone };

// A wireless PC card seen from above, with its antenna block, on a 64 x 64 canvas. Small
// sizes (the notification area's 16 pixels) get bolder lines and fewer details.
void PaintCard(QPainter& p, bool dimmed, bool small) {
  const QRectF body(2, 25, 46, 35);
  QLinearGradient metal(body.topLeft(), body.bottomLeft());
  metal.setColorAt(0, dimmed ? QColor(0xe4, 0xe6, 0xe9) : QColor(0xf4, 0xf7, 0xfb));
  metal.setColorAt(1, dimmed ? QColor(0xa9, 0xae, 0xb4) : QColor(0xa7, 0xb4, 0xc4));
  p.setPen(QPen(kCardDark, small ? 4.0 : 2.4));
  p.setBrush(metal);
  p.drawRoundedRect(body, 5, 5);
  // The label.
  const QRectF label = small ? QRectF(9, 33, 26, 17) : QRectF(8, 32, 28, 15);
  QLinearGradient blue(label.topLeft(), label.bottomLeft());
  blue.setColorAt(0, dimmed ? QColor(0x8c, 0x96, 0xa3) : QColor(0x3f, 0x8c, 0xf0));
  blue.setColorAt(1, dimmed ? QColor(0x5e, 0x67, 0x73) : QColor(0x12, 0x4f, 0xb4));
  p.setPen(Qt::NoPen);
  p.setBrush(blue);
  p.drawRoundedRect(label, 2, 2);
  if (!small) {
    // Contacts along the bottom edge.
    p.setBrush(dimmed ? QColor(0x9b, 0x92, 0x7a) : QColor(0xd9, 0xa4, 0x1e));
    for (int i = 0; i < 6; ++i) p.drawRect(QRectF(9 + i * 5.5, 52, 3, 4));
  }
  // The antenna block at the top right of the card.
  const QRectF antenna(33, 17, 15, 12);
  p.setPen(QPen(kCardDark, small ? 3.0 : 2.2));
  p.setBrush(dimmed ? QColor(0x6c, 0x73, 0x7c) : QColor(0x2a, 0x33, 0x3f));
  p.drawRoundedRect(antenna, 3, 3);
}

void PaintWaves(QPainter& p, Waves waves, bool small) {
  if (waves == Waves::kNone) return;
  const QColor colour = waves == Waves::kLit ? kWaveBlue : kWaveGrey;
  const QPointF centre(41, 21);
  const int count = small ? 2 : 3;
  const qreal width = small ? 6.5 : 4.6;
  const qreal step = small ? 9.5 : 6.5;
  for (int i = 0; i < count; ++i) {
    const qreal r = 8 + i * step;
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 12 * 16, 66 * 16);
  }
}

// A red disc with a white cross: not installed, or the radio is off.
void PaintStopBadge(QPainter& p, bool small) {
  const QRectF disc = small ? QRectF(28, 28, 36, 36) : QRectF(34, 34, 29, 29);
  QRadialGradient red(disc.center() - QPointF(4, 4), disc.width() * 0.65);
  red.setColorAt(0, QColor(0xf2, 0x5c, 0x4c));
  red.setColorAt(1, QColor(0xb3, 0x1b, 0x12));
  p.setPen(QPen(Qt::white, small ? 3.0 : 2.4));
  p.setBrush(red);
  p.drawEllipse(disc);
  const qreal d = disc.width() * 0.21;
  p.setPen(QPen(Qt::white, small ? 6.0 : 4.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(disc.center() + QPointF(-d, -d), disc.center() + QPointF(d, d));
  p.drawLine(disc.center() + QPointF(d, -d), disc.center() + QPointF(-d, d));
}

}  // namespace

int SignalIconResource(int level, SignalSet set) {
  // Levels 1-5 of each set, in the resource numbering the program has always used.
  static constexpr int kLevels[4][5] = {{171, 173, 175, 177, 160},
                                        {161, 163, 165, 167, 169},
                                        {170, 172, 178, 176, 174},
                                        {179, 162, 164, 166, 168}};
  if (level == 0) return kIconNoLink;
  if (level == 6) return kIconNotInstalled;
  if (level < 1 || level > 5) return 0;
  return kLevels[static_cast<int>(set)][level - 1];
}

QPixmap BitmapPixmap(int, qreal) {
  return {};
}

QPixmap IconPixmap(int id, int size) {
  if (id != kIconApplication && id != kIconNoLink && id != kIconNotInstalled) return {};
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  const bool small = size <= 24;
  switch (id) {
    case kIconApplication:
      PaintCard(p, false, small);
      PaintWaves(p, Waves::kLit, small);
      break;
    case kIconNoLink:
      PaintCard(p, false, small);
      PaintWaves(p, Waves::kGrey, small);
      break;
    case kIconNotInstalled:
      PaintCard(p, true, small);
      PaintStopBadge(p, small);
      break;
  }
  p.end();
  return QPixmap::fromImage(image);
}

QIcon LoadIcon(int id) {
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48, 64, 128, 256}) icon.addPixmap(IconPixmap(id, size));
  return icon;
}

// ------------------------------------------------------------------ the busy clip
//
// A notebook computer on the left and an access point on the right; rings of radio
// waves run from the access point to the computer, one frame after the other.

int ClipFrameCount(int clip) {
  return clip == kClipBusy ? 16 : 0;
}
int ClipFramePeriodMs(int clip) {
  return clip == kClipBusy ? 90 : 0;
}
QSize ClipFrameSize(int clip) {
  return clip == kClipBusy ? QSize(200, 48) : QSize();
}

namespace {

void PaintNotebook(QPainter& p) {
  // Screen.
  const QRectF lid(6, 6, 42, 28);
  p.setPen(QPen(kCardDark, 1.6));
  p.setBrush(QColor(0x4a, 0x53, 0x5f));
  p.drawRoundedRect(lid, 3, 3);
  QLinearGradient screen(QPointF(10, 9), QPointF(44, 31));
  screen.setColorAt(0, QColor(0x9f, 0xd0, 0xff));
  screen.setColorAt(1, QColor(0x2a, 0x72, 0xd6));
  p.setPen(Qt::NoPen);
  p.setBrush(screen);
  p.drawRect(QRectF(10, 9.5, 34, 21));
  // Base.
  QPainterPath base;
  base.moveTo(2, 42);
  base.lineTo(52, 42);
  base.lineTo(48, 35);
  base.lineTo(6, 35);
  base.closeSubpath();
  QLinearGradient metal(QPointF(0, 35), QPointF(0, 42));
  metal.setColorAt(0, QColor(0xe9, 0xed, 0xf2));
  metal.setColorAt(1, QColor(0xa3, 0xae, 0xbb));
  p.setPen(QPen(kCardDark, 1.6));
  p.setBrush(metal);
  p.drawPath(base);
}

void PaintAccessPoint(QPainter& p) {
  // Antenna.
  p.setPen(QPen(kCardDark, 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(178, 28), QPointF(178, 8));
  p.setBrush(kWaveBlue);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(178, 7), 3, 3);
  // Box with its lights.
  const QRectF box(160, 28, 34, 14);
  QLinearGradient metal(box.topLeft(), box.bottomLeft());
  metal.setColorAt(0, QColor(0xf4, 0xf7, 0xfb));
  metal.setColorAt(1, QColor(0xa7, 0xb4, 0xc4));
  p.setPen(QPen(kCardDark, 1.6));
  p.setBrush(metal);
  p.drawRoundedRect(box, 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2e, 0xc2, 0x4a));
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(168 + i * 6, 35), 1.6, 1.6);
}

}  // namespace

QImage ClipFrame(int clip, int frame, qreal scale) {
  const QSize size = ClipFrameSize(clip);
  if (size.isEmpty()) return {};
  QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  PaintNotebook(p);
  PaintAccessPoint(p);
  // Waves leave the antenna (178, 8) and travel left to the notebook, fading on the way.
  const int frames = ClipFrameCount(clip);
  const qreal phase = static_cast<qreal>(frame % frames) / frames;
  const QPointF origin(178, 10);
  constexpr qreal kTravel = 120;  // from the antenna to just past the notebook
  for (int ring = 0; ring < 4; ++ring) {
    const qreal t = std::fmod(phase + ring / 4.0, 1.0);
    const qreal r = 10 + t * kTravel;
    const int alpha = static_cast<int>(255 * (1.0 - t) * std::min(1.0, t * 6));
    QColor colour = kWaveBlue;
    colour.setAlpha(alpha);
    p.setPen(QPen(colour, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(origin.x() - r, origin.y() - r, 2 * r, 2 * r), 168 * 16, 34 * 16);
  }
  return image;
}

}  // namespace tovix::resources
