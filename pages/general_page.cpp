#include "pages/general_page.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "adapter/channels.h"
#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "appcore/rights.h"
#include "pages/number_label.h"
#include "platform/utf8_text.h"
#include "resources/artwork.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/window_messages.h"

namespace tovix::pages {

namespace {

using namespace adapter::valid;

constexpr int kIdRadioOn = 1029;
constexpr int kIdRadioOff = 1030;
constexpr int kIdIcon = 1064;
constexpr int kIdDomain = 1187;
constexpr int kIdWidthReference = 1169;
constexpr std::uint32_t kTimerSwitchCheck = 1033;
constexpr platform::Millis kSwitchCheckDelay{2000};

// The connection status box, with its icon: shown whenever the radio is on.
constexpr int kStatusControls[] = {1031, 1032, 1033, 1034, 1035, 1036,
                                   1048, 1049, 1050, 1051, 1064};
// The connected network box: shown only while connected with a signal.
constexpr int kNetworkControls[] = {1040, 1041, 1042, 1043, 1044, 1045, 1046,
                                    1047, 1052, 1053, 1054, 1055, 1056, 1057};

QString Blank() {
  return resources::LoadString(resources::kStrBlank);
}

// An SSID is bytes the air brought: only printable ASCII is shown (on a UTF-8 machine,
// printable characters, the rest escaped).
QString PrintableSsid(const std::string& ssid) {
  if (app::Facts().code_page == platform::kCodePageUtf8) return frame::SsidText(ssid);
  QString text;
  text.reserve(static_cast<qsizetype>(ssid.size()));
  for (const char c : ssid) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte >= 0x20 && byte <= 0x7E ? QChar(byte) : QChar(u'.');
  }
  return text;
}

// A value that may be longer than its column (a 32-character SSID, a long profile name):
// drawn elided, the whole text in its tip.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), Shown(), foregroundRole());
  }
  bool event(QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return QLabel::event(event);
    if (Shown() != text())
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }

 private:
  QString Shown() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
  }
};

// Puts a label of class T in the place of the template's label `id`: same name, geometry,
// font, alignment and state.
template <class T, class... Args>
T* ReplaceLabel(QWidget* page, int id, Args&&... args) {
  auto* old = qobject_cast<QLabel*>(frame::DialogItem(page, id));
  auto* label = new T(page, std::forward<Args>(args)...);
  if (old == nullptr) return label;
  label->setObjectName(old->objectName());
  label->setFont(old->font());
  label->setGeometry(old->geometry());
  label->setAlignment(old->alignment());
  label->setHidden(old->isHidden());
  label->setEnabled(old->isEnabled());
  label->stackUnder(old);
  delete old;
  return label;
}

}  // namespace

CGeneralPage::CGeneralPage(PageHost& host) : DUDedovuvPropPage(resources::kDialogGeneral, host) {}

CGeneralPage::~CGeneralPage() = default;

QWidget* CGeneralPage::Item(int id) const {
  return frame::DialogItem(this, id);
}

template <class F>
void CGeneralPage::Guarded(F&& handler) {
  try {
    handler();
  } catch (...) {
    ReportFatalError(app::FatalCodeOf(std::current_exception()));
  }
}

// ------------------------------------------------------------------ initialisation

void CGeneralPage::OnInitDialog() {
  Guarded([this] { InitDialog(); });
}

void CGeneralPage::InitDialog() {
  DUDedovuvPropPage::OnInitDialog();
  timers_ = std::make_unique<frame::WindowTimers>(this, host().Clock());
  const auto remove_icon = [this] { host().RemoveNotificationIcon(); };
  xmit_packets_ = ReplaceLabel<CNumberLabel>(this, 1056, remove_icon);
  rcv_packets_ = ReplaceLabel<CNumberLabel>(this, 1057, remove_icon);
  ReplaceLabel<ElidedLabel>(this, 1052);
  ReplaceLabel<ElidedLabel>(this, 1054);
  ArrangeControls();
  // On being checked, not on a click: assistive technology's Toggle action checks a radio
  // button without clicking it. WriteTexts checks them with their signals blocked.
  if (auto* on = qobject_cast<QRadioButton*>(Item(kIdRadioOn)))
    connect(on, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) Guarded([this] { OnRadioOn(); });
    });
  if (auto* off = qobject_cast<QRadioButton*>(Item(kIdRadioOff)))
    connect(off, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) Guarded([this] { OnRadioOff(); });
    });
  ApplyVisibility();
  WriteTexts();
}

void CGeneralPage::ArrangeControls() {
  // Dialog units. One column of labels and one of values through all three boxes; the
  // <Tx> and <Rx> pairs of both boxes in shared columns, their numbers right-aligned; the
  // icon at the right edge beside the channel and RSSI rows; values as wide as the box. The
  // pair labels as wide as the widest of them, the Japanese "<送信>".
  constexpr int kLabel = 16, kLabelWidth = 84, kValue = 102, kRight = 252;
  constexpr int kPair = 25, kTx = kValue + kPair, kTxWidth = 50, kRx = 180, kRxValue = kRx + kPair;
  constexpr int kValueWidth = kRight - kValue, kRxWidth = kRight - kRxValue;
  struct Place {
    int id;
    QRect rect;
    Qt::Alignment align = Qt::AlignLeft;
  };
  const Place places[] = {
      {kIdRadioOn, {kValue, 14, 50, 10}},
      {kIdRadioOff, {kRx, 14, 50, 10}},
      // Connection Status
      {1032, {kLabel, 48, kLabelWidth, 9}},
      {1033, {kValue, 48, kPair, 9}},
      {1048, {kTx, 48, kTxWidth, 9}, Qt::AlignRight},
      {1034, {kRx, 48, kPair, 9}},
      {1049, {kRxValue, 48, kRxWidth, 9}, Qt::AlignRight},
      {1035, {kLabel, 62, kLabelWidth, 9}},
      {1050, {kValue, 62, 118, 9}},
      {1036, {kLabel, 76, kLabelWidth, 9}},
      {1051, {kValue, 76, 40, 9}},
      {kIdIcon, {kRight - 22, 62, 22, 22}, Qt::AlignCenter},
      // Connected Network
      {1041, {kLabel, 111, kLabelWidth, 9}},
      {1052, {kValue, 111, kValueWidth, 9}},
      {1042, {kLabel, 122, kLabelWidth, 9}},
      {1053, {kValue, 122, kValueWidth, 9}},
      {1043, {kLabel, 133, kLabelWidth, 9}},
      {1054, {kValue, 133, kValueWidth, 9}},
      {1044, {kLabel, 144, kLabelWidth, 9}},
      {1055, {kValue, 144, kValueWidth, 9}},
      {1045, {kLabel, 155, kLabelWidth, 9}},
      {1046, {kValue, 155, kPair, 9}},
      {1056, {kTx, 155, kTxWidth, 9}, Qt::AlignRight},
      {1047, {kRx, 155, kPair, 9}},
      {1057, {kRxValue, 155, kRxWidth, 9}, Qt::AlignRight},
  };
  for (const Place& place : places) {
    QWidget* w = Item(place.id);
    if (w == nullptr) continue;
    w->setGeometry(frame::MapDialogRect(place.rect));
    if (auto* label = qobject_cast<QLabel*>(w))
      label->setAlignment(place.align == Qt::AlignCenter ? place.align
                                                         : place.align | Qt::AlignVCenter);
  }
}

void CGeneralPage::SizeOnActivate() {
  Guarded([this] {
    host().SizeSheetToPage(*this, kIdWidthReference);
    if (const QWidget* reference = Item(kIdWidthReference)) setFixedWidth(reference->width());
    updating_ = false;
  });
}

// ------------------------------------------------------------------ refresh

void CGeneralPage::UpdateStatus(const adapter::AdapterInfo&, const adapter::LinkStatus& status) {
  ++refreshes_;
  if (!created() || updating_) return;
  updating_ = true;
  struct Done {
    bool& updating;
    ~Done() { updating = false; }
  } done{updating_};
  Guarded([&] { Refresh(status); });
}

void CGeneralPage::Refresh(const adapter::LinkStatus& status) {
  if (host().SendToSheet(frame::UM_IS_USABLE) == 0) {
    ApplyVisibility();
    return;
  }
  ReadRecord(status);
  if (status.hasData == 0 || radio_ == 1) {
    // The RSSI text and the icon keep what they showed.
    const QString blank = Blank();
    for (QString* text :
         {&texts_.channel, &texts_.xmit_rate, &texts_.rcv_rate, &texts_.xmit_packets,
          &texts_.rcv_packets, &texts_.network_mode, &texts_.ssid, &texts_.encryption})
      *text = blank;
  } else {
    ReadSnapshot(status);
  }
  ApplyVisibility();
  WriteTexts();
}

void CGeneralPage::ReadRecord(const adapter::LinkStatus& status) {
  const std::optional<PageHost::ProfileSelection> selection = host().CurrentProfileSelection();
  if (!selection) {
    texts_.profile_name = Blank();
    radio_ = 1;
    return;
  }
  if (auto* domain = qobject_cast<QLabel*>(Item(kIdDomain)))
    domain->setText(
        QString::asprintf("DOMAIN 0x%X", static_cast<unsigned>(status.regulatoryDomain)));
  // A negative index leaves the name as it was. The name stored at the index wins over a
  // selected name that has gone stale; while the wireless service has the adapter no
  // profile of ours is in use.
  if (selection->index >= 0)
    texts_.profile_name =
        host().IsManagerInControl() ? frame::AnsiText(selection->name_at_index) : QString();
  SetRadioValue(host().SendToSheet(frame::UM_IS_RADIO_ON) != 0 ? 0 : 1);
}

void CGeneralPage::SetRadioValue(int value) {
  QWidget* other = Item(value == 0 ? kIdRadioOff : kIdRadioOn);
  radio_ = value;
  if (other != nullptr && other->hasFocus())
    if (QWidget* mine = Item(value == 0 ? kIdRadioOn : kIdRadioOff)) mine->setFocus();
}

void CGeneralPage::ReadSnapshot(const adapter::LinkStatus& s) {
  const QString blank = Blank();
  const auto rate = [&](std::uint32_t bit, std::int32_t mbps) {
    return (s.validityB & bit) != 0 ? QStringLiteral("%1Mbps").arg(mbps) : blank;
  };
  texts_.channel = (s.validityB & kChannel) != 0
                       ? QString::fromStdString(adapter::FormatChannel(s.currentChannel))
                       : blank;
  texts_.xmit_rate = rate(kXmitRate, s.xmitDataRate);
  texts_.rcv_rate = rate(kRcvRate, s.rcvDataRate);

  const bool connected = (s.validityA & kMediaConnect) != 0 && s.mediaConnectStatus == 0;
  connected_with_signal_ = connected && (s.validityD & kRcvRssi) != 0;
  texts_.rssi = connected_with_signal_ ? QString::number(s.rcvRssi) : QStringLiteral("--");
  ShowSignalIcon(connected_with_signal_ ? adapter::RssiLevel(s.rcvRssi) : resources::kSignalNoLink);

  if ((s.validityB & kNetworkType) != 0 && (s.networkType == 0 || s.networkType == 1)) {
    texts_.network_mode = resources::LoadString(resources::kStrTypeAccessPoint + s.networkType);
    // A Peer-to-Peer partner that reports no signal has none worth a number.
    if (s.networkType == 1 && texts_.rssi == QStringLiteral("0")) texts_.rssi = "--";
  } else {
    texts_.network_mode = blank;
  }
  texts_.ssid = (s.validityE & kSsid) != 0 ? PrintableSsid(s.ssidText) : blank;
  texts_.encryption = (s.validityB & kEncryption) == 0 ? blank
                      : s.encryptionAlg != 0 ? resources::LoadString(resources::kStrEnable)
                                             : resources::LoadString(resources::kStrDisable);
  texts_.xmit_packets = (s.validityA & kXmitOk) != 0 ? QString::number(s.xmitOk) : blank;
  texts_.rcv_packets = (s.validityA & kRcvOk) != 0 ? QString::number(s.rcvOk) : blank;
}

void CGeneralPage::ShowSignalIcon(int level) {
  auto* label = qobject_cast<QLabel*>(Item(kIdIcon));
  if (label == nullptr) return;
  const QIcon icon = host().SignalIcon(level, true);
  // The system's standard icon size, as large as the control allows.
  const int side = std::min({app::ScaleLength(32), label->width(), label->height()});
  label->setPixmap(icon.isNull() ? QPixmap()
                                 : icon.pixmap(QSize(side, side), label->devicePixelRatioF()));
}

void CGeneralPage::ApplyVisibility() {
  const bool usable = host().SendToSheet(frame::UM_IS_USABLE) != 0;
  const bool status_shown = usable && radio_ != 1;
  for (const int id : kStatusControls)
    if (QWidget* w = Item(id)) w->setVisible(status_shown);
  for (const int id : kNetworkControls)
    if (QWidget* w = Item(id)) w->setVisible(status_shown && connected_with_signal_);
  // Only an administrator may switch, and not while the wireless service has the adapter
  // or a connection is being made.
  const bool enabled =
      status_shown ? app::IsAdministrator() && host().IsManagerInControl() && !host().NetworkBusy()
                   : usable && app::IsAdministrator() && host().IsManagerInControl();
  for (const int id : {kIdRadioOn, kIdRadioOff})
    if (QWidget* w = Item(id)) w->setEnabled(enabled);
}

void CGeneralPage::WriteTexts() {
  const std::pair<int, const QString*> texts[] = {
      {1050, &texts_.channel},   {1051, &texts_.rssi},         {1049, &texts_.rcv_rate},
      {1048, &texts_.xmit_rate}, {1052, &texts_.profile_name}, {1053, &texts_.network_mode},
      {1054, &texts_.ssid},      {1055, &texts_.encryption},
  };
  for (const auto& [id, text] : texts)
    if (auto* label = qobject_cast<QLabel*>(Item(id))) label->setText(*text);
  if (xmit_packets_ != nullptr) xmit_packets_->setText(texts_.xmit_packets);
  if (rcv_packets_ != nullptr) rcv_packets_->setText(texts_.rcv_packets);

  auto* on = qobject_cast<QRadioButton*>(Item(kIdRadioOn));
  auto* off = qobject_cast<QRadioButton*>(Item(kIdRadioOff));
  if (on == nullptr || off == nullptr) return;
  const QSignalBlocker quiet_on(on), quiet_off(off);
  // Not known yet: neither button is checked.
  on->setAutoExclusive(false);
  off->setAutoExclusive(false);
  on->setChecked(radio_ == 0);
  off->setChecked(radio_ == 1);
  on->setAutoExclusive(true);
  off->setAutoExclusive(true);
}

// ------------------------------------------------------------------ radio buttons

void CGeneralPage::OnRadioOn() {
  if (host().SendToSheet(frame::UM_IS_RADIO_ON) != 0) return;
  host().SwitchRadio(true);
  radio_ = 0;
  // The hardware switch can keep the radio off: look again once the driver has settled.
  timers_->Set(kTimerSwitchCheck, kSwitchCheckDelay, false);
  WriteTexts();
}

void CGeneralPage::OnRadioOff() {
  if (host().SendToSheet(frame::UM_IS_RADIO_ON) == 0) return;
  host().SwitchRadio(false);
  radio_ = 1;
  WriteTexts();
}

void CGeneralPage::customEvent(QEvent* event) {
  if (event->type() != frame::WindowMessage::EventType()) {
    DUDedovuvPropPage::customEvent(event);
    return;
  }
  // The switch check waits for the end of a wait that blocks the sheet, as the sheet's
  // messages do: its box must not come up inside the step.
  if (held_.HoldDuringWait(*static_cast<const frame::WindowMessage*>(event))) return;
  if (timers_ && timers_->Expired(event) == kTimerSwitchCheck) host().CheckWirelessSwitch();
}

}  // namespace tovix::pages
