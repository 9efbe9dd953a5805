// What the program tells the desktop about the link without opening its window, decided
// from what it already knows: each poll's link as the notification icon shows it, the
// group walk's end, device arrival and removal, the radio. One notice per event:
//
// - the link the user was last told of (or found up at start, told of nobody) is compared
//   with the link each poll shows; a link that changes after it had held still for a while
//   is told at once, a link that flaps is told only once it has settled, so that a fading
//   access point gives one notice, not ten;
// - a Connect's own adapter restart is not told step by step: its link going down is passed
//   over until the new link comes up (told as the Connect's result) or the wait for it ends;
// - with a group in use, a lost link is the group walk's to tell: its loss is held until
//   the walk that the group's check starts has ended, and told only when no walk came;
// - a link that goes for a reason told otherwise (the card removed, the radio switched
//   off) is not told again as a lost link;
// - the program's own disabling and enabling of the adapter are not told as the card
//   removed and inserted.
//
// Times are the program's clock. Qt-free; the sheet formats and delivers the notices.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"

namespace tovix::app {

enum class NoticeKind {
  kConnected,           // ssid
  kLinkLost,            // ssid of the link lost ("" when not known)
  kGroupMemberKept,     // group, member: the walk's member that connected
  kGroupNoneConnected,  // group, member: none connected, the first member stays in use
  kCardRemoved,
  kCardInserted,
  kRadioSwitchedOff,  // by the hardware switch
};

struct Notice {
  NoticeKind kind;
  std::string ssid;  // bytes in the machine's code page, as the driver reports them
  std::string group;
  std::string member;

  bool operator==(const Notice&) const = default;
};

// The link as one poll shows it.
struct LinkSeen {
  enum class State {
    kUp,
    kDown,     // the card reports no link, radio on
    kUnknown,  // no adapter, no data, the radio off: nothing to tell by itself
  };
  State state = State::kUnknown;
  std::string ssid;  // when up

  static LinkSeen Up(std::string ssid) { return {State::kUp, std::move(ssid)}; }
  static LinkSeen Down() { return {State::kDown, {}}; }
  static LinkSeen Unknown() { return {}; }
};

class NoticePolicy {
 public:
  struct Timing {
    // How long the start-up waits for the link that comes up by itself (told of nobody).
    platform::Millis start_window{30000};
    // How long a Connect's restart may keep the link down before the loss is told.
    platform::Millis connect_window{30000};
    // A link that held its state this long is told at once when it changes ...
    platform::Millis steady{10000};
    // ... otherwise once it has kept its new state this long.
    platform::Millis settle{5000};
    // How long the program's own disabling or enabling of the adapter may take to be
    // broadcast.
    platform::Millis own_device_change{10000};
    // How long a group's check may take to start its walk beyond its period.
    platform::Millis walk_start{3000};
  };

  explicit NoticePolicy(platform::Millis now) : NoticePolicy(now, Timing{}) {}
  NoticePolicy(platform::Millis now, Timing timing);

  // A poll's link. `walking`: a group walk runs, whose result is told at its end.
  // `walk_within`: a group is in use whose check walks it this long after its link went.
  std::optional<Notice> Seen(const LinkSeen& link, bool walking, platform::Millis now,
                             std::optional<platform::Millis> walk_within = std::nullopt);
  // A wait of the policy has ended (see NextCheck).
  std::optional<Notice> Check(bool walking, platform::Millis now);
  // When Check is next wanted; none when nothing waits.
  std::optional<platform::Millis> NextCheck() const;

  // The program restarts the adapter to apply a Connect: its next link is the result.
  void ConnectStarted(platform::Millis now);
  // A group walk ended with `member` in use; `connected` when it linked.
  Notice GroupWalkEnded(const std::string& group, const std::string& member, bool connected);

  // The program disables (false) or enables (true) the adapter itself.
  void OwnDeviceChange(bool arrival, platform::Millis now);
  // A device arrival or removal broadcast of the adapter.
  std::optional<Notice> DeviceChanged(bool arrival, platform::Millis now);

  // The radio was switched off by the program (menus, pages, pipe) or, seen by a poll, by
  // the hardware switch.
  void RadioSwitchedOffByProgram();
  Notice RadioSwitchedOffBySwitch();

 private:
  // A wait during which the link going down is not told.
  struct Window {
    platform::Millis until;
    bool announce;  // its link coming up is told even when it is the link told before
    bool need_gap;  // an up link counts only after one that was not up (the old link)
    bool gap_seen = false;
  };

  std::optional<Notice> Reconcile(platform::Millis now);
  // The link went for a reason told otherwise, or by the user's own hand.
  void LinkGoneExplained();
  Notice Tell(const LinkSeen& link);
  static bool Same(const LinkSeen& a, const LinkSeen& b);

  Timing timing_;
  LinkSeen seen_;
  std::optional<LinkSeen> last_known_;  // the last poll's link that was up or down
  bool walking_ = false;
  std::optional<LinkSeen> told_;  // none until the start-up has found the link
  std::optional<Window> window_;
  // The last two changes of the seen link (up, down, another network).
  std::optional<platform::Millis> last_change_;
  std::optional<platform::Millis> change_before_;
  // The program's own device changes still to be broadcast, and until when.
  int own_arrivals_ = 0;
  int own_removals_ = 0;
  platform::Millis own_until_{0};
};

}  // namespace tovix::app
