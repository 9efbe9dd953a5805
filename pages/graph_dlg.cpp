#include "pages/graph_dlg.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "adapter/channels.h"
#include "appcore/platform_facts.h"
#include "pages/prop_page.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/window_messages.h"
#include "winframe/window_timers.h"

namespace tovix::pages {

namespace {

using namespace adapter::valid;

constexpr platform::Millis kRadioCheckPeriod{2000};

// The series' hues, deep enough to read on the white plot; the grid light grey.
const QColor kRed(220, 0, 0);
const QColor kGreen(0, 150, 0);
const QColor kBlue(0, 60, 235);
const QColor kMagenta(200, 0, 200);
const QColor kGrid(192, 192, 192);
const QColor kFrame(128, 128, 128);

constexpr int kRssiValues[] = {10, 20, 30, 40, 50, 60, 70};
constexpr int kOfdmRates[] = {54, 48, 36, 24, 18, 12, 6};
constexpr int kCckRates[] = {1, 2, 5, 11};

constexpr int kLeftRssi[] = {1107, 1108, 1109, 1110, 1111, 1112, 1113};
constexpr int kRightRssi[] = {1106, 1105, 1114, 1115, 1116, 1117, 1118};
constexpr int kLeftOfdm[] = {1091, 1092, 1093, 1094, 1095, 1096, 1098};
constexpr int kRightOfdm[] = {1090, 1089, 1088, 1087, 1086, 1085, 1083};
constexpr int kLeftCck[] = {1141, 1142, 1143, 1144};
constexpr int kRightCck[] = {1146, 1147, 1148, 1149};
constexpr int kLeftTime[] = {1101, 1102, 1104};
constexpr int kRightTime[] = {1099, 1100, 1103};

// How far a line's pixels reach beyond its end points: the square cap (half the pen) and
// the smoothing.
constexpr int kLineReach = 3;

constexpr int kLeftRssiValue = 1126, kLeftRateValue = 1123;
constexpr int kRightRssiValue = 1124, kRightRateValue = 1122;

}  // namespace

// ------------------------------------------------------------------ canvas

CGraphCanvas::CGraphCanvas(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGraphCanvas::SetColours(QColor rssi, QColor rate) {
  rssi_colour_ = rssi;
  rate_colour_ = rate;
}

void CGraphCanvas::SetCapacity(int samples) {
  capacity_ = std::max(1, samples);
  while (static_cast<int>(rates_.size()) > capacity_) rates_.pop_front();
  while (static_cast<int>(rssis_.size()) > capacity_) rssis_.pop_front();
  picture_ = QImage();  // the grid's spacing follows the window
}

int CGraphCanvas::Step() const {
  return static_cast<int>(std::ceil((width() * 100 / capacity_) * 0.01));
}

void CGraphCanvas::AddSample(int rate, int rssi, Scale scale) {
  const bool rescaled = scale != scale_;
  scale_ = scale;
  rate = std::clamp(rate, 0, scale == Scale::kOfdm ? 54 : 11);
  rssi = std::clamp(rssi, 0, 80);
  const bool shifted = static_cast<int>(rates_.size()) >= capacity_;
  if (static_cast<int>(rates_.size()) >= capacity_) rates_.pop_front();
  if (static_cast<int>(rssis_.size()) >= capacity_) rssis_.pop_front();
  rates_.push_back(rate);
  rssis_.push_back(rssi);
  if (rescaled)
    Redraw();
  else
    DrawNewest(shifted);
}

void CGraphCanvas::resizeEvent(QResizeEvent*) {
  Redraw();
}

// The points of both lines, as far as they reach onto the canvas: where the window is wider
// than the canvas the rest would only be clipped.
void CGraphCanvas::ComputeLines() {
  const int h = height();
  const int s = Step();
  const int u = scale_ == Scale::kOfdm ? h / 50 : h / 12;
  const std::size_t shown =
      std::min(rates_.size(), static_cast<std::size_t>((width() + kLineReach) / s + 2));
  rate_line_.clear();
  rate_line_.reserve(2 * shown);
  auto rate = rates_.begin();
  for (std::size_t k = 0; k < shown; ++k, ++rate) {
    const int r = *rate;
    const double x = static_cast<double>(k) * s;
    double y = h - 2;
    if (r != 0) y = scale_ == Scale::kOfdm ? u * (56 - std::max(r, 6)) : u * (12 - r);
    rate_line_.emplace_back(x, y);
    rate_line_.emplace_back(x + s, y);
  }
  rssi_line_.clear();
  rssi_line_.reserve(shown);
  auto rssi = rssis_.begin();
  for (std::size_t k = 0; k < shown; ++k, ++rssi) {
    const int v = *rssi;
    const double y = std::ceil((80 - v) * h * 0.0125 - (v == 0 ? 1 : 0));
    rssi_line_.emplace_back(static_cast<double>(k) * s, y);
  }
}

namespace {

// The pixels of `image` moved `dx` device pixels to the left; the last `dx` columns keep
// what they held.
void ScrollLeft(QImage& image, int dx) {
  const int keep = image.width() - dx;
  if (keep <= 0) return;
  uchar* bits = image.bits();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(bits + y * image.bytesPerLine());
    std::copy(row + dx, row + dx + keep, row);
  }
}

// `area` (in the picture's own pixels) of an opaque picture filled with `colour`, on whole
// device pixels.
void Fill(QImage& image, const QRect& area, const QColor& colour) {
  const qreal r = image.devicePixelRatio();
  const QRect device =
      QRect(QPoint(qRound(area.left() * r), qRound(area.top() * r)),
            QPoint(qRound((area.right() + 1) * r) - 1, qRound((area.bottom() + 1) * r) - 1)) &
      image.rect();
  const QRgb value = colour.rgb();
  uchar* bits = image.bits();
  for (int y = device.top(); y <= device.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(bits + y * image.bytesPerLine());
    std::fill(row + device.left(), row + device.right() + 1, value);
  }
}

}  // namespace

void CGraphCanvas::PaintColumns(const std::vector<std::pair<int, int>>& spans) {
  const int w = width(), h = height(), s = Step();
  // The grid and the frame are lines one pixel wide along the axes.
  std::vector<QRect> grid;
  for (const int level : {70, 60, 50, 40, 30, 20, 10})
    grid.emplace_back(0, static_cast<int>(std::ceil(level * h * 0.0125)) - 1, s * capacity_ + 1, 1);
  for (int j = 0; j < 4; ++j) grid.emplace_back(j * s * (capacity_ / 4), 0, 1, h);
  const QRect frame[] = {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h),
                         QRect(w - 1, 0, 1, h)};
  for (const auto& [from, to] : spans) {
    const QRect area(from, 0, to - from, h);
    Fill(picture_, area, Qt::white);
    for (const QRect& line : grid) Fill(picture_, line & area, kGrid);
  }
  {
    QPainter painter(&picture_);
    for (const auto& [from, to] : spans) {
      painter.setClipRect(QRect(from, 0, to - from, h));
      DrawLines(painter, from, to);
    }
  }
  for (const auto& [from, to] : spans)
    for (const QRect& edge : frame) Fill(picture_, edge & QRect(from, 0, to - from, h), kFrame);
}

// Both lines, as far as they reach into the columns [from, to). Where the window is wider
// than the canvas they run past its right edge and are clipped there.
void CGraphCanvas::DrawLines(QPainter& painter, int from, int to) {
  std::vector<QLineF> segments;
  const auto draw = [&](const std::vector<QPointF>& points, const QColor& colour) {
    // Square caps close the joints and keep the painter on its fast path for wide lines
    // (with round caps it strokes every segment as an outline, many times slower).
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap));
    if (points.size() == 1) {
      painter.drawPoint(points.front());
      return;
    }
    // The segments (points[i - 1], points[i]) that reach into the columns; x never decreases.
    const auto at = [&](double x) {
      return static_cast<std::size_t>(
          std::partition_point(points.begin(), points.end(),
                               [x](const QPointF& p) { return p.x() < x; }) -
          points.begin());
    };
    const std::size_t first = std::max<std::size_t>(1, at(from - kLineReach));
    const std::size_t last = std::min(points.size() - 1, at(to + kLineReach));
    segments.clear();
    for (std::size_t i = first; i <= last; ++i) segments.emplace_back(points[i - 1], points[i]);
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
  };
  // The rate staircase has only level and upright steps: smoothing would cost much and show
  // nothing. The RSSI line slopes and is smoothed.
  painter.setRenderHint(QPainter::Antialiasing, false);
  draw(rate_line_, rate_colour_);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(rssi_line_, rssi_colour_);
}

// The whole picture for the samples held.
void CGraphCanvas::Redraw() {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  ComputeLines();
  // The picture has the screen's pixel density, so that lines stay smooth when scaled.
  const qreal ratio = devicePixelRatioF();
  const QSize device(qRound(w * ratio), qRound(h * ratio));
  if (picture_.size() != device || picture_.devicePixelRatio() != ratio) {
    picture_ = QImage(device, QImage::Format_RGB32);
    picture_.setDevicePixelRatio(ratio);
  }
  PaintColumns({{0, w}});
  update();
}

// One sample more, at the cost of a few segments whatever the window. The lines move by
// whole pixels, so the picture moved with them is what a full redraw paints (but for the
// smoothing's rounding where a column painted again cuts a sloped segment), except in the
// columns painted again here: the left edge, where the oldest sample left; the grid's
// uprights, which stay where they are; and the right end, where a segment came in (the
// newest, or where the window is wider than the canvas, the one that reaches its edge).
void CGraphCanvas::DrawNewest(bool shifted) {
  const int w = width(), h = height(), s = Step();
  const qreal ratio = devicePixelRatioF();
  if (picture_.isNull() || picture_.devicePixelRatio() != ratio ||
      picture_.size() != QSize(qRound(w * ratio), qRound(h * ratio)) ||
      ratio != std::floor(ratio)) {
    Redraw();  // the first picture, or one that would not move by whole pixels
    return;
  }
  ComputeLines();
  std::vector<std::pair<int, int>> spans;
  if (shifted) {
    ScrollLeft(picture_, s * static_cast<int>(ratio));
    spans.emplace_back(0, kLineReach);
    for (int j = 1; j < 4; ++j) {
      const int x = j * s * (capacity_ / 4);  // an upright, and its copy moved left
      spans.emplace_back(x - s, x + 1);
    }
  }
  const int newest = static_cast<int>(rates_.size()) - 1;
  spans.emplace_back(std::max(0, std::min(w, newest * s) - s - kLineReach), w);
  // In order and apart, so that no column is painted twice.
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int, int>> merged;
  for (auto [from, to] : spans) {
    from = std::max(from, 0);
    if (!merged.empty() && from <= merged.back().second)
      merged.back().second = std::max(merged.back().second, to);
    else if (from < to)
      merged.emplace_back(from, to);
  }
  PaintColumns(merged);
  update();
}

void CGraphCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (picture_.isNull())
    painter.fillRect(rect(), Qt::white);
  else
    painter.drawImage(0, 0, picture_);
}

// ------------------------------------------------------------------ legend swatch

CLegendSwatch::CLegendSwatch(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {}

void CLegendSwatch::SetColour(QColor colour) {
  colour_ = colour;
  update();
}

void CLegendSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(colour_, 2));
  const double y = height() / 2.0;
  painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

// ------------------------------------------------------------------ dialog

CGraphDlg::CGraphDlg(PageHost& host, QWidget* parent) : QDialog(parent), host_(host) {
  const resources::DialogTemplate& t = resources::Dialog(resources::kDialogGraph);
  setObjectName(QStringLiteral("dialog%1").arg(t.id));
  setWindowTitle(resources::DialogText(t.id));
  setFont(frame::DialogFont());
  setStyleSheet(frame::DialogStyleSheet());
  setFixedSize(frame::MapDialogSize(t.size));
  frame::BuildDialogControls(this, t, [this](const resources::ControlTemplate& c, QWidget* owner) {
    QWidget* made = nullptr;
    if (c.id == kIdLeftGraph || c.id == kIdRightGraph) {
      auto* canvas = new CGraphCanvas(owner);
      (c.id == kIdLeftGraph ? left_ : right_) = canvas;
      made = canvas;
    } else if (c.id == 1153 || c.id == 1152 || c.id == 1151 || c.id == 1150) {
      const QColor colour = c.id == 1153   ? kRed
                            : c.id == 1152 ? kGreen
                            : c.id == 1151 ? kBlue
                                           : kMagenta;
      made = new CLegendSwatch(owner, colour);
    }
    return made;
  });
  if (auto* ok = qobject_cast<QPushButton*>(Item(1)))
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // Opening.
  const app::SettingsSnapshot settings = host_.Settings();
  const int refresh = std::max(1, settings.GrpRefreshInterval);
  const int capacity = std::max(1, settings.GrpDisplaySpan * 60 / refresh);
  left_->SetColours(kRed, kGreen);
  right_->SetColours(kBlue, kMagenta);
  for (CGraphCanvas* canvas : {left_, right_}) {
    canvas->SetCapacity(capacity);
    canvas->resize(app::ScaleTextLength(240), canvas->height());
    canvas->setAccessibleName(canvas == left_ ? resources::DialogText(t.id, "S4")
                                              : resources::DialogText(t.id, "S6"));
  }

  QFont axis = frame::DialogFont();
  axis.setFamilies(QStringList{resources::LoadString(resources::kStrAxisFace)} + axis.families());
  axis.setPixelSize(std::max(1, axis.pixelSize() * 9 / 8));
  for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const int id = label->objectName().toInt();
    if ((id >= 1083 && id <= 1118) || (id >= 1122 && id <= 1126) || (id >= 1141 && id <= 1149))
      label->setFont(axis);
  }
  PlaceLabels(left_, kLeftRssi, kLeftOfdm, kLeftCck, kLeftTime);
  PlaceLabels(right_, kRightRssi, kRightOfdm, kRightCck, kRightTime);
  const double span = settings.GrpDisplaySpan;
  for (const int* ids : {kLeftTime, kRightTime})
    for (int j = 0; j < 3; ++j)
      if (auto* label = qobject_cast<QLabel*>(Item(ids[j])))
        label->setText(MinutesText(span * (j + 1) / 4.0));

  timers_ = std::make_unique<frame::WindowTimers>(this, host_.Clock());
  UpdateGraph(host_.CurrentLink());
  timers_->Set(kTimerRadioCheck, kRadioCheckPeriod);
}

CGraphDlg::~CGraphDlg() = default;

QWidget* CGraphDlg::Item(int id) const {
  return frame::DialogItem(this, id);
}

QString CGraphDlg::Text(int id) const {
  const auto* label = qobject_cast<const QLabel*>(Item(id));
  return label != nullptr ? label->text() : QString();
}

QString CGraphDlg::MinutesText(double minutes) {
  QString text = QString::asprintf("%f", minutes);
  if (text.contains(u'.')) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
  }
  return text;
}

void CGraphDlg::PlaceLabels(CGraphCanvas* canvas, const int* rssi_ids, const int* ofdm_ids,
                            const int* cck_ids, const int* time_ids) {
  const QRect g = canvas->geometry();
  const int h = g.height(), w = g.width();
  const int gap = app::ScaleLength(3);
  const int label_w = app::ScaleLength(24);
  const auto place = [&](int id, int x, double centre_y, Qt::Alignment align, const QString& text) {
    auto* label = qobject_cast<QLabel*>(Item(id));
    if (label == nullptr) return;
    const int lh = label->fontMetrics().height();
    label->setText(text);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setGeometry(x, g.top() + qRound(centre_y) - lh / 2, label_w, lh);
  };
  for (int i = 0; i < 7; ++i) {
    const int level = kRssiValues[i];
    place(rssi_ids[i], g.left() - gap - label_w, (h / 8.0) * (8 - level / 10), Qt::AlignRight,
          QString::number(level));
  }
  for (int i = 0; i < 7; ++i)
    place(ofdm_ids[i], g.right() + 1 + gap, (h / 50.0) * (56 - kOfdmRates[i]), Qt::AlignLeft,
          QString::number(kOfdmRates[i]));
  for (int i = 0; i < 4; ++i)
    place(cck_ids[i], g.right() + 1 + gap, (h / 12.0) * (12 - kCckRates[i]), Qt::AlignLeft,
          QString::number(kCckRates[i]));
  for (int j = 0; j < 3; ++j) {
    auto* label = qobject_cast<QLabel*>(Item(time_ids[j]));
    if (label == nullptr) continue;
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(g.left() + w * (j + 1) / 4 - label_w, g.bottom() + 1 + gap / 2, 2 * label_w,
                       label->fontMetrics().height());
  }
}

void CGraphDlg::ShowTexts(const adapter::LinkStatus& s) {
  const auto set = [this](int id, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(Item(id))) label->setText(text);
  };
  set(kIdSsid, frame::SsidText(s.ssidText));
  set(kIdBssid, QString::fromStdString(s.bssidText));
  set(kIdChannel, QString::fromStdString(adapter::FormatChannel(s.currentChannel)));
}

void CGraphDlg::UpdateGraph(const adapter::LinkStatus& s) {
  ShowTexts(s);
  scale_ =
      Text(kIdChannel).startsWith(u'B') ? CGraphCanvas::Scale::kCck : CGraphCanvas::Scale::kOfdm;
  const bool cck = scale_ == CGraphCanvas::Scale::kCck;
  for (const int* ids : {kLeftOfdm, kRightOfdm})
    for (int i = 0; i < 7; ++i)
      if (QWidget* w = Item(ids[i])) w->setVisible(!cck);
  for (const int* ids : {kLeftCck, kRightCck})
    for (int i = 0; i < 4; ++i)
      if (QWidget* w = Item(ids[i])) w->setVisible(cck);

  const bool connected = (s.validityA & kMediaConnect) != 0 && s.mediaConnectStatus == 0;
  struct Sample {
    CGraphCanvas* canvas;
    int rssi;
    int rate;
    int rssi_id;
    int rate_id;
  };
  const Sample samples[] = {
      {right_, s.xmitAckRssi, s.xmitDataRate, kRightRssiValue, kRightRateValue},
      {left_, s.rcvRssi, s.rcvDataRate, kLeftRssiValue, kLeftRateValue},
  };
  for (Sample sample : samples) {
    sample.rssi = std::max(0, sample.rssi);
    if (!connected) sample.rssi = sample.rate = 0;
    sample.canvas->AddSample(sample.rate, sample.rssi, scale_);
    if (auto* label = qobject_cast<QLabel*>(Item(sample.rssi_id)))
      label->setText(QStringLiteral("<%1>").arg(sample.rssi));
    if (auto* label = qobject_cast<QLabel*>(Item(sample.rate_id)))
      label->setText(connected ? QStringLiteral("<%1Mbps>").arg(sample.rate)
                               : QStringLiteral("<--Mbps>"));
  }
  // The canvases and labels ask for their own repaint; nothing else of the dialog changed.
}

void CGraphDlg::customEvent(QEvent* event) {
  if (event->type() != frame::WindowMessage::EventType()) {
    QDialog::customEvent(event);
    return;
  }
  if (!timers_ || timers_->Expired(event) != kTimerRadioCheck) return;
  // The adapter went or its radio was switched off: nothing left to draw.
  if (host_.SendToSheet(frame::UM_IS_RADIO_ON) == 0) {
    host_.SendToSheet(frame::UM_CLOSE_VERSION);
    accept();
  }
}

void CGraphDlg::done(int result) {
  if (timers_) timers_->Kill(kTimerRadioCheck);
  QDialog::done(result);
}

}  // namespace tovix::pages
