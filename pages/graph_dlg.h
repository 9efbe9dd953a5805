// `CGraphDlg` (dialog 135), "Status of RSSI and Data Rate": signal strength and data rate
// of the received frames (left) and of the acknowledgements and transmissions (right) over
// a sliding window. It draws on no schedule of its own: the Optional Functions page hands it
// one sample per refresh tick.
#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "adapter/link_status.h"

class QPainter;

namespace tovix::frame {
class WindowTimers;
}

namespace tovix::pages {

class PageHost;

// One graph: the two series drawn through an off-screen picture of the control's size.
class CGraphCanvas : public QWidget {
  Q_OBJECT

 public:
  enum class Scale { kOfdm, kCck };

  explicit CGraphCanvas(QWidget* parent);

  void SetColours(QColor rssi, QColor rate);
  QColor rssi_colour() const { return rssi_colour_; }
  QColor rate_colour() const { return rate_colour_; }
  void SetCapacity(int samples);
  int capacity() const { return capacity_; }
  // Adds one sample (the oldest leaves once the window is full) and redraws the picture.
  void AddSample(int rate, int rssi, Scale scale);

  const std::deque<int>& rate_samples() const { return rates_; }
  const std::deque<int>& rssi_samples() const { return rssis_; }
  // The last drawing's points, in control coordinates, as far as the lines reach onto the
  // canvas (one point beyond its right edge).
  const std::vector<QPointF>& rate_line() const { return rate_line_; }
  const std::vector<QPointF>& rssi_line() const { return rssi_line_; }
  // Pixels per sample.
  int Step() const;
  // The off-screen picture that painting copies to the screen.
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ComputeLines();
  // Paints the columns [from, to) of the picture from scratch: the ground, the grid, both
  // lines, the frame. The spans are apart and in order.
  void PaintColumns(const std::vector<std::pair<int, int>>& spans);
  void DrawLines(QPainter& painter, int from, int to);
  void Redraw();
  void DrawNewest(bool shifted);

  QColor rate_colour_{0, 255, 0};
  QColor rssi_colour_{255, 0, 0};
  int capacity_ = 30;
  Scale scale_ = Scale::kOfdm;
  std::deque<int> rates_;
  std::deque<int> rssis_;
  std::vector<QPointF> rate_line_;
  std::vector<QPointF> rssi_line_;
  QImage picture_;
};

// A legend's colour: a solid line 2 pixels wide across the middle.
class CLegendSwatch : public QWidget {
  Q_OBJECT

 public:
  explicit CLegendSwatch(QWidget* parent, QColor colour = QColor(255, 0, 0));
  void SetColour(QColor colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

class CGraphDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kIdSsid = 1054;
  static constexpr int kIdChannel = 1050;
  static constexpr int kIdBssid = 1080;
  static constexpr int kIdLeftGraph = 1082;
  static constexpr int kIdRightGraph = 1081;
  static constexpr std::uint32_t kTimerRadioCheck = 1032;

  // The opening: texts of the displayed link, the window of samples from the settings, the
  // labels, one first sample, and the radio watch armed.
  CGraphDlg(PageHost& host, QWidget* parent);
  ~CGraphDlg() override;

  // One sample of `status` for each graph.
  void UpdateGraph(const adapter::LinkStatus& status);

  CGraphCanvas* left() const { return left_; }
  CGraphCanvas* right() const { return right_; }
  QWidget* Item(int id) const;
  QString Text(int id) const;
  // "%f" of `minutes` without trailing zeros and point.
  static QString MinutesText(double minutes);

 protected:
  void customEvent(QEvent* event) override;
  void done(int result) override;

 private:
  void PlaceLabels(CGraphCanvas* canvas, const int* rssi_ids, const int* ofdm_ids,
                   const int* cck_ids, const int* time_ids);
  void ShowTexts(const adapter::LinkStatus& status);

  PageHost& host_;
  CGraphCanvas* left_ = nullptr;
  CGraphCanvas* right_ = nullptr;
  std::unique_ptr<frame::WindowTimers> timers_;
  CGraphCanvas::Scale scale_ = CGraphCanvas::Scale::kOfdm;
};

}  // namespace tovix::pages
