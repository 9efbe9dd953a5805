#include "resources/artwork.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <span>

namespace tovix::resources {

namespace {

// Colours of the family: a silver card, a blue label, radio waves in blue.
const QColor kWaveBlue(0x1d, 0x6f, 0xdc);
const QColor kWaveGrey(0x9a, 0xa3, 0xad);
const QColor kCardDark(0x3b, 0x45, 0x52);
const QColor kTagTeal(0x0e, 0x8f, 0x8f);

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

// A notebook computer within (2, 6)-(52, 42): the busy clip's left end, and scaled down twice
// in the Peer-to-Peer icons. The small variant (a few pixels wide in a 16-pixel icon) gets a
// bold outline and a plain screen so that it stays a shape.
void PaintNotebook(QPainter& p, bool small = false) {
  // Screen.
  const QRectF lid(6, 6, 42, 28);
  p.setPen(QPen(kCardDark, small ? 7.0 : 1.6));
  p.setBrush(QColor(0x4a, 0x53, 0x5f));
  p.drawRoundedRect(lid, 3, 3);
  QLinearGradient screen(QPointF(10, 9), QPointF(44, 31));
  screen.setColorAt(0, QColor(0x9f, 0xd0, 0xff));
  screen.setColorAt(1, QColor(0x2a, 0x72, 0xd6));
  p.setPen(Qt::NoPen);
  p.setBrush(screen);
  p.drawRect(small ? lid.adjusted(3.5, 3.5, -3.5, -3.5) : QRectF(10, 9.5, 34, 21));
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
  p.setPen(QPen(kCardDark, small ? 5.0 : 1.6));
  p.setBrush(metal);
  p.drawPath(base);
}

// A transparent square of `size` pixels with the painter on the 64-unit canvas.
template <typename Paint>
QPixmap PaintSquare(int size, Paint paint) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  paint(p);
  p.end();
  return QPixmap::fromImage(image);
}

// ------------------------------------------------------------------ signal icons
//
// Levels 1-5 put the base motif (the card, or two computers for Peer-to-Peer) at the top
// left and a meter of five bars rising to the bottom right, lit 1..5; the 'B' sets add a
// "b" tag at the top right. Geometry is on the 64-unit canvas with bars on a 4-unit grid,
// so that each bar is whole pixels at 16 px.

struct SignalLook {
  int level;
  SignalSet set;
};

std::optional<SignalLook> FindSignalIcon(int id) {
  for (int s = 0; s < 4; ++s) {
    const auto set = static_cast<SignalSet>(s);
    for (int level = kSignalWeakest; level <= kSignalStrongest; ++level) {
      if (SignalIconResource(level, set) == id) return SignalLook{level, set};
    }
  }
  return std::nullopt;
}

// Fills `r` (canvas units) snapped to whole device pixels, so that bars stay crisp at every
// icon size; `shaded` adds the family's glossy top for the bigger sizes.
void FillSnapped(QPainter& p, const QRectF& r, const QColor& colour, bool shaded = false) {
  const QRectF d = p.transform().mapRect(r);
  const QRect pixels(QPoint(qRound(d.left()), qRound(d.top())),
                     QPoint(qRound(d.right()) - 1, qRound(d.bottom()) - 1));
  p.save();
  p.resetTransform();
  if (shaded) {
    QLinearGradient gloss(pixels.topLeft(), pixels.bottomLeft());
    gloss.setColorAt(0, colour.lighter(135));
    gloss.setColorAt(1, colour);
    p.fillRect(pixels, gloss);
  } else {
    p.fillRect(pixels, colour);
  }
  p.restore();
}

// Colour only seconds the count: a weak link reads red or amber, a fair one the family blue.
QColor LitColour(int level) {
  if (level == 1) return QColor(0xdc, 0x3b, 0x26);
  if (level == 2) return QColor(0xf0, 0x9a, 0x12);
  return kWaveBlue;
}

// Five bars, 2 pixels wide with 1-pixel gaps at 16 px, 2 to 10 pixels high; the unlit ones
// a translucent grey that stays faint on light and on dark taskbars.
void PaintMeter(QPainter& p, int level, bool small) {
  const QColor unlit(0x80, 0x88, 0x92, 0x70);
  for (int i = 0; i < 5; ++i) {
    const qreal height = 8 + 8 * i;
    const bool lit = i < level;
    FillSnapped(p, QRectF(8 + 12 * i, 64 - height, 8, height), lit ? LitColour(level) : unlit,
                lit && !small);
  }
}

// The card or, for Peer-to-Peer, two notebooks, in the top-left 40 x 36 units, clear of the
// meter's short bars below.
void PaintMotif(QPainter& p, bool peer, bool small) {
  p.save();
  if (peer) {
    p.save();
    p.translate(14, 0);
    p.scale(0.5, 0.5);
    PaintNotebook(p, small);
    p.restore();
    p.translate(-1, 14);
    p.scale(0.5, 0.5);
    PaintNotebook(p, small);
  } else {
    // The card's outline then falls on pixel centres at 16 px.
    p.translate(0.43, -13.3);
    p.scale(0.7826, 0.7826);
    PaintCard(p, false, small);
  }
  p.restore();
}

// A white "b" on a teal tag at the top right: the 2.4 GHz band, 802.11b. Below 46 px the tag
// is laid in whole device pixels and the letter as a pixel pattern in whole units, so that
// its stem, bowl and counter stay apart at every panel size (a stroke scaled down to 22 px
// fills the tag); bigger, it is a stroked letter on a rounded tag.
void PaintBandTag(QPainter& p, int size) {
  if (size < 46) {
    const int tag = std::max(5, qRound(size * 20 / 64.0));
    // The stem and the bowl with its counter, in cells of whole pixels: with an ascender
    // where a 7-9 pixel tag has the rows for it, scaled up in bigger tags.
    static constexpr const char* kShort[] = {"#..", "###", "#.#", "###"};
    static constexpr const char* kTall[] = {"#..", "#..", "###", "#.#", "###"};
    const bool tall = tag >= 7 && tag < 10;
    const int rows = tall ? 5 : 4;
    const char* const* letter = tall ? kTall : kShort;
    const int unit = tall ? 1 : std::max(1, (tag - 2) / 4);
    const int left = size - tag + (tag - 3 * unit + 1) / 2;
    const int top = (tag - rows * unit) / 2;
    p.save();
    p.resetTransform();
    p.fillRect(QRect(size - tag, 0, tag, tag), kTagTeal);
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (letter[row][col] == '#')
          p.fillRect(QRect(left + col * unit, top + row * unit, unit, unit), Qt::white);
      }
    }
    p.restore();
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(kTagTeal);
  p.drawRoundedRect(QRectF(44, 0, 20, 20), 3, 3);
  p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(50, 3.5), QPointF(50, 16));
  p.drawEllipse(QRectF(50, 8.5, 8, 8));
}

void PaintSignal(QPainter& p, const SignalLook& look, int size) {
  const bool small = size <= 24;
  const bool peer = look.set == SignalSet::kPeerToPeer || look.set == SignalSet::kPeerToPeerB;
  const bool band_b =
      look.set == SignalSet::kInfrastructureB || look.set == SignalSet::kPeerToPeerB;
  PaintMotif(p, peer, small);
  PaintMeter(p, look.level, small);
  if (band_b) PaintBandTag(p, size);
}

// ------------------------------------------------------------------ list images
//
// Drawn on a 12-unit grid in whole device pixels (no blur at 100 % or 200 %): a closed
// amber folder for a group, a bold green check mark for what is in use. At 12 px the check
// mark is laid pixel by pixel; bigger, it is a stroke.

const QColor kFolderEdge(0x9a, 0x64, 0x08);
const QColor kFolderTab(0xea, 0xad, 0x2c);
const QColor kFolderTop(0xfe, 0xe3, 0x92);
const QColor kFolderBottom(0xf1, 0xb9, 0x33);
const QColor kCheckGreen(0x10, 0x80, 0x24);  // dark enough for the green connected row
const QColor kCheckEdge(0x04, 0x45, 0x0e);

bool IsListIcon(int id) {
  return id == kIconGroup || id == kIconEmpty || id == kIconInUse || id == kIconGroupInUse;
}

// Whole-pixel rectangle of grid units (x, y, w, h) at `unit` pixels a unit.
QRect Cells(int unit, int x, int y, int w, int h) {
  return QRect(x * unit, y * unit, w * unit, h * unit);
}

// The folder within units (0, 1)-(12, 11): a tab at the top left, a body with a one-pixel
// edge (one device pixel at every size, so it stays fine at 200 %), lit from above.
void PaintFolder(QPainter& p, int unit) {
  const QRect tab = Cells(unit, 0, 1, 5, 3);
  p.fillRect(tab, kFolderEdge);
  p.fillRect(tab.adjusted(1, 1, -1, 0), kFolderTab);
  const QRect body = Cells(unit, 0, 3, 12, 8);
  p.fillRect(body, kFolderEdge);
  const QRect inside = body.adjusted(1, 1, -1, -1);
  QLinearGradient light(inside.topLeft(), inside.bottomLeft());
  light.setColorAt(0, kFolderTop);
  light.setColorAt(0.35, kFolderBottom.lighter(108));
  light.setColorAt(1, kFolderBottom);
  p.fillRect(inside, light);
  // The flap's lip: one lighter line under the top edge.
  p.fillRect(QRect(inside.left(), inside.top(), inside.width(), std::max(1, unit / 2)),
             QColor(0xff, 0xf3, 0xc8));
}

// The check mark's pixels at 12 px: (row, first column, last column). The full mark, and a
// smaller one for the folder's bottom right corner.
struct Run {
  int y, x0, x1;
};
constexpr Run kCheckRuns[] = {{2, 9, 10}, {3, 8, 10}, {4, 7, 9}, {5, 1, 2}, {5, 6, 8},
                              {6, 1, 3},  {6, 5, 7},  {7, 2, 6}, {8, 3, 5}, {9, 4, 4}};
constexpr Run kBadgeRuns[] = {{5, 10, 11}, {6, 9, 11}, {7, 4, 5}, {7, 8, 10},
                              {8, 4, 6},   {8, 7, 9},  {9, 5, 8}, {10, 6, 7}};

// The check mark: the full one, or the badge on the folder, ringed with white so that it
// stands out there.
void PaintCheck(QPainter& p, int unit, bool badge) {
  const bool halo = badge;
  const std::span<const Run> runs =
      badge ? std::span<const Run>(kBadgeRuns) : std::span<const Run>(kCheckRuns);
  if (unit == 1) {
    // The halo: every pixel next to the mark; the mark then covers its own.
    if (halo) {
      for (const Run& r : runs) p.fillRect(QRect(r.x0 - 1, r.y - 1, r.x1 - r.x0 + 3, 3), Qt::white);
    }
    for (const Run& r : runs) p.fillRect(QRect(r.x0, r.y, r.x1 - r.x0 + 1, 1), kCheckGreen);
    // A darker pixel where nothing lies below gives the stroke its lower edge.
    for (const Run& r : runs) {
      for (int x = r.x0; x <= r.x1; ++x) {
        const bool covered_below = std::any_of(runs.begin(), runs.end(), [&](const Run& o) {
          return o.y == r.y + 1 && o.x0 <= x && x <= o.x1;
        });
        if (!covered_below) p.fillRect(QRect(x, r.y, 1, 1), kCheckEdge);
      }
    }
    return;
  }
  // Bigger: a stroke through the same points, with a white rim under it for the overlay.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(unit, unit);
  if (badge) {
    // The badge's box, (4, 5)-(12, 11), holds the same mark made smaller.
    p.translate(3.8, 3.9);
    p.scale(0.66, 0.66);
  }
  QPainterPath mark;
  mark.moveTo(1.9, 6.0);
  mark.lineTo(4.6, 8.7);
  mark.lineTo(9.9, 3.0);
  if (halo) {
    p.strokePath(mark, QPen(Qt::white, 4.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  p.strokePath(mark, QPen(kCheckEdge, 2.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.strokePath(mark, QPen(kCheckGreen, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.restore();
}

QPixmap PaintListIcon(int id, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Whole units only; a size that is no multiple of 12 is drawn at the next smaller one,
  // centred.
  const int unit = std::max(1, size / kListIconSize);
  QPainter p(&image);
  const int offset = (size - unit * kListIconSize) / 2;
  p.translate(offset, offset);
  if (id == kIconGroup || id == kIconGroupInUse) PaintFolder(p, unit);
  if (id == kIconInUse) PaintCheck(p, unit, false);
  if (id == kIconGroupInUse) PaintCheck(p, unit, true);
  p.end();
  return QPixmap::fromImage(image);
}

// ------------------------------------------------------------------ sort indicators
//
// The raised triangle of list headers: its edges facing the light (left and top) in the
// shadow colour of an engraved line, those facing away in the highlight, as buttons are
// drawn; filled with a mid grey so that it reads on light faces too.

QPixmap PaintSortArrow(bool up, qreal scale) {
  const int size = qRound(kSortArrowSize * scale);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QColor shadow(0x4a, 0x4a, 0x4a);
  const QColor highlight(Qt::white);
  const QColor fill(0x8c, 0x8c, 0x8c);
  const int unit = qRound(scale);
  if (unit == scale) {
    // Pixel by pixel on the 8-unit grid: rows of the up triangle, apex at the top.
    // (row, left edge, right edge) with the base row last.
    struct Row {
      int y, left, right;
    };
    constexpr Row kRows[] = {{1, 3, 4}, {2, 3, 4}, {3, 2, 5}, {4, 2, 5}, {5, 1, 6}, {6, 1, 6}};
    auto cell = [&](int x, int y, const QColor& c) {
      const int row = up ? y : 7 - y;
      p.fillRect(QRect(x * unit, row * unit, unit, unit), c);
    };
    for (const Row& r : kRows) {
      for (int x = r.left + 1; x < r.right; ++x) cell(x, r.y, fill);
      cell(r.left, r.y, shadow);
      cell(r.right, r.y, highlight);
    }
    // The base: lit from above, so it is the highlight pointing up and the shadow pointing
    // down (where it is the top edge).
    for (int x = 1; x <= 6; ++x) cell(x, 7, up ? highlight : shadow);
    return QPixmap::fromImage(image);
  }
  // Other scales: the same triangle as antialiased edges one device pixel wide.
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  const qreal w = 1.0 / scale;
  const QPointF apex(4, up ? 1 : 7), left(1, up ? 7.5 : 0.5), right(7, up ? 7.5 : 0.5);
  QPolygonF tri({apex, right, left});
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPolygon(tri);
  p.setPen(QPen(shadow, w * std::max(1, unit)));
  p.drawLine(apex, left);
  if (!up) p.drawLine(left, right);
  p.setPen(QPen(highlight, w * std::max(1, unit)));
  p.drawLine(apex, right);
  if (up) p.drawLine(left, right);
  return QPixmap::fromImage(image);
}

}  // namespace

int SignalIconResource(int level, SignalSet set) {
  // Levels 1-5 of each set, in the resource numbering the program has always used.
  static constexpr int kLevels[4][5] = {{171, 173, 175, 177, 160},
                                        {161, 163, 165, 167, 169},
                                        {170, 172, 178, 176, 174},
                                        {179, 162, 164, 166, 168}};
  if (level == kSignalNoLink) return kIconNoLink;
  if (level == kSignalOff) return kIconNotInstalled;
  if (level < kSignalWeakest || level > kSignalStrongest) return 0;
  return kLevels[static_cast<int>(set)][level - 1];
}

QPixmap BitmapPixmap(int id, qreal scale) {
  if ((id == kBitmapSortUp || id == kBitmapSortDown) && qRound(kSortArrowSize * scale) > 0)
    return PaintSortArrow(id == kBitmapSortUp, scale);
  const int size = qRound(64 * scale);
  if (id != kBitmapVersion || size <= 0) return {};
  return PaintSquare(size, [](QPainter& p) {
    // Shrunk a little so that the outer wave and the shadow stay inside the square.
    p.translate(1.6, 2.7);
    p.scale(0.94, 0.94);
    // A soft shadow lifts the card off the dialog's face.
    QRadialGradient shadow(QPointF(0, 0), 1);
    shadow.setColorAt(0, QColor(0, 0, 0, 90));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    p.translate(26, 60.5);
    p.scale(27, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(0, 0), 1, 1);
    p.restore();
    PaintCard(p, false, false);
    PaintWaves(p, Waves::kLit, false);
  });
}

namespace {

bool IsSquareIcon(int id) {
  return id == kIconApplication || id == kIconNoLink || id == kIconNotInstalled ||
         FindSignalIcon(id).has_value();
}

}  // namespace

QPixmap IconPixmap(int id, int size) {
  if (size <= 0) return {};
  if (IsListIcon(id)) return PaintListIcon(id, size);
  if (!IsSquareIcon(id)) return {};
  const std::optional<SignalLook> signal = FindSignalIcon(id);
  const bool small = size <= 24;
  return PaintSquare(size, [&](QPainter& p) {
    if (signal) {
      PaintSignal(p, *signal, size);
      return;
    }
    PaintCard(p, id == kIconNotInstalled, small);
    if (id == kIconNotInstalled) {
      PaintStopBadge(p, small);
    } else {
      PaintWaves(p, id == kIconApplication ? Waves::kLit : Waves::kGrey, small);
    }
  });
}

namespace {

// Paints each size the first time it is asked for. A window's and a tray's icon list many
// sizes, and painting all of them, the large ones above all, was most of the icon work
// before the first window.
class PaintedIconEngine final : public QIconEngine {
 public:
  explicit PaintedIconEngine(int id) : id_(id) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    const int side = std::min(size.width(), size.height());
    if (side <= 0) return {};
    QPixmap& painted = painted_[side];
    if (painted.isNull()) painted = IconPixmap(id_, side);
    // The other modes are the style's rendition of the painted one, as for any icon.
    if (mode != QIcon::Normal) return QIcon(painted).pixmap(painted.size(), mode, state);
    return painted;
  }

  // The icon is square: a slot of another shape (a tray's 24 x 22, a panel's 26 px row)
  // gets the largest square that fits, centred, never a stretched one.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return {side, side};
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const int side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                       side, side);
    // Painted at the device's own pixels (scale 2: twice the side), not scaled up after.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
    const QPixmap pixels = pixmap(QSize(1, 1) * qRound(side * ratio), mode, state);
    painter->drawPixmap(QRectF(square), pixels, QRectF(pixels.rect()));
  }

  // The sizes a window's, a tray's and a taskbar's icon are offered in (panel heights and
  // their doubles at scale 2); any other size is painted when asked for.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {{16, 16}, {20, 20}, {22, 22}, {24, 24}, {32, 32},
            {40, 40}, {44, 44}, {48, 48}, {64, 64}};
  }

  QIconEngine* clone() const override { return new PaintedIconEngine(*this); }
  QString key() const override { return QStringLiteral("tovix-painted"); }

 private:
  int id_;
  std::map<int, QPixmap> painted_;
};

}  // namespace

QIcon LoadIcon(int id) {
  if (IsListIcon(id)) {
    QIcon icon;
    for (int size : {kListIconSize, 2 * kListIconSize}) icon.addPixmap(IconPixmap(id, size));
    return icon;
  }
  if (!IsSquareIcon(id)) return {};
  return QIcon(new PaintedIconEngine(id));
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
