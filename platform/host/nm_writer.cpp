/*
 * Stores a connection and activates it as a chain of asynchronous D-Bus calls, each sent from the
 * reply to the one before. StoreAndActivate looks the UUID up, the reply sends Update or
 * AddConnection, Then takes that answer and ActivateOn makes the last call. A shared Job carries
 * the device, access point, UUID and failure callback along the chain. Each reply handler ends
 * with Done, after any next call is sent, which keeps the in-flight count above zero until the
 * chain ends. Failures reach the callback; success is not announced. The remaining functions read
 * settings and choose an access point.
 */
#include "platform/host/nm_writer.h"

namespace tovix::host {

namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kManagerPath[] = "/org/freedesktop/NetworkManager";
constexpr char kSettingsPath[] = "/org/freedesktop/NetworkManager/Settings";
constexpr char kManagerIface[] = "org.freedesktop.NetworkManager";
constexpr char kSettingsIface[] = "org.freedesktop.NetworkManager.Settings";
constexpr char kConnectionIface[] = "org.freedesktop.NetworkManager.Settings.Connection";

using Properties = std::map<std::string, sdbus::Variant>;
using DbusSettings = std::map<std::string, Properties>;
using Failed = NmStepFailed;

// A refusal as NetworkManager words it; a call that got no answer in time is a timeout,
// whichever step it was.
void Refused(const Failed& failed, const std::string& device, const std::string& uuid,
             NmFailure::Kind kind, const sdbus::Error& error) {
  // The error's name decides whether this is a timeout, and it also serves as the reason when the
  // message is empty, so the callback gets some text whenever the error has a name.
  const std::string name = error.getName();
  if (name == "org.freedesktop.DBus.Error.NoReply" ||
      name == "org.freedesktop.DBus.Error.Timeout" || name == "org.freedesktop.DBus.Error.TimedOut")
    kind = NmFailure::Kind::kTimedOut;
  failed(device, uuid, kind, error.getMessage().empty() ? name : error.getMessage());
}

sdbus::Variant ToVariant(const NmValue& value) {
  return std::visit(
      [](const auto& v) -> sdbus::Variant {
        using T = std::decay_t<decltype(v)>;
        // An address list has no direct D-Bus form here, so it becomes an array of dictionaries
        // with "address" and "prefix". The other alternatives of the value go into a variant as
        // they are.
        if constexpr (std::is_same_v<T, std::vector<NmAddress>>) {
          std::vector<Properties> list;
          for (const NmAddress& a : v)
            list.push_back(
                {{"address", sdbus::Variant(a.address)}, {"prefix", sdbus::Variant(a.prefix)}});
          return sdbus::Variant(list);
        } else {
          return sdbus::Variant(v);
        }
      },
      value);
}

DbusSettings ToDbus(const NmSettings& settings) {
  DbusSettings out;
  // The outer entry comes into being with its first property, so a setting without properties does
  // not appear in the result.
  for (const auto& [setting, props] : settings)
    for (const auto& [name, value] : props) out[setting][name] = ToVariant(value);
  return out;
}

// A step that throws (the bus went) counts as refused.
template <typename Step>
void Try(Step step, const Failed& failed, const std::string& device, const std::string& uuid) {
  // The step runs before Try returns, so it may capture by reference. Only what it throws while
  // sending is caught here; an error in the answer arrives later, in the reply handler.
  try {
    step();
  } catch (const std::exception& e) {
    failed(device, uuid, NmFailure::Kind::kConnectionRefused, e.what());
  }
}

// What a chain needs between its calls. Every reply handler holds it through a shared_ptr, so it
// lives until the last handler is gone. NmCalls is only referenced and must outlive every pending
// reply.
struct Job {
  NmCalls& calls;
  std::string device;
  std::string ap;
  std::string uuid;
  Failed failed;
};

// Sends the last call of the chain. An object path cannot be empty, so a missing access point is
// sent as "/", which leaves the choice to NetworkManager.
void ActivateOn(const std::shared_ptr<Job>& job, const std::string& connection) {
  job->calls.Send(job->calls.Proxy(kManagerPath)
                      .callMethodAsync("ActivateConnection")
                      .onInterface(kManagerIface)
                      .withArguments(sdbus::ObjectPath(connection), sdbus::ObjectPath(job->device),
                                     sdbus::ObjectPath(job->ap.empty() ? "/" : job->ap)),
                  [job](const sdbus::Error* error, sdbus::ObjectPath) {
                    // Only a denied permission counts as the user not being allowed; other errors
                    // are activation failures, unless Refused finds a timeout. No error means the
                    // request was accepted, not that the link is up.
                    if (error)
                      Refused(job->failed, job->device, job->uuid,
                              error->getName() == "org.freedesktop.NetworkManager.PermissionDenied"
                                  ? NmFailure::Kind::kActivationRefused
                                  : NmFailure::Kind::kActivationFailed,
                              *error);
                    job->calls.Done();
                  });
}

// After the store: the connection activated, or the failure told.
void Then(const std::shared_ptr<Job>& job, const sdbus::Error* error,
          const std::string& connection) {
  if (error)
    Refused(job->failed, job->device, job->uuid, NmFailure::Kind::kConnectionRefused, *error);
  else
    Try([&] { ActivateOn(job, connection); }, job->failed, job->device, job->uuid);
  // Runs on both branches, and only after ActivateOn has counted its own call.
  job->calls.Done();
}

}  // namespace

sdbus::IProxy& NmCalls::Proxy(const std::string& path) {
  // The first use of a path inserts a null entry, which is then filled. Should createProxy throw,
  // the entry stays null and the next call tries again. The returned reference holds until Forget
  // or ForgetAll drops the proxy.
  auto& proxy = proxies_[path];
  if (!proxy) proxy = sdbus::createProxy(bus_, kService, path);
  return *proxy;
}

namespace {

// Gives an empty string when the "connection" setting is absent, the property is absent, or its
// value is not a string, so callers cannot tell these cases apart.
std::string ConnectionText(const NmSettings& settings, const char* name) {
  const auto connection = settings.find("connection");
  if (connection == settings.end()) return {};
  const auto value = connection->second.find(name);
  if (value == connection->second.end()) return {};
  const auto* text = std::get_if<std::string>(&value->second);
  return text ? *text : std::string();
}

}  // namespace

std::string Uuid(const NmSettings& settings) {
  return ConnectionText(settings, "uuid");
}

std::string ConnectionId(const NmSettings& settings) {
  return ConnectionText(settings, "id");
}

std::string BestAccessPoint(const NmState& state, const NmDevice& device,
                            const NmSettings& settings) {
  const auto wireless = settings.find("802-11-wireless");
  if (wireless == settings.end()) return {};
  const auto ssid = wireless->second.find("ssid");
  const auto mode = wireless->second.find("mode");
  if (ssid == wireless->second.end()) return {};
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&ssid->second);
  const auto* mode_text =
      mode == wireless->second.end() ? nullptr : std::get_if<std::string>(&mode->second);
  // A missing mode, or any text other than "adhoc", is taken as infrastructure.
  const std::uint32_t want = mode_text && *mode_text == "adhoc" ? kNmModeAdhoc : kNmModeInfra;
  std::string best;
  int best_strength = -1;
  for (const std::string& path : device.access_points) {
    const auto ap = state.access_points.find(path);
    // A path the device lists may have no entry in the state yet, and such paths are skipped.
    // SSIDs are compared byte by byte, as they have no fixed encoding.
    if (ap == state.access_points.end() || !bytes || ap->second.ssid != *bytes ||
        ap->second.mode != want)
      continue;
    // Starting from -1 lets an access point of strength 0 win when it is the only match. The
    // strict comparison keeps the earlier of two equals: with 40, 70 and 70 the second is chosen.
    if (ap->second.strength > best_strength) {
      best = path;
      best_strength = ap->second.strength;
    }
  }
  return best;
}

void StoreAndActivate(NmCalls& calls, const NmSettings& settings, const std::string& device_path,
                      const std::string& ap, Failed failed) {
  auto job = std::make_shared<Job>(Job{calls, device_path, ap, Uuid(settings), std::move(failed)});
  // Converted now and copied into the handler, because the caller's settings are only a reference
  // and the reply comes after this function has returned.
  const DbusSettings dbus = ToDbus(settings);
  calls.Send(calls.Proxy(kSettingsPath)
                 .callMethodAsync("GetConnectionByUuid")
                 .onInterface(kSettingsIface)
                 .withArguments(job->uuid),
             [job, dbus](const sdbus::Error* error, sdbus::ObjectPath existing) {
               Try(
                   [&] {
                     NmCalls& c = job->calls;
                     // A found UUID means updating that connection at its path, which the next
                     // handler keeps because Update returns none. AddConnection returns the new
                     // path itself.
                     if (error == nullptr) {
                       const std::string path = existing;
                       c.Send(c.Proxy(path)
                                  .callMethodAsync("Update")
                                  .onInterface(kConnectionIface)
                                  .withArguments(dbus),
                              [job, path](const sdbus::Error* e) { Then(job, e, path); });
                     } else {
                       c.Send(c.Proxy(kSettingsPath)
                                  .callMethodAsync("AddConnection")
                                  .onInterface(kSettingsIface)
                                  .withArguments(dbus),
                              [job](const sdbus::Error* e, sdbus::ObjectPath added) {
                                Then(job, e, added);
                              });
                     }
                   },
                   job->failed, job->device, job->uuid);
               // Traced from an idle count for a full chain: the lookup makes it 1, the store 2,
               // this Done 1, the activation 2, the Done in Then 1, and the last Done 0.
               job->calls.Done();
             });
}

}  // namespace tovix::host
