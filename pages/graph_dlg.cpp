#include "pages/graph_dlg.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "adapter/channels.h"
#include "winframe/dialog_builder.h"
#include "appcore/platform_facts.h"
#include "winframe/window_messages.h"
#include "winframe/window_timers.h"
#include "pages/prop_page.h"
#include "resources/dialog_templates.h"
#include "resources/string_table.h"

namespace tovix::pages {

namespace {

using namespace adapter::valid;

constexpr int kStrAxisFace = 58080;
constexpr platform::Millis kRadioCheckPeriod{2000};

// The series' hues, deep enough to read on the white plot; the grid light grey.
const QColor kRed(220, 0, 0);
const QColor kGreen(0, 150, 0);
const QColor kBlue(0, 60, 235);
const QColor kMagenta(200, 0, 200);
const QColor kGrid(192, 192, 192);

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

constexpr int kLeftRssiValue = 1126, kLeftRateValue = 1123;
constexpr int kRightRssiValue = 1124, kRightRateValue = 1122;

// An SSID is bytes the air brought: only printable ASCII is shown.
QString PrintableSsid(const std::string& ssid) {
  QString text;
  for (const char c : ssid) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte >= 0x20 && byte <= 0x7E ? QChar(byte) : QChar(u'.');
  }
  return text;
}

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

void CGraphCanvas::ComputeLines() {
  const int h = height();
  const int s = Step();
  const int u = scale_ == Scale::kOfdm ? h / 50 : h / 12;
  rate_line_.clear();
  for (std::size_t k = 0; k < rates_.size(); ++k) {
    const int r = rates_[k];
    const double x = static_cast<double>(k) * s;
    double y = h - 2;
    if (r != 0) y = scale_ == Scale::kOfdm ? u * (56 - std::max(r, 6)) : u * (12 - r);
    rate_line_.emplace_back(x, y);
    rate_line_.emplace_back(x + s, y);
  }
  rssi_line_.clear();
  for (std::size_t k = 0; k < rssis_.size(); ++k) {
    const int v = rssis_[k];
    const double y = std::ceil((80 - v) * h * 0.0125 - (v == 0 ? 1 : 0));
    rssi_line_.emplace_back(static_cast<double>(k) * s, y);
  }
}

namespace {

// A transparent picture of `size` device pixels at `ratio`.
QImage Layer(QSize size, qreal ratio) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

void CGraphCanvas::DrawSegments(QPainter& painter, std::size_t rate_from, std::size_t rssi_from) {
  const int w = width();
  const auto draw = [&](const std::vector<QPointF>& points, std::size_t from, const QColor& colour) {
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (points.size() == 1) {
      painter.drawPoint(points.front());
      return;
    }
    // Segment by segment: Qt strokes a smoothed polyline as one outline, many times slower.
    // A window wider than the canvas runs past its right edge; those segments are not drawn.
    for (std::size_t i = std::max<std::size_t>(from, 1); i < points.size() && points[i - 1].x() <= w; ++i)
      painter.drawLine(points[i - 1], points[i]);
  };
  // The rate staircase has only level and upright steps: smoothing would cost much and show
  // nothing. The RSSI line slopes and is smoothed.
  painter.setRenderHint(QPainter::Antialiasing, false);
  draw(rate_line_, rate_from, rate_colour_);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(rssi_line_, rssi_from, rssi_colour_);
}

// The whole picture again: the grid, then both lines in full.
void CGraphCanvas::Redraw() {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  ComputeLines();
  const int s = Step();
  // The pictures have the screen's pixel density, so that lines stay smooth when scaled.
  const qreal ratio = devicePixelRatioF();
  const QSize device(qRound(w * ratio), qRound(h * ratio));
  grid_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
  grid_.setDevicePixelRatio(ratio);
  grid_.fill(Qt::white);
  {
    QPainter painter(&grid_);
    painter.setPen(QPen(kGrid, 1));
    for (const int level : {70, 60, 50, 40, 30, 20, 10}) {
      const double y = std::ceil(level * h * 0.0125) - 0.5;
      painter.drawLine(QPointF(0, y), QPointF(s * capacity_, y));
    }
    for (int j = 0; j < 4; ++j) {
      const double x = j * s * (capacity_ / 4) + 0.5;
      painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
  }
  lines_ = Layer(device, ratio);
  {
    QPainter painter(&lines_);
    DrawSegments(painter, 1, 1);
  }
  Compose();
}

// One sample more: the lines drawn so far move left by one step when the oldest sample
// left, and only the newest segments are drawn, so a tick costs the same for any window.
void CGraphCanvas::DrawNewest(bool shifted) {
  if (lines_.isNull() || lines_.size() != grid_.size() || width() <= 0 || height() <= 0) {
    Redraw();
    return;
  }
  ComputeLines();
  if (shifted) {
    QImage moved = Layer(lines_.size(), lines_.devicePixelRatio());
    QPainter painter(&moved);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(-Step(), 0), lines_);
    lines_ = std::move(moved);
  }
  {
    QPainter painter(&lines_);
    // The newest sample's rate step (its upright and its level) and its RSSI segment.
    DrawSegments(painter, rate_line_.size() >= 2 ? rate_line_.size() - 2 : 0,
                 rssi_line_.size() >= 1 ? rssi_line_.size() - 1 : 0);
  }
  Compose();
}

void CGraphCanvas::Compose() {
  const int w = width(), h = height();
  if (pixmap_.size() != grid_.size()) pixmap_ = QPixmap(grid_.size());
  pixmap_.setDevicePixelRatio(grid_.devicePixelRatio());
  QPainter painter(&pixmap_);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, grid_);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(0, 0, lines_);
  painter.setPen(QPen(QColor(128, 128, 128), 1));
  painter.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
  update();
}

void CGraphCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (pixmap_.isNull())
    painter.fillRect(rect(), Qt::white);
  else
    painter.drawPixmap(0, 0, pixmap_);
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
  setFont(app::DialogFont());
  setStyleSheet(app::DialogStyleSheet());
  setFixedSize(app::MapDialogSize(t.size));
  app::BuildDialogControls(this, t, [this](const resources::ControlTemplate& c, QWidget* owner) {
    QWidget* made = nullptr;
    if (c.id == kIdLeftGraph || c.id == kIdRightGraph) {
      auto* canvas = new CGraphCanvas(owner);
      (c.id == kIdLeftGraph ? left_ : right_) = canvas;
      made = canvas;
    } else if (c.id == 1153 || c.id == 1152 || c.id == 1151 || c.id == 1150) {
      const QColor colour = c.id == 1153 ? kRed : c.id == 1152 ? kGreen : c.id == 1151 ? kBlue : kMagenta;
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

  QFont axis = app::DialogFont();
  axis.setFamilies(QStringList{resources::LoadString(kStrAxisFace)} + axis.families());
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

  timers_ = std::make_unique<app::WindowTimers>(this, host_.Clock());
  UpdateGraph(host_.CurrentLink());
  timers_->Set(kTimerRadioCheck, kRadioCheckPeriod);
}

CGraphDlg::~CGraphDlg() = default;

QWidget* CGraphDlg::Item(int id) const {
  return app::DialogItem(this, id);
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
  set(kIdSsid, PrintableSsid(s.ssidText));
  set(kIdBssid, QString::fromStdString(s.bssidText));
  set(kIdChannel, QString::fromStdString(adapter::FormatChannel(s.currentChannel)));
}

void CGraphDlg::UpdateGraph(const adapter::LinkStatus& s) {
  ShowTexts(s);
  scale_ = Text(kIdChannel).startsWith(u'B') ? CGraphCanvas::Scale::kCck
                                             : CGraphCanvas::Scale::kOfdm;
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
  update();
}

void CGraphDlg::customEvent(QEvent* event) {
  if (event->type() != app::WindowMessage::EventType()) {
    QDialog::customEvent(event);
    return;
  }
  if (!timers_ || timers_->Expired(event) != kTimerRadioCheck) return;
  // The adapter went or its radio was switched off: nothing left to draw.
  if (host_.SendToSheet(app::UM_IS_RADIO_ON) == 0) {
    host_.SendToSheet(app::UM_CLOSE_VERSION);
    accept();
  }
}

void CGraphDlg::done(int result) {
  if (timers_) timers_->Kill(kTimerRadioCheck);
  QDialog::done(result);
}

}  // namespace tovix::pages
