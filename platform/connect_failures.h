// What a machine whose network service decides for itself (the host's NetworkManager)
// says when a connection the program asked for will not come about. The card's driver
// contract has no word for it: the machine hands it to the program directly.
#pragma once

#include <functional>
#include <string>

namespace tovix::platform {

struct ConnectFailure {
  enum class Kind {
    kRefused,        // the service refused the connection's settings
    kNotPermitted,   // the user may not connect (the service's permissions)
    kFailed,         // it was tried and failed (wrong key, no such network, ...)
    kTimedOut,       // the service did not answer in time
    kNoNetworkName,  // the profile names no network: nothing was asked
  };
  Kind kind = Kind::kFailed;
  std::string profile;  // UTF-8, for display
  std::string reason;   // the service's own words (UTF-8)
};

// Called on a thread of the machine's; null stops the calls (one in progress is waited for).
using ConnectFailureListener = std::function<void(const ConnectFailure&)>;
using WatchConnectFailures = std::function<void(ConnectFailureListener)>;

}  // namespace tovix::platform
