/*
 * Shows a flat list of rows, coloured when their key is the connected one or the group's, on top
 * of QTreeWidget and with a header that can carry a bitmap beside a heading. The caller inserts
 * the columns first, then fills rows with SetCell and may give them keys with SetItemData. When a
 * cell is drawn, the delegate asks ShownLook, which takes the nominal colours from LookOf and fits
 * them to the palette; the focus frame in paintEvent uses the same path. Setting a key just
 * repaints, since colours are worked out at each drawing and not stored in the items.
 */
#include "ui/net_list_ctrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <cmath>
#include <numeric>

#include "appcore/platform_facts.h"
#include "resources/artwork.h"
#include "winframe/legible_colour.h"

namespace tovix::ui {

namespace {

const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
constexpr int kBitmapMargin = 4;

}  // namespace

// ------------------------------------------------------------------ header

NetListHeader::NetListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
}

void NetListHeader::SetSectionBitmap(int column, int bitmap_id) {
  if (column < 0) return;
  // Grows on demand: column 3 on an empty store makes four entries. The entries not yet set are 0,
  // which stands for no bitmap and leaves the section to QHeaderView's own drawing.
  if (static_cast<std::size_t>(column) >= bitmaps_.size())
    bitmaps_.resize(static_cast<std::size_t>(column) + 1);
  bitmaps_[static_cast<std::size_t>(column)] = bitmap_id;
  viewport()->update();
}

int NetListHeader::SectionBitmap(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= bitmaps_.size()) return 0;
  return bitmaps_[static_cast<std::size_t>(column)];
}

int NetListHeader::BitmapSide() const {
  return app::ScaleLength(resources::kSortArrowSize);
}

void NetListHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
  const int id = SectionBitmap(logical_index);
  if (id == 0) {
    QHeaderView::paintSection(painter, rect, logical_index);
    return;
  }
  const int side = BitmapSide();
  // The device's pixels a pixel: the painter's scale, which is the screen's ratio on a
  // window and the picture's when the header is rendered into one.
  const qreal ratio = std::max<qreal>(1, std::abs(painter->deviceTransform().m11()));
  // Asked for in device pixels: with a side of 20 and a ratio of 2 the picture is made for 40, and
  // setting the device pixel ratio brings it back to 20 in the header's units, so it stays sharp.
  QPixmap bitmap = resources::BitmapPixmap(id, side * ratio / resources::kSortArrowSize);
  bitmap.setDevicePixelRatio(ratio);
  // The section as the style draws it, its label in the room left of the bitmap.
  QStyleOptionHeader option;
  initStyleOption(&option);
  initStyleOptionForIndex(&option, logical_index);
  option.rect = rect;
  painter->save();
  style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
  QStyleOptionHeader label = option;
  label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
  // With the section's right edge at 99 and a side of 10, the label ends at 83 at the latest and
  // the bitmap covers 86 to 95. That leaves two pixels between them and the margin of 4 at the
  // right.
  label.rect.setRight(std::min(label.rect.right(), rect.right() - kBitmapMargin - side - 2));
  label.text = label.fontMetrics.elidedText(label.text, textElideMode(), label.rect.width());
  style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
  painter->restore();
  const QRectF at(rect.right() - kBitmapMargin - side + 1, rect.top() + (rect.height() - side) / 2,
                  side, side);
  painter->drawPixmap(at, bitmap, QRectF(bitmap.rect()));
}

QSize NetListHeader::sectionSizeFromContents(int logical_index) const {
  QSize size = QHeaderView::sectionSizeFromContents(logical_index);
  // As tall as its text: a report list's header, not the style's roomy one.
  size.setHeight(fontMetrics().height() + 2 * std::max(1, app::ScaleLength(1)));
  return size;
}

// ------------------------------------------------------------------ drawing

class CNetListCtrl::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(CNetListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), list_->RowHeight()};
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool selected = (option->state & QStyle::State_Selected) != 0;
    const RowLook look = list_->ShownLook(index.row(), index.column(), selected);
    option->palette.setColor(QPalette::Text, look.text);
    // An uncoloured row stops here and keeps the system's highlight. A coloured one gets its
    // background as the highlight too, with and without focus, or selecting it would paint over
    // the colour that marks it.
    if (!look.background.isValid()) return;
    option->backgroundBrush = look.background;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      option->palette.setColor(group, QPalette::Highlight, look.background);
      option->palette.setColor(group, QPalette::HighlightedText, look.text);
    }
  }

 private:
  CNetListCtrl* list_;
};

CNetListCtrl::CNetListCtrl(QWidget* parent)
    : QTreeWidget(parent),
      header_(new NetListHeader(this)),
      window_(palette().color(QPalette::Base)),
      window_text_(palette().color(QPalette::Text)) {
  setHeader(header_);
  setItemDelegate(new Delegate(this));
  // Right clicks belong to the list and change nothing; no menu of the window behind it.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void CNetListCtrl::Prepare() {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSortingEnabled(false);
  header_->setStretchLastSection(false);
  header_->setSectionsMovable(false);
}

// Sets the column at `index` without shifting others. The list is widened when needed, so index 2
// on a list of one column gives three; a column that already exists is overwritten.
void CNetListCtrl::InsertColumn(int index, const QString& heading, Qt::Alignment alignment,
                                int width) {
  const int count = std::max(columnCount(), index + 1);
  setColumnCount(count);
  QTreeWidgetItem* head = headerItem();
  head->setText(index, heading);
  head->setTextAlignment(index, alignment | Qt::AlignVCenter);
  setColumnWidth(index, width);
}

void CNetListCtrl::SetImageList(std::vector<QIcon> images, int side) {
  images_ = std::move(images);
  setIconSize(QSize(side, side));
}

// Column 0 must come first, since it alone creates a row; a cell of another column in a missing
// row is dropped. A new row joins at the end whatever `row` says, so row 7 in a list of three
// becomes row 3.
void CNetListCtrl::SetCell(int row, int column, const QString& text, int image) {
  QTreeWidgetItem* item = nullptr;
  if (column == 0 && row >= topLevelItemCount()) {
    // Made whole before it joins the list, so that the view hears of it once.
    item = new QTreeWidgetItem();
    item->setData(0, Qt::UserRole, topLevelItemCount());
    for (int c = 0; c < columnCount(); ++c)
      item->setTextAlignment(c, Qt::Alignment::fromInt(headerItem()->textAlignment(c)));
    item->setText(0, text);
    if (image >= 0 && static_cast<std::size_t>(image) < images_.size())
      item->setIcon(0, images_[static_cast<std::size_t>(image)]);
    addTopLevelItem(item);
    return;
  } else {
    item = topLevelItem(row);
    if (item == nullptr) return;
    // Writing column 0 again replaces the row's key with its number, so SetItemData has to follow
    // it, not precede it.
    if (column == 0) item->setData(0, Qt::UserRole, row);
  }
  item->setText(column, text);
  if (image >= 0 && static_cast<std::size_t>(image) < images_.size())
    item->setIcon(column, images_[static_cast<std::size_t>(image)]);
  else if (column == 0 && image >= 0)
    item->setIcon(column, QIcon());
}

void CNetListCtrl::SetItemData(int row, const QString& key) {
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setData(0, Qt::UserRole, key);
}

QString CNetListCtrl::ItemData(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? QString() : item->data(0, Qt::UserRole).toString();
}

QString CNetListCtrl::CellText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? QString() : item->text(column);
}

void CNetListCtrl::DeleteAllRows() {
  clear();
}

void CNetListCtrl::SetConnectedKey(const QString& key) {
  connected_key_ = key;
  viewport()->update();
}

void CNetListCtrl::SetGroupKey(const QString& key) {
  group_key_ = key;
  viewport()->update();
}

QString CNetListCtrl::RowKey(int row) const {
  return key_from_text_ ? CellText(row, key_column_) : ItemData(row);
}

// Gives the nominal colours, before they are fitted to the palette. The connected key wins when a
// row matches both keys; with neither, the background stays invalid, which ShownLook and the
// delegate read as an ordinary row.
CNetListCtrl::RowLook CNetListCtrl::LookOf(int row, int column) const {
  RowLook look;
  const QString key = RowKey(row);
  if (key == connected_key_)
    look.background = kGreen;
  else if (key == group_key_)
    look.background = kYellow;
  if (column == mode_column_)
    look.text = CellText(row, column) == peer_text_ ? kRed : kBlue;
  else
    look.text = window_text_;
  return look;
}

namespace {
// Thin glyph strokes seldom reach their full colour on the screen: the text is given a
// little more than the 4.5:1 it must show.
constexpr double kTextContrast = app::kLegibleContrast + 0.5;
}  // namespace

CNetListCtrl::RowLook CNetListCtrl::ShownLook(int row, int column, bool selected) const {
  const RowLook nominal = LookOf(row, column);
  const QColor base = palette().color(QPalette::Base);
  const QColor text = palette().color(QPalette::Text);
  RowLook shown;
  if (nominal.background.isValid()) {
    QColor background = nominal.background;
    // The order matters: the background is fitted to a dark palette, then deepened for a
    // selection, and the text is fitted last. Done earlier, the text's contrast would be measured
    // against a colour that is not shown. darker(135) divides the brightness by 1.35, so a green
    // of 255 falls to about 189.
    if (app::IsDarkPair(base, text)) background = app::NearestLegible(background, text);
    // A selected coloured row keeps its colour, a shade deeper, so that the connected
    // network still reads green when it is the one selected.
    if (selected) background = background.darker(135);
    shown.background = background;
    shown.text = app::NearestLegible(nominal.text, background, kTextContrast);
    return shown;
  }
  if (selected) {
    // The system's own pair for a selected row.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    shown.text = palette().color(group, QPalette::HighlightedText);
    return shown;
  }
  shown.text = app::NearestLegible(nominal.text, base, kTextContrast);
  return shown;
}

int CNetListCtrl::RowHeight() const {
  return std::max(fontMetrics().height(), iconSize().height());
}

// ------------------------------------------------------------------ selection

int CNetListCtrl::SelectionMark() const {
  QTreeWidgetItem* item = currentItem();
  return item == nullptr ? -1 : indexOfTopLevelItem(item);
}

void CNetListCtrl::MarkRow(int row) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return;
  setCurrentItem(item);
  item->setSelected(true);
}

// Walks to the row by key presses sent to the list itself, so that each step takes the same path
// as a user's key. Returns the mark from before the move, not the new one; a target past the last
// row changes nothing.
int CNetListCtrl::SelectRow(int target) {
  QWidget* focus = QApplication::focusWidget();
  const int mark = SelectionMark();
  if (target >= RowCount()) return mark;
  moving_ = true;
  const auto press = [this](int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &down);
  };
  // The loops stop as soon as the mark arrives, and the bound of twice the distance ends them if
  // presses fail to move it. From row 5 to row 2 that allows 6 presses, where 3 normally do.
  if (target < mark) {
    for (int i = 0; i < 2 * (mark - target) && SelectionMark() != target; ++i) press(Qt::Key_Up);
  } else if (target == mark) {
    press(Qt::Key_Left);
  } else {
    for (int i = 0; i < 2 * (target - mark) && SelectionMark() != target; ++i) press(Qt::Key_Down);
  }
  if (focus != nullptr) focus->setFocus();
  moving_ = false;
  return mark;
}

// Sorts row numbers first and moves the items only afterwards, so `compare` is given rows as they
// stood before the sort and can read their cells by those numbers.
void CNetListCtrl::SortRows(const std::function<int(int, int)>& compare) {
  const int n = RowCount();
  if (n < 2) return;
  // A merge sort: it stays well defined when the comparison is not a strict order.
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::vector<int> buffer(order.size());
  for (std::size_t width = 1; width < order.size(); width *= 2) {
    for (std::size_t lo = 0; lo < order.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, order.size());
      const std::size_t hi = std::min(lo + 2 * width, order.size());
      std::size_t i = lo, j = mid, k = lo;
      // The right run goes first only when it is strictly smaller, so equal rows keep their order.
      // With the texts B, A, A the first pass turns 0, 1, 2 into 1, 0, 2 and the second into 1, 2,
      // 0.
      while (i < mid && j < hi)
        buffer[k++] = compare(order[j], order[i]) < 0 ? order[j++] : order[i++];
      while (i < mid) buffer[k++] = order[i++];
      while (j < hi) buffer[k++] = order[j++];
    }
    order.swap(buffer);
  }
  QTreeWidgetItem* current = currentItem();
  // Takes the items out without deleting them, so the same ones go back with their keys and icons,
  // and `current` stays a valid pointer. The view loses its current row meanwhile, which is why it
  // is marked again below.
  const QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> sorted;
  sorted.reserve(items.size());
  for (const int row : order) sorted.append(items[row]);
  addTopLevelItems(sorted);
  if (current != nullptr) {
    MarkRow(indexOfTopLevelItem(current));
    scrollToItem(current);
  }
}

// ------------------------------------------------------------------ input

bool CNetListCtrl::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Handled before QTreeWidget sees the key, and accepted so that it does not travel on to a
    // parent, where a dialog would press its default button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit returnPressed();
      event->accept();
      return true;
    }
  }
  return QTreeWidget::event(event);
}

void CNetListCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton && RowCount() > 0) {
    const QRect first = visualItemRect(topLevelItem(0));
    const QRect last = visualItemRect(topLevelItem(RowCount() - 1));
    // Reaches to the viewport's right edge, so a click beside the last column but level with a row
    // is still passed on to QTreeWidget; one below the last row just moves the focus.
    const QRect rows(first.topLeft(), QPoint(viewport()->width() - 1, last.bottom()));
    if (!rows.contains(event->position().toPoint())) {
      // Outside the rows: the selection stays.
      setFocus(Qt::MouseFocusReason);
      event->accept();
      return;
    }
  }
  QTreeWidget::mousePressEvent(event);
  viewport()->update();
}

void CNetListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(event);
}

void CNetListCtrl::focusInEvent(QFocusEvent* event) {
  QTreeWidget::focusInEvent(event);
  has_focus_ = true;
}

void CNetListCtrl::focusOutEvent(QFocusEvent* event) {
  QTreeWidget::focusOutEvent(event);
  has_focus_ = false;
}

void CNetListCtrl::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  if (!hasFocus()) return;
  // The focus cue, whatever the style draws: a dotted frame around the focused row in its
  // text colour, or around the whole list while it has no rows.
  QPainter p(viewport());
  QRect around = viewport()->rect();
  QColor colour = palette().color(QPalette::Text);
  if (QTreeWidgetItem* item = currentItem()) {
    const QRect cell = visualItemRect(item);
    around = QRect(0, cell.top(), viewport()->width(), cell.height());
    const int row = indexOfTopLevelItem(item);
    // Asks for a column other than the mode column, whose text is nominally red or blue, so that
    // the frame follows the row's plain text colour.
    colour = ShownLook(row, mode_column_ == 0 ? 1 : 0, item->isSelected()).text;
  }
  p.setPen(QPen(colour, std::max(1, app::ScaleLength(1)), Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  // An outline drawn with a one-pixel pen covers one pixel more than its width: a width of 100
  // would reach pixel 100, outside the viewport, while 99 ends at pixel 99.
  p.drawRect(around.adjusted(0, 0, -1, -1));
}

void CNetListCtrl::changeEvent(QEvent* event) {
  QTreeWidget::changeEvent(event);
  // The header is a child under the page's style sheet, which would give it the
  // application's font instead of the list's.
  if (event->type() == QEvent::FontChange) header_->setFont(font());
}

}  // namespace tovix::ui
