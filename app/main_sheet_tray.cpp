// The sheet's notification-area icon: what the poll shows there (signal icon and tip),
// and the icon's mouse messages.
#include <QLabel>
#include <QMenu>
#include <shared_mutex>

#include "adapter/channels.h"
#include "app/main_sheet.h"
#include "appcore/fatal_error.h"
#include "resources/artwork.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"

namespace tovix::app {

using namespace frame;  // the app builds its windows from the frame

namespace {

QIcon Icon(int id) {
  return resources::LoadIcon(id);
}

// The icon set of a snapshot: Peer-to-Peer or infrastructure, band 'B' or another.
resources::SignalSet SignalSetOf(const LinkStatus& status) {
  // A network type of 1 selects the Peer-to-Peer sets. A channel that formats to empty text, or to
  // text that starts with another letter, falls to the set without the B.
  const bool peer = status.networkType == 1;
  const std::string channel = adapter::FormatChannel(status.currentChannel);
  const bool band_b = !channel.empty() && channel[0] == 'B';
  if (peer) return band_b ? resources::SignalSet::kPeerToPeerB : resources::SignalSet::kPeerToPeer;
  return band_b ? resources::SignalSet::kInfrastructureB : resources::SignalSet::kInfrastructure;
}

}  // namespace

// Puts up the radio-off icon with the not-installed tip first, then replaces it at once if the
// history already holds a snapshot, so that the icon need not wait for the next poll.
void CMainSheet::AddNotificationIcon() {
  connect(tray_.menu(), &QMenu::aboutToShow, this, [this] { Guarded([&] { TrayMenu(); }); });
  connect(tray_.menu(), &QMenu::aboutToHide, this, [this] { tray_menu_tracking_ = false; });
  const int id = SignalIconId(resources::kSignalOff);
  tray_.Add(this, IconById(id),
            resources::LoadString(IsNtFamily() ? resources::kStrTipNotInstalledNt
                                               : resources::kStrTipNotInstalled),
            kTrayIconId, id);
  std::shared_lock lock(context_.lock);
  if (context_.history[0].hasData) {
    // Released before the update, because ReadTrayInputs takes the same lock again on this thread.
    lock.unlock();
    UpdateNotificationIcon();
  }
}

QIcon CMainSheet::SignalIcon(int level, bool big) {
  (void)big;  // each icon carries every size; the caller draws the one it needs
  return IconById(SignalIconId(level));
}

void CMainSheet::ShowInTray(int level, const QString& tip) {
  const int id = SignalIconId(level);
  tray_.Modify(IconById(id), tip, id);
}

QIcon CMainSheet::IconById(int id) {
  // Id 0 means no icon: an empty one is returned and nothing enters the cache.
  if (id == 0) return {};
  auto found = icons_.find(id);
  if (found == icons_.end()) found = icons_.emplace(id, Icon(id)).first;
  return found->second;
}

int CMainSheet::SignalIconId(int level) {
  return resources::SignalIconResource(level, signal_set_);
}

CMainSheet::TrayInputs CMainSheet::ReadTrayInputs(bool with_record) {
  TrayInputs in;
  in.record = with_record;
  // Asked before the shared lock is taken, so the adapter query does not run under it. Without a
  // record the state stays -1, which matches neither on (1) nor off (0).
  if (with_record) in.radio_state = logic_->QueryRadioState(context_);
  std::shared_lock lock(context_.lock);
  // The icon set comes from the history while the other values come from the displayed snapshot;
  // one lock covers both, so no update can fall between the two reads.
  in.signal_set = SignalSetOf(context_.history[0]);
  const LinkStatus& shown = context_.displayed;
  // Keeps a value only when its validity bit is set, so that a reading of 0 stays distinct from no
  // reading.
  const auto when = [](std::uint32_t validity, std::uint32_t bit, auto value) {
    return (validity & bit) != 0 ? std::optional(value) : std::nullopt;
  };
  in.has_data = shown.hasData != 0;
  in.connect_valid = (shown.validityA & adapter::valid::kMediaConnect) != 0;
  in.media_connect_status = shown.mediaConnectStatus;
  in.ssid = shown.ssidText;
  in.xmit_rate = when(shown.validityB, adapter::valid::kXmitRate, shown.xmitDataRate);
  in.rcv_rate = when(shown.validityB, adapter::valid::kRcvRate, shown.rcvDataRate);
  in.channel = when(shown.validityB, adapter::valid::kChannel, shown.currentChannel);
  in.rssi = when(shown.validityD, adapter::valid::kRcvRssi, shown.rcvRssi);
  in.regulatory_domain = shown.regulatoryDomain;
  return in;
}

bool CMainSheet::TrayInputs::ShowsAlike(const TrayInputs& o) const {
  // A missing RSSI matches only another missing one; two readings match when they fall on the same
  // icon level, whatever their exact values.
  const auto level = [](const std::optional<std::int32_t>& value) {
    return value ? std::optional(adapter::RssiLevel(*value)) : std::nullopt;
  };
  return std::tie(record, radio_state, signal_set, has_data, connect_valid, media_connect_status,
                  ssid, xmit_rate, rcv_rate, channel, regulatory_domain) ==
             std::tie(o.record, o.radio_state, o.signal_set, o.has_data, o.connect_valid,
                      o.media_connect_status, o.ssid, o.xmit_rate, o.rcv_rate, o.channel,
                      o.regulatory_domain) &&
         level(rssi) == level(o.rssi);
}

// True wakes the window for this poll. Until an update has stored its inputs, the answer is always
// true.
bool CMainSheet::PollWakesWindow() {
  if (!polls_may_pass_) return true;
  std::optional<TrayInputs> shown;
  {
    // Copied out so that this mutex is released before ReadTrayInputs queries the adapter and
    // takes the status lock.
    std::lock_guard lock(shown_inputs_mutex_);
    shown = shown_inputs_;
  }
  // The record flag is handed back from the last update rather than read afresh, so the comparison
  // turns on the radio state and the link values.
  return !shown || !ReadTrayInputs(shown->record).ShowsAlike(*shown);
}

void CMainSheet::UpdateNotificationIcon() {
  const bool with_record = logic_->HasCurrentRecord();
  const bool record_changed = with_record != record_present_;
  record_present_ = with_record;
  const TrayInputs in = ReadTrayInputs(with_record);
  // Saved before the next line overwrites it. The notice needs both this flag and the previous
  // poll's state: with polled_radio_ at 1 and a new state of 0 it is sent once, since the next
  // poll finds polled_radio_ at 0.
  const bool radio_was_on = radio_on_;
  if (with_record) radio_on_ = in.radio_state == 1;
  // Must be set before anything is shown below, as SignalIconId picks the icon from this set.
  signal_set_ = in.signal_set;
  // The radio gone off under a poll, not by the program's hand: the hardware switch.
  if (with_record && radio_was_on && polled_radio_ == 1 && in.radio_state == 0)
    Notify(notices_.RadioSwitchedOffBySwitch());
  if (with_record) polled_radio_ = in.radio_state;
  LinkSeen link = LinkSeen::Unknown();

  const bool was_connected = shown_connected_;
  shown_connected_ = false;
  bool settled = true;  // the icon shows what the same update would show again
  const auto show = [&](int level, int tip) { ShowInTray(level, resources::LoadString(tip)); };
  // The cases run from no usable adapter to a live link. `link` stays unknown unless the media
  // status is valid, so a missing reading is not passed to the notices as a lost link.
  if (!IsUsable()) {
    indoor_label_->hide();
    show(resources::kSignalOff,
         IsNtFamily() ? resources::kStrTipNotInstalledNt : resources::kStrTipNotInstalled);
  } else {
    if (!in.has_data || !radio_on_) {
      indoor_label_->hide();
      show(radio_on_ ? resources::kSignalNoLink : resources::kSignalOff,
           radio_on_ ? resources::kStrTipNotConnected : resources::kStrTipRadioOff);
    } else if (!in.connect_valid) {
      indoor_label_->hide();
      show(resources::kSignalNoLink, resources::kStrTipNotConnected);
    } else if (in.media_connect_status != 0) {
      show(resources::kSignalNoLink, resources::kStrTipNotConnected);
      link = LinkSeen::Down();
    } else {
      shown_connected_ = true;
      settled = ShowConnectedLink(in);
      link = LinkSeen::Up(in.ssid);
    }
  }
  // With these cleared, the next connected link counts as changed and is drawn even if its tip and
  // RSSI equal those before the drop.
  if (!shown_connected_) {
    last_tip_.clear();
    last_rssi_ = -1;
  }
  if ((shown_connected_ != was_connected || record_changed) && network_->created())
    network_->Reset(pages::kResetScan);
  {
    // The data-collection thread reads these in PollWakesWindow, hence the mutex.
    std::lock_guard lock(shown_inputs_mutex_);
    shown_inputs_ = in;
  }
  icon_settled_ = settled;
  // Set only when the current store names a group. The period is scaled from seconds to
  // milliseconds, so 10 gives 10000; 1000LL keeps the product in 64 bits.
  std::optional<platform::Millis> walk_within;
  if (const profiles::ProfileStore* store = CurrentStore(); store && !store->groupName.empty())
    walk_within = platform::Millis(1000LL * network_->check_period());
  Notify(notices_.Seen(link, IsGroupSwitching(), system_.clock.Now(), walk_within));
}

bool CMainSheet::ShowConnectedLink(const TrayInputs& shown) {
  const auto rate = [&](const std::optional<std::int32_t>& mbps) {
    // The number is padded to three places, so 54 becomes " 54Mbps"; a rate that is not valid
    // shows the blank string.
    return mbps ? QString::asprintf("%3dMbps", *mbps) : resources::LoadString(resources::kStrBlank);
  };
  const std::string channel =
      shown.channel ? adapter::FormatChannel(*shown.channel) : std::string();
  QString mode = QStringLiteral("--");
  // The first character of the channel text becomes the mode's suffix: text starting with 'B'
  // gives "802.11b". Without a channel the mode stays "--".
  if (!channel.empty()) mode = QStringLiteral("802.11") + QChar(channel[0]).toLower();
  const int format =
      IsNtFamily() && !IsNt4() ? resources::kStrTipStatusLines : resources::kStrTipStatusOneLine;
  const QString tip = resources::FormatMessage(
      resources::LoadString(format),
      {AnsiText(shown.ssid), mode, rate(shown.xmit_rate), rate(shown.rcv_rate)});

  // For three identical polls with an RSSI, the first draws and remembers the tip, the second
  // draws nothing and clears it, and the third finds it empty and draws again.
  const bool changed = tip != last_tip_ || (shown.rssi && *shown.rssi != last_rssi_);
  const int level = shown.rssi ? adapter::RssiLevel(*shown.rssi) : resources::kSignalNoLink;
  // Without an RSSI the icon is drawn at every call, at the no-link level but with the connected
  // tip.
  if (!shown.rssi || changed) ShowInTray(level, tip);
  // Forgotten after a poll without a change, so that the poll after it shows the icon again
  // from the newer history (the icon set follows the older snapshot).
  last_tip_ = changed ? tip : QString();
  last_rssi_ = changed && shown.rssi ? *shown.rssi : -1;
  // In other domains the label is left as it is. Non-empty channel text implies that
  // `shown.channel` holds a value, so the emptiness test must come before the dereference.
  if (shown.regulatory_domain == 0x40)
    indoor_label_->setVisible(!channel.empty() && adapter::BandLetter(*shown.channel) == 'A');
  // Not so after a poll without a change that followed a new icon set.
  return tray_.icon_id() == SignalIconId(level) && tray_.tip() == tip;
}

void CMainSheet::OnTray(LParam mouse_message) {
  if (mouse_message == kTrayLeftDoubleClick) {
    OnCommand(kCmdOpen);
  } else if (mouse_message == kTrayRightButtonUp && !ErrorReported()) {
    // The desktop shows the icon's menu itself (ruled as it opens); the window the user
    // must deal with comes to the front meanwhile.
    BringToFront();
  }
}

}  // namespace tovix::app
