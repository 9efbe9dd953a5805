// Renders the preview sheet of the signal icons: for each set, levels 0-6 at 16 px (also
// magnified 2x, pixel for pixel) and at 32 px, on a light and on a dark background, then the
// version dialog's picture. With --list, the Network page's list images and sort indicators
// instead: at 100 % and 200 %, magnified, and in a list as the page shows them. With --tray,
// the icons in the notification area's slots of every panel size, at scale 1 and 2.
// Usage: tovix-icon-sheet [--list|--tray] OUT.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "resources/artwork.h"

namespace {

using tovix::resources::BitmapPixmap;
using tovix::resources::IconPixmap;
using tovix::resources::SignalIconResource;
using tovix::resources::SignalSet;

constexpr int kMargin = 16;
// The panels start at kMargin + kLabelWidth = 186. The row labels are right-aligned in a box from
// 56 to 176, which leaves 10 px before the first panel.
constexpr int kLabelWidth = 170;
constexpr int kCell = 48;  // one level's column
// Seven columns for levels 0 to 6, with 6 px of padding at either side: 7 * 48 + 12 = 348.
// DrawPanel and the column captions in main both add those 6 px themselves.
constexpr int kPanelWidth = 7 * kCell + 12;
constexpr int kPanelGap = 16;
// Rows of one set: the 16 px icon, the same magnified 2x, the 32 px icon, the ids.
constexpr int kRowTop[] = {10, 34, 76};
// Shares its index with kRowTop. The rows end at 26, 66 and 108, and the id text takes the 12 px
// from 108, so a taller row means moving the ones below it and the id line.
constexpr int kRowHeight[] = {16, 32, 32};
// The distance from one set to the next. DrawPanel fills 12 px less, 122, which covers the ids
// ending at 120 and leaves a white strip between sets.
constexpr int kSetHeight = 134;

const QColor kLight(0xf0, 0xf0, 0xf0);
const QColor kDark(0x24, 0x27, 0x2c);
const QColor kInk(0x20, 0x20, 0x20);
const QColor kMuted(0x6a, 0x6a, 0x6a);

// Sizes are in pixels, not points, so text keeps its proportion to the fixed coordinates whatever
// the screen's resolution. Where the family is not installed Qt substitutes another, and text
// widths may then differ.
QFont Font(int pixels, bool bold = false) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// A sheet's white page with its title and the line under it.
void Heading(QPainter& p, const char* title, const char* line) {
  // The y given to drawText here is the baseline, so both lines stay above y = 48, where the first
  // content of a sheet may begin. The muted pen and the 11 px font remain set on the painter
  // afterwards.
  p.setPen(kInk);
  p.setFont(Font(15, true));
  p.drawText(kMargin, 24, title);
  p.setFont(Font(11));
  p.setPen(kMuted);
  p.drawText(kMargin, 42, line);
}

// Paints one set's seven levels on one background, each level in its own column with all rows
// centred on the same x. It changes the painter's font and pen and does not restore them, so
// callers set their own before drawing more text.
void DrawPanel(QPainter& p, int left, int top, SignalSet set, bool dark) {
  p.fillRect(QRect(left, top, kPanelWidth, kSetHeight - 12), dark ? kDark : kLight);
  p.setFont(Font(10));
  for (int level = 0; level <= 6; ++level) {
    const int id = SignalIconResource(level, set);
    // The middle of the level's column: level 0 gives left + 30 and level 6 gives left + 318. The
    // icons are placed by subtracting half their width, 8 or 16.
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

// Draws a mock-up of the dialog at each scale side by side, then the application icon at three
// sizes, moving x along as it goes. `top` is first moved below the caption, so the later offsets
// count from the mock-ups' upper edge.
void DrawVersionPicture(QPainter& p, int left, int top) {
  p.setPen(kInk);
  p.setFont(Font(13, true));
  p.drawText(left, top + 14, "Version dialog: bitmap 144 at 100 % and 200 %, window icon 128");
  top += 26;
  int x = left;
  for (qreal scale : {1.0, 2.0}) {
    const QPixmap picture = BitmapPixmap(tovix::resources::kBitmapVersion, scale);
    // The box follows the picture's real size. With a 64 px picture at scale 1 it is 214 x 80, and
    // with 128 px at scale 2 it is 428 x 160.
    const int width = picture.width() + qRound(150 * scale);
    const int height = picture.height() + qRound(16 * scale);
    p.fillRect(QRect(x, top, width, height), kLight);
    p.drawPixmap(x + qRound(8 * scale), top + qRound(8 * scale), picture);
    p.setFont(Font(qRound(12 * scale)));
    // The picture begins 8 units in, so an offset of 20 beyond its width leaves 12 units between
    // picture and text, each unit being one pixel times the scale.
    const int text = x + picture.width() + qRound(20 * scale);
    const char* lines[] = {"Wavorin", "NDIS Driver", "Ver."};
    for (int i = 0; i < 3; ++i) {
      // Baselines fall at 22, 40 and 58 at scale 1, and at 44, 80 and 116 at scale 2.
      p.drawText(text, top + qRound((22 + 18 * i) * scale), lines[i]);
    }
    x += width + kPanelGap;
  }
  for (int size : {16, 32, 48}) {
    p.drawPixmap(x, top, IconPixmap(tovix::resources::kIconApplication, size));
    x += size + 12;
  }
}

// ------------------------------------------------------------------ list images

constexpr int kListIds[] = {tovix::resources::kIconGroup, tovix::resources::kIconEmpty,
                            tovix::resources::kIconInUse, tovix::resources::kIconGroupInUse};
// Indexed in step with kListIds, so an entry added, removed or moved in one must be changed in the
// other too.
const char* const kListNames[] = {"group", "empty", "in use", "group in use"};
const QColor kWindow(Qt::white);
const QColor kSelection(0x31, 0x6a, 0xc5);
const QColor kFace(0xf0, 0xf0, 0xf0);
const QColor kClassicFace(0xd4, 0xd0, 0xc8);
const QColor kGreenRow(0, 255, 0);
const QColor kYellowRow(255, 255, 0);

// Nearest-neighbour magnification of `image` by `factor`, with a faint pixel grid.
void DrawMagnified(QPainter& p, int x, int y, const QImage& image, int factor, const QColor& back) {
  // One source pixel becomes a factor x factor block, because QPainter does not smooth scaled
  // images unless SmoothPixmapTransform is set. Transparent pixels let `back` show through.
  const QRect area(x, y, image.width() * factor, image.height() * factor);
  p.fillRect(area, back);
  p.drawImage(area, image);
  p.setPen(QColor(0, 0, 0, 24));
  // Starts at 1 and stops before the width, so lines are drawn only between pixels and the image
  // gets no outer frame.
  for (int i = 1; i < image.width(); ++i)
    p.drawLine(x + i * factor, y, x + i * factor, area.bottom());
  for (int i = 1; i < image.height(); ++i)
    p.drawLine(x, y + i * factor, area.right(), y + i * factor);
}

// One list row as the page draws it: image, then text, on a background.
void DrawRow(QPainter& p, int x, int y, int width, qreal scale, int id, const QString& text,
             const QColor& back, const QColor& ink) {
  const int height = qRound(17 * scale);
  p.fillRect(QRect(x, y, width, height), back);
  // A 12 px image in a 17 px row sits 2 px from the top by integer division; at scale 2 it is 24
  // in 34, so 5 px. It spans 3 to 15 across, leaving 4 px before the text at 19.
  const int icon = qRound(12 * scale);
  p.drawPixmap(x + qRound(3 * scale), y + (height - icon) / 2, IconPixmap(id, icon));
  p.setPen(ink);
  p.setFont(Font(qRound(11 * scale)));
  p.drawText(QRect(x + qRound(19 * scale), y, width, height), Qt::AlignVCenter, text);
}

// A list header with the sort indicator right of the first heading's text.
void DrawHeader(QPainter& p, int x, int y, qreal scale, bool up, const QColor& face) {
  const int height = qRound(18 * scale);
  // The widths add up to 280, the row width DrawListSheet uses, so the header and the rows end at
  // the same right edge.
  const int widths[] = {qRound(110 * scale), qRound(80 * scale), qRound(90 * scale)};
  const char* texts[] = {"Profile Name", "Mode", "SSID"};
  int left = x;
  p.setFont(Font(qRound(11 * scale)));
  for (int c = 0; c < 3; ++c) {
    const QRect cell(left, y, widths[c], height);
    p.fillRect(cell, face);
    p.setPen(face.darker(140));
    // QRect's right and bottom are the last pixels inside it, so both separator lines lie within
    // the cell and the next cell's fill does not cover them.
    p.drawLine(cell.topRight(), cell.bottomRight());
    p.drawLine(cell.bottomLeft(), cell.bottomRight());
    p.setPen(kInk);
    const QRect text = cell.adjusted(qRound(6 * scale), 0, 0, 0);
    p.drawText(text, Qt::AlignVCenter, texts[c]);
    if (c == 0) {
      // Measured with the painter's current font, so the font must be set before the loop for the
      // arrow to follow the text at the right distance.
      const int advance = p.fontMetrics().horizontalAdvance(texts[c]);
      const QPixmap arrow = BitmapPixmap(
          up ? tovix::resources::kBitmapSortUp : tovix::resources::kBitmapSortDown, scale);
      p.drawPixmap(text.left() + advance + qRound(8 * scale), y + (height - arrow.height()) / 2,
                   arrow);
    }
    left += widths[c];
  }
}

// Lays out three bands at fixed heights: icons from 60, sort indicators from 300, lists from 390.
// The lowest content is the 200 % list, which ends at 400 + 36 + 5 * 34 = 606, inside the 660 px
// sheet.
int DrawListSheet(QImage* sheet_out) {
  constexpr int kWidth = 900;
  constexpr int kHeight = 660;
  QImage sheet(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  Heading(p, "Wavorin list images (icons 157, 159, 181, 182) and sort indicators (186, 187)",
          "12 px at 100 %, 24 px at 200 %; magnified pixel for pixel; then in a list");

  // The four icons: 12 px and 24 px on white and on the selection colour, 12 px x8, 24 px x4.
  int top = 60;
  for (int i = 0; i < 4; ++i) {
    // The fourth column starts at 661 and its magnified images end at 661 + 56 + 96 = 813, within
    // the 900 px width.
    const int x = kMargin + i * 215;
    const int id = kListIds[i];
    p.setPen(kInk);
    p.setFont(Font(12, true));
    p.drawText(x, top + 12, QString("%1  %2").arg(id).arg(kListNames[i]));
    int y = top + 22;
    for (const QColor& back : {kWindow, kSelection, kGreenRow, kYellowRow}) {
      p.fillRect(QRect(x, y, 48, 32), back);
      // Both sizes are centred on the swatch's middle line, y + 16: the small one spans 10 to 22,
      // the large one 4 to 28.
      p.drawPixmap(x + 4, y + 10, IconPixmap(id, 12));
      p.drawPixmap(x + 20, y + 4, IconPixmap(id, 24));
      p.setPen(QColor(0xc8, 0xc8, 0xc8));
      // A one pixel pen draws a rectangle one pixel wider and higher than its size, so 47 x 31
      // outlines the 48 x 32 swatch exactly.
      p.drawRect(QRect(x, y, 47, 31));
      y += 36;
    }
    const QImage small = IconPixmap(id, 12).toImage();
    const QImage big = IconPixmap(id, 24).toImage();
    // 12 px times 8 and 24 px times 4 both give 96, so the two magnified images are equally large
    // and can be compared directly; the 100 px step leaves a 4 px gap.
    DrawMagnified(p, x + 56, top + 22, small, 8, QColor(0xfa, 0xfa, 0xfa));
    DrawMagnified(p, x + 56, top + 22 + 100, big, 4, QColor(0xfa, 0xfa, 0xfa));
  }

  // Sort indicators on two faces, at 100 % and 200 %, and magnified.
  top = 300;
  p.setPen(kInk);
  p.setFont(Font(12, true));
  p.drawText(kMargin, top, "186 up / 187 down, 8 x 8, on the header face (light and classic)");
  int x = kMargin;
  for (int id : {tovix::resources::kBitmapSortUp, tovix::resources::kBitmapSortDown}) {
    for (const QColor& face : {kFace, kClassicFace}) {
      p.fillRect(QRect(x, top + 10, 40, 40), face);
      p.drawPixmap(x + 4, top + 14, BitmapPixmap(id, 1.0));
      p.drawPixmap(x + 16, top + 14, BitmapPixmap(id, 2.0));
      // An 8 px arrow times 8 and a 16 px arrow times 4 both come to 64 px, so each block ends at
      // x + 184, inside its 200 px step.
      DrawMagnified(p, x + 48, top + 10, BitmapPixmap(id, 1.0).toImage(), 8, face);
      DrawMagnified(p, x + 120, top + 10, BitmapPixmap(id, 2.0).toImage(), 4, face);
      x += 200;
    }
  }

  // As the page shows them: a header and rows, at 100 % and at 200 %.
  top = 390;
  p.setPen(kInk);
  p.setFont(Font(12, true));
  p.drawText(kMargin, top, "In the lists, at 100 % and at 200 %");
  int left = kMargin;
  for (qreal scale : {1.0, 2.0}) {
    int y = top + 10;
    // `scale == 1.0` serves as the direction: the 100 % list shows the up arrow, the 200 % list
    // the down arrow.
    DrawHeader(p, left, y, scale, scale == 1.0, kFace);
    y += qRound(18 * scale);
    const int width = qRound(280 * scale);
    DrawRow(p, left, y, width, scale, tovix::resources::kIconInUse, "Home", kGreenRow, Qt::black);
    y += qRound(17 * scale);
    DrawRow(p, left, y, width, scale, tovix::resources::kIconEmpty, "Office", kWindow, Qt::black);
    y += qRound(17 * scale);
    DrawRow(p, left, y, width, scale, tovix::resources::kIconEmpty, "Cafe", kSelection, Qt::white);
    y += qRound(17 * scale);
    DrawRow(p, left, y, width, scale, tovix::resources::kIconGroupInUse, "Travel", kYellowRow,
            Qt::black);
    y += qRound(17 * scale);
    DrawRow(p, left, y, width, scale, tovix::resources::kIconGroup, "Weekend", kWindow, Qt::black);
    // Moves the 200 % list to 16 + 300 + 20 = 336; being 560 wide, it ends at 896.
    left += qRound(300 * scale) + 20;
    // The 100 % list ends at y = 503, so this extra header at 530 fits in the space below it,
    // showing the down arrow on the classic face.
    if (scale == 1.0) DrawHeader(p, kMargin, top + 140, 1.0, false, kClassicFace);
  }
  // Painting ends before the assignment, so that the caller's QImage can share the finished pixels
  // instead of needing a deep copy.
  p.end();
  *sheet_out = sheet;
  return 0;
}

}  // namespace

// The icons as a notification area shows them: painted into each panel's slot (a square, or
// the 24 px wide slot of a taller or lower panel) the way an XEmbed tray paints them, at
// scale 1 and 2, on a light and a dark panel; then the 22 px slot magnified.
int DrawTraySheet(QImage* sheet_out) {
  // `size` is in logical pixels, as a tray states its slot; multiplied by `ratio` it gives the
  // device pixels that are really painted.
  struct Slot {
    QSize size;
    qreal ratio;
  };
  const Slot kSlots[] = {{{16, 16}, 1}, {{22, 22}, 1}, {{24, 22}, 1}, {{24, 26}, 1}, {{24, 32}, 1},
                         {{32, 32}, 1}, {{48, 48}, 1}, {{16, 16}, 2}, {{22, 22}, 2}, {{24, 22}, 2}};
  // The heading names the icons in this order, and the column count 6 is written out in the width
  // and in both loops, so a change here has to reach those as well.
  const int ids[] = {tovix::resources::kIconApplication,
                     tovix::resources::kIconNoLink,
                     SignalIconResource(3, SignalSet::kInfrastructureB),
                     SignalIconResource(5, SignalSet::kInfrastructureB),
                     SignalIconResource(4, SignalSet::kPeerToPeer),
                     tovix::resources::kIconNotInstalled};
  constexpr int kColumn = 112;
  constexpr int kRow = 100;
  const int width = kMargin + kLabelWidth + 6 * kColumn + kMargin;
  const int top = 60;
  int rows_height = 0;
  // Must use the same height formula as the drawing loop below, or the magnified row would overlap
  // the slots. A row is at least 50 px; the 48 px slot takes 62 and a 22 px slot at scale 2 takes
  // 58.
  for (const Slot& slot : kSlots)
    rows_height += std::max(kRow / 2, static_cast<int>(slot.size.height() * slot.ratio) + 14);
  const int magnified_top = top + rows_height + 20;
  QImage sheet(width, magnified_top + 150, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  Heading(p, "Wavorin in the notification area: each panel's slot, scale 1 and 2",
          "Icons 128, 141, 178, 174 (the 'b' tag: 2.4 GHz), 167, 142, painted as a tray "
          "paints them; the slot's outline in grey");
  int y = top;
  for (const Slot& slot : kSlots) {
    // Heading left the muted pen but also the 11 px font, which these labels go on using.
    p.setPen(kInk);
    p.drawText(QRect(kMargin, y, kLabelWidth, 48), Qt::AlignVCenter,
               QString("%1 x %2 at scale %3")
                   .arg(slot.size.width())
                   .arg(slot.size.height())
                   .arg(slot.ratio));
    for (int i = 0; i < 6; ++i) {
      for (const bool dark : {false, true}) {
        const QSize device = slot.size * slot.ratio;
        // One pixel more on every side than the slot, which holds the grey outline without
        // covering any of the icon.
        QImage cell(device + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
        cell.fill(dark ? kDark : kLight);
        {
          QImage inside(device, QImage::Format_ARGB32_Premultiplied);
          // Set before the painter is opened, so that the icon is painted in logical coordinates
          // while filling all device pixels: a 22 x 22 slot at ratio 2 covers 44 x 44.
          inside.setDevicePixelRatio(slot.ratio);
          inside.fill(Qt::transparent);
          QPainter q(&inside);
          tovix::resources::LoadIcon(ids[i]).paint(&q, QRect(QPoint(0, 0), slot.size));
          q.end();
          QPainter c(&cell);
          c.setPen(QColor(0x9a, 0x9a, 0x9a));
          c.drawRect(QRect(QPoint(0, 0), device + QSize(1, 1)));
          // Back to 1 so that the image is copied pixel for pixel; at ratio 2 it would be drawn at
          // half its size. Painter `c` ends with this block, before the cell itself is drawn onto
          // the sheet.
          inside.setDevicePixelRatio(1);
          c.drawImage(1, 1, inside);
        }
        // The widest cell is 50 px, so the dark one at +54 clears the light one by 4 px and ends
        // at 104 of the 112 px column.
        const int x = kMargin + kLabelWidth + i * kColumn + (dark ? 54 : 0);
        // Centres the cell on the 48 px band that the label uses. The 48 px slot's cell is 50 high
        // and so starts one pixel above y.
        p.drawImage(x, y + (48 - cell.height()) / 2, cell);
      }
    }
    y += std::max(kRow / 2, static_cast<int>(slot.size.height() * slot.ratio) + 14);
  }
  // The 22 px slot, every pixel four times as large.
  p.setPen(kInk);
  p.drawText(QRect(kMargin, magnified_top, kLabelWidth, 88), Qt::AlignVCenter,
             "22 x 22, magnified 4x");
  for (int i = 0; i < 6; ++i) {
    QImage cell(22, 22, QImage::Format_ARGB32_Premultiplied);
    cell.fill(kLight);
    QPainter q(&cell);
    tovix::resources::LoadIcon(ids[i]).paint(&q, QRect(0, 0, 22, 22));
    q.end();
    p.drawImage(QRect(kMargin + kLabelWidth + i * kColumn, magnified_top, 88, 88), cell);
  }
  p.end();
  *sheet_out = sheet;
  return 0;
}

int main(int argc, char** argv) {
  // Has to come before QGuiApplication, which picks its platform plugin when constructed.
  // Offscreen lets the tool run without a display, and a value already set in the environment is
  // kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // argc is tested first, so argv[1] is read only when it exists. Three arguments with any other
  // option lead to the usage text and exit status 2.
  const bool list = argc == 3 && std::string_view(argv[1]) == "--list";
  const bool tray = argc == 3 && std::string_view(argv[1]) == "--tray";
  if (argc != 2 && !list && !tray) {
    std::fprintf(stderr, "usage: tovix-icon-sheet [--list|--tray] OUT.png\n");
    return 2;
  }
  if (list || tray) {
    QImage sheet;
    if (list)
      DrawListSheet(&sheet);
    else
      DrawTraySheet(&sheet);
    // QImage::save takes the format from the file name's suffix. A failed write gives exit status
    // 1, distinct from the 2 for wrong usage.
    if (!sheet.save(QString::fromLocal8Bit(argv[2]))) {
      std::fprintf(stderr, "tovix-icon-sheet: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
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
  // Counts four sets, the length of `sets`: 78 + 4 * 134 + 8 = 622. A fifth entry would need this
  // changed, or its panels would run into the version picture.
  const int version_top = header + 4 * kSetHeight + 8;
  // The 190 px below version_top hold the 26 px caption and the 160 px high box of the 200 %
  // picture, with 4 px to spare.
  QImage sheet(panels_left + 2 * kPanelWidth + kPanelGap + kMargin, version_top + 190,
               QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  Heading(p, "Wavorin signal icons, levels 0 to 6",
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
      // Uses the same column offset as DrawPanel, so each digit stands above its level's icons.
      p.drawText(QRect(left + 6 + level * kCell, 62, kCell, 14), Qt::AlignCenter, captions[level]);
    }
  }

  int top = header;
  for (const auto& entry : sets) {
    // Pen and fonts are set again for every set, because DrawPanel leaves its own on the painter.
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
