// `CNetListCtrl`: the coloured report list of the Network page and the group dialog. Rows
// are keyed (by a text held as the row's data, or by a column's text); the row of the
// connected network shows green, the row of the group in use yellow, and the mode column's
// text is red for Peer-to-Peer and blue otherwise. Built on Qt's item views, so screen
// readers see every row and cell; the colours are looks only.
#pragma once

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QTreeWidget>
#include <functional>
#include <vector>

namespace tovix::ui {

// The header of a `CNetListCtrl`: the sort column's text with its arrow bitmap on the right.
// The bitmap is painted for the device it lands on (twice the pixels at scale 2) and the
// heading's text keeps clear of it.
class NetListHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit NetListHeader(QWidget* parent);
  // The bitmap resource drawn on the right of `column`'s text; 0 for none.
  void SetSectionBitmap(int column, int bitmap_id);
  int SectionBitmap(int column) const;
  // The bitmap's side in the header's own pixels, at the program's display scale.
  int BitmapSide() const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
  QSize sectionSizeFromContents(int logical_index) const override;

 private:
  std::vector<int> bitmaps_;
};

class CNetListCtrl : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CNetListCtrl(QWidget* parent = nullptr);

  // A report list with single, always visible, full-row selection and no label editing.
  void Prepare();
  void InsertColumn(int index, const QString& heading, Qt::Alignment alignment, int width);
  // Column 0 with `row` not below the row count appends a row (its data the row index);
  // otherwise the cell's text (and image) change. `image` indexes the image list; -1 none.
  void SetCell(int row, int column, const QString& text, int image = -1);
  void SetImageList(std::vector<QIcon> images, int side);
  void SetItemData(int row, const QString& key);
  QString ItemData(int row) const;
  QString CellText(int row, int column) const;
  int RowCount() const { return topLevelItemCount(); }
  void DeleteAllRows();

  void SetModeColumn(int column) { mode_column_ = column; }
  // The row's key: the text of `column` when set, else the row's data.
  void SetKeyFromText(bool from_text, int column = 0) {
    key_from_text_ = from_text;
    key_column_ = column;
  }
  // The text that marks the mode column red (Peer-to-Peer).
  void SetPeerToPeerText(const QString& text) { peer_text_ = text; }
  void SetConnectedKey(const QString& key);
  void SetGroupKey(const QString& key);
  const QString& ConnectedKey() const { return connected_key_; }
  const QString& GroupKey() const { return group_key_; }
  QString RowKey(int row) const;

  // The selection mark (the focused row), -1 when none.
  int SelectionMark() const;
  // Selects and focuses `row`.
  void MarkRow(int row);
  // Moves the selection to `target` with simulated arrow keys, as a user would; returns
  // the selection mark before the move (target itself past the end: nothing moves).
  int SelectRow(int target);
  bool moving() const { return moving_; }
  bool has_focus() const { return has_focus_; }

  // Sorts the rows by `compare(a, b)` (negative, 0, positive), stable. The comparison
  // need not be consistent (the numeric RSSI order never answers "equal").
  void SortRows(const std::function<int(int row_a, int row_b)>& compare);

  NetListHeader* Header() const { return header_; }

  // No painting while a refill runs; one repaint at its end.
  class UpdatesPaused {
   public:
    explicit UpdatesPaused(CNetListCtrl& list) : list_(list), was_(list.updatesEnabled()) {
      list_.setUpdatesEnabled(false);
    }
    ~UpdatesPaused() { list_.setUpdatesEnabled(was_); }
    UpdatesPaused(const UpdatesPaused&) = delete;
    UpdatesPaused& operator=(const UpdatesPaused&) = delete;

   private:
    CNetListCtrl& list_;
    bool was_;
  };

  // What the rows are drawn with (tests of the colours).
  struct RowLook {
    QColor background;  // invalid: the default
    QColor text;
  };
  RowLook LookOf(int row, int column) const;
  // What the cell is painted with: the row's colours where they read, else the nearest
  // shades that do (text at 4.5:1 against the background it lands on); on a dark palette
  // the green and yellow rows become shades the palette's text reads on. `selected` rows
  // of a colour keep it, a shade deeper.
  RowLook ShownLook(int row, int column, bool selected) const;
  // A row as tall as the font's text (or the small image), so that the lists show the
  // rows their height in dialog units was made for.
  int RowHeight() const;

 signals:
  // The Enter key in the list (the list's NM_RETURN).
  void returnPressed();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Delegate;

  NetListHeader* header_;
  std::vector<QIcon> images_;
  int mode_column_ = 0;
  bool key_from_text_ = false;
  int key_column_ = 0;
  QString peer_text_;
  QString connected_key_;
  QString group_key_;
  QColor window_;
  QColor window_text_;
  bool has_focus_ = false;
  bool moving_ = false;
};

}  // namespace tovix::ui
