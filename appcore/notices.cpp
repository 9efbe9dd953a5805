#include "appcore/notices.h"

namespace tovix::app {

using platform::Millis;

NoticePolicy::NoticePolicy(Millis now, Timing timing) : timing_(timing) {
  // The link the card finds by itself at start is the one the user already has.
  window_ = Window{now + timing_.start_window, false, false};
}

bool NoticePolicy::Same(const LinkSeen& a, const LinkSeen& b) {
  // A link told without its network (a group walk's) is the one that comes up next.
  return a.state == b.state &&
         (a.state != LinkSeen::State::kUp || a.ssid.empty() || b.ssid.empty() || a.ssid == b.ssid);
}

std::optional<Notice> NoticePolicy::Seen(const LinkSeen& link, bool walking, Millis now,
                                         std::optional<Millis> walk_within) {
  walking_ = walking;
  if (link.state != LinkSeen::State::kUnknown && !(last_known_ && Same(*last_known_, link))) {
    if (walk_within && !window_ && link.state == LinkSeen::State::kDown && last_known_ &&
        last_known_->state == LinkSeen::State::kUp)
      window_ = Window{now + *walk_within + timing_.walk_start, false, false};
    change_before_ = last_change_;
    last_change_ = now;
    last_known_ = link;
  }
  seen_ = link;
  if (window_ && link.state != LinkSeen::State::kUp) window_->gap_seen = true;
  return Reconcile(now);
}

std::optional<Notice> NoticePolicy::Check(bool walking, Millis now) {
  walking_ = walking;
  return Reconcile(now);
}

std::optional<Notice> NoticePolicy::Reconcile(Millis now) {
  if (walking_) return std::nullopt;
  const bool up = seen_.state == LinkSeen::State::kUp;
  if (window_) {
    if (up && (!window_->need_gap || window_->gap_seen)) {
      const bool announce = window_->announce;
      window_.reset();
      if (!told_) {
        told_ = seen_;
        return std::nullopt;
      }
      if (announce || !Same(*told_, seen_)) return Tell(seen_);
      told_ = seen_;
      return std::nullopt;
    }
    if (now < window_->until) return std::nullopt;
    // The wait is over: an old link still up is a Connect's result all the same.
    const bool announce = window_->announce;
    window_.reset();
    if (!told_) told_ = LinkSeen::Down();
    if (announce && up) return Tell(seen_);
  }
  if (!told_ || seen_.state == LinkSeen::State::kUnknown) return std::nullopt;
  if (Same(*told_, seen_)) {
    if (up) told_ = seen_;
    return std::nullopt;
  }
  // A link that had held still is told at once; one that flaps once it has settled.
  const bool steady_before =
      !last_change_ || !change_before_ || *last_change_ - *change_before_ >= timing_.steady;
  const bool settled = !last_change_ || now - *last_change_ >= timing_.settle;
  if (steady_before || settled) return Tell(seen_);
  return std::nullopt;
}

Notice NoticePolicy::Tell(const LinkSeen& link) {
  Notice notice{NoticeKind::kConnected, link.ssid, {}, {}};
  if (link.state != LinkSeen::State::kUp) {
    notice.kind = NoticeKind::kLinkLost;
    notice.ssid = told_ && told_->state == LinkSeen::State::kUp ? told_->ssid : std::string();
  }
  told_ = link;
  return notice;
}

std::optional<Millis> NoticePolicy::NextCheck() const {
  if (walking_) return std::nullopt;
  if (window_) return window_->until;
  if (told_ && last_change_ && seen_.state != LinkSeen::State::kUnknown && !Same(*told_, seen_))
    return *last_change_ + timing_.settle;
  return std::nullopt;
}

void NoticePolicy::ConnectStarted(Millis now) {
  // A Connect within the start-up's wait: whatever link was there before is not the result.
  if (!told_) told_ = LinkSeen::Down();
  window_ = Window{now + timing_.connect_window, true, true};
}

Notice NoticePolicy::GroupWalkEnded(const std::string& group, const std::string& member,
                                    bool connected) {
  walking_ = false;
  told_ = connected ? LinkSeen::Up({}) : LinkSeen::Down();
  // The restart that makes the member the one in use was told with the walk.
  if (window_) window_->announce = false;
  return {connected ? NoticeKind::kGroupMemberKept : NoticeKind::kGroupNoneConnected,
          {},
          group,
          member};
}

void NoticePolicy::OwnDeviceChange(bool arrival, Millis now) {
  if (now >= own_until_) own_arrivals_ = own_removals_ = 0;
  ++(arrival ? own_arrivals_ : own_removals_);
  own_until_ = now + timing_.own_device_change;
}

std::optional<Notice> NoticePolicy::DeviceChanged(bool arrival, Millis now) {
  if (now >= own_until_) own_arrivals_ = own_removals_ = 0;
  int& own = arrival ? own_arrivals_ : own_removals_;
  if (own > 0) {
    --own;
    return std::nullopt;
  }
  if (!arrival) LinkGoneExplained();
  return Notice{arrival ? NoticeKind::kCardInserted : NoticeKind::kCardRemoved, {}, {}, {}};
}

void NoticePolicy::RadioSwitchedOffByProgram() {
  LinkGoneExplained();
}

Notice NoticePolicy::RadioSwitchedOffBySwitch() {
  LinkGoneExplained();
  return {NoticeKind::kRadioSwitchedOff, {}, {}, {}};
}

void NoticePolicy::LinkGoneExplained() {
  told_ = LinkSeen::Down();
  seen_ = LinkSeen::Unknown();
  last_known_ = LinkSeen::Down();
}

}  // namespace tovix::app
