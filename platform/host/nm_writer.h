// The connection writer: a profile's connection added to NetworkManager, or the one with
// its UUID updated, then activated on the device. Runs on the bridge's thread, through
// the calls the bus worker lends it (NmCalls), and never waits for an answer.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/host/nm_connection.h"
#include "platform/host/nm_state.h"

namespace tovix::host {

// Changes may wait for the desktop to ask the user for a password.
inline constexpr std::chrono::seconds kNmChangeTimeout{120};

// The bus worker's proxies and its count of calls sent and not yet answered.
class NmCalls {
 public:
  explicit NmCalls(sdbus::IConnection& bus) : bus_(bus) {}

  sdbus::IProxy& Proxy(const std::string& path);
  void Forget(const std::string& path) { proxies_.erase(path); }
  void ForgetAll() { proxies_.clear(); }

  // Sends a call; `on_reply` must end with Done(). A reply that sends the next call sends
  // it before its Done, so that the count never passes through 0 in between.
  template <typename Invoker, typename OnReply>
  void Send(Invoker invoker, OnReply on_reply) {
    ++in_flight_;
    invoker.withTimeout(kNmChangeTimeout).uponReplyInvoke(std::move(on_reply));
  }
  void Done() { --in_flight_; }
  bool Idle() const { return in_flight_ == 0; }

 private:
  sdbus::IConnection& bus_;
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
  std::atomic<int> in_flight_{0};
};

// The UUID of the connection's settings ("connection"."uuid"), empty when none.
std::string Uuid(const NmSettings& settings);
// Its name ("connection"."id"), empty when none.
std::string ConnectionId(const NmSettings& settings);
// The strongest access point the device sees with the connection's SSID and mode, empty
// for none (NetworkManager chooses then).
std::string BestAccessPoint(const NmState& state, const NmDevice& device,
                            const NmSettings& settings);

// Stores the connection (updated when NetworkManager has one with its UUID, else added) and
// activates it on the device, at `ap` when given. `failed` learns of a step refused, with
// what kind of refusal and NetworkManager's words.
using NmStepFailed = std::function<void(const std::string& device_path, const std::string& uuid,
                                        NmFailure::Kind kind, const std::string& reason)>;
void StoreAndActivate(NmCalls& calls, const NmSettings& settings, const std::string& device_path,
                      const std::string& ap, NmStepFailed failed);

}  // namespace tovix::host
