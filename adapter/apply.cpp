/*
 * Converts a profile into the property list of the driver's configuration class and sends it over
 * WMI, and uses the device manager to restart, enable, disable or query cards. BuildWlanConfig
 * makes the list without sending it; ApplyProfileToDriver first finds the current adapter's driver
 * key, since both the configuration ID and the scrambler depend on it. The device operations are
 * independent of that path: they find their device by subsystem ID or by service name and keep no
 * state between calls.
 */
#include "adapter/apply.h"

#include <algorithm>
#include <vector>

#include "adapter/devices.h"
#include "platform/card/driver_contract.h"
#include "platform/guid.h"
#include "platform/reg_key.h"
#include "platform/user_exception.h"

namespace tovix::adapter {
namespace {

// The result has exactly width bytes: longer data is cut and shorter data is followed by zeros.
// Five bytes in a width of 16 give those five and eleven zeros, so the true length has to travel
// in a property of its own.
Variant Bytes(const std::uint8_t* data, std::size_t size, std::size_t width) {
  std::vector<std::uint8_t> bytes(width, 0);
  std::copy_n(data, std::min(size, width), bytes.begin());
  return Variant::ByteArray(bytes);
}

// Adds no terminator: a text as long as the field fills it completely, as a 32-character network
// name does.
Variant TextBytes(std::string_view text, std::size_t width) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), width);
}

// A value missing from the map gives 0, so a damaged profile number still yields a defined
// setting.
std::int32_t Mapped(std::int32_t value,
                    std::initializer_list<std::pair<std::int32_t, std::int32_t>> map) {
  for (const auto& [from, to] : map)
    if (value == from) return to;
  return 0;
}

// Does not clamp: with last 4, a value of 7 becomes 0 and not 4.
std::int32_t InRange(std::int32_t value, std::int32_t last) {
  return value >= 0 && value <= last ? value : 0;
}

}  // namespace

WmiPropertyList BuildWlanConfig(const profiles::WlanProfile& p, std::string_view card_cfg_id,
                                const profiles::KeyScrambler& scrambler) {
  using profiles::KeyScrambler;
  const bool security = p.EnableSecurity != 0;
  // The texts are at most as long as their fields (the profile editor sees to it).
  const std::string_view ssid = std::string_view(p.NetworkName).substr(0, 32);
  // One character less than the 64-byte field, so at least one zero byte follows the name.
  const std::string_view leap_user = std::string_view(p.leapUserName).substr(0, 63);
  // The cipher bytes are fitted to the field here, while the matching length property is worked
  // out from the plain text and its bit count. Both must therefore be given the same text and
  // bits.
  auto key = [&](const std::string& text, std::int32_t bits, std::int32_t type, std::size_t width) {
    const std::vector<std::uint8_t> cipher = scrambler.ScrambleToBytes(text, bits, type == 1);
    return Bytes(cipher.data(), cipher.size(), width);
  };
  // The base values use only bits 1 and 4, so the flags 8, 2 and 0x100 never collide with them.
  // NetBand 2 with Enable11g and EnableRange gives 5 + 8 + 0x100 = 0x10D.
  std::int32_t net_band = Mapped(p.NetBand, {{0, 4}, {1, 1}, {2, 5}});
  if (p.Enable11g) net_band |= 8;
  if (p.EnableTurbo) net_band |= 2;
  if (p.EnableRange) net_band |= 0x100;

  WmiPropertyList list;
  // Enough for the longest list, 29 properties plus 15 for a security suite, so adding them does
  // not move the list.
  list.reserve(48);
  list.push_back({"version", Variant::I4(2)});
  // Cut to 36 characters in a field of 37, which leaves a closing zero.
  list.push_back({"cardCfgId", TextBytes(card_cfg_id.substr(0, 36), 37)});
  list.push_back({"ssid", TextBytes(ssid, 32)});
  list.push_back({"ssidLen", Variant::I4(static_cast<std::int32_t>(ssid.size()))});
  list.push_back({"bssType", Variant::I4(Mapped(p.NetworkConnectionType, {{0, 2}, {1, 1}}))});
  // The profile and the driver number modes 1 and 2 the other way round.
  list.push_back({"powerMode", Variant::I4(Mapped(p.PowerManagement, {{0, 0}, {1, 2}, {2, 1}}))});
  list.push_back({"bEnableSecurity", Variant::Bool(static_cast<std::int16_t>(p.EnableSecurity))});
  // The profile counts the shared keys from 1 and the driver from 0: DefaultKey 3 becomes 2, which
  // is "key2" made from SharedKey3. DefaultKey 0 becomes 4, the number after the four shared keys.
  list.push_back({"defaultKeyIndex", Variant::I4(!security           ? 0
                                                 : p.DefaultKey == 0 ? 4
                                                                     : p.DefaultKey - 1)});
  // The keys are sent even while security is off; only the key index and the LEAP switch are
  // forced to 0 then.
  list.push_back({"key0", key(p.SharedKey1, p.SharedKey1Length, p.keyType0, 16)});
  list.push_back({"key1", key(p.SharedKey2, p.SharedKey2Length, p.keyType1, 16)});
  list.push_back({"key2", key(p.SharedKey3, p.SharedKey3Length, p.keyType2, 16)});
  list.push_back({"key3", key(p.SharedKey4, p.SharedKey4Length, p.keyType3, 16)});
  list.push_back({"uniqueKey", key(p.UniqueKey, p.UniqueKeyLength, p.uniqKeyType, 16)});
  list.push_back(
      {"key0Length", Variant::I4(KeyScrambler::KeyByteLength(p.SharedKey1, p.SharedKey1Length))});
  list.push_back(
      {"key1Length", Variant::I4(KeyScrambler::KeyByteLength(p.SharedKey2, p.SharedKey2Length))});
  list.push_back(
      {"key2Length", Variant::I4(KeyScrambler::KeyByteLength(p.SharedKey3, p.SharedKey3Length))});
  list.push_back(
      {"key3Length", Variant::I4(KeyScrambler::KeyByteLength(p.SharedKey4, p.SharedKey4Length))});
  list.push_back({"uniqueKeyLength",
                  Variant::I4(KeyScrambler::KeyByteLength(p.UniqueKey, p.UniqueKeyLength))});
  list.push_back(
      {"bLeapEnabled", Variant::Bool(static_cast<std::int16_t>(security ? p.leapEnabled : 0))});
  list.push_back({"leapUserName", TextBytes(leap_user, 64)});
  list.push_back({"leapUserNameLen", Variant::I4(static_cast<std::int32_t>(leap_user.size()))});
  list.push_back({"leapUserPasswd", key(p.leapUserPasswd, p.leapUserPasswdLength, 0, 64)});
  list.push_back({"leapUserPasswdLen", Variant::I4(KeyScrambler::KeyByteLength(
                                           p.leapUserPasswd, p.leapUserPasswdLength))});
  // Only 1 is passed on as it is; any other value, 0 included, becomes 2.
  list.push_back({"scanType", Variant::I4(p.scanType == 1 ? 1 : 2)});
  list.push_back({"xmitPower", Variant::I4(InRange(p.tpc, 4))});
  list.push_back({"bEnableQoS", Variant::Bool(static_cast<std::int16_t>(p.QoS))});
  list.push_back({"adhocBand", Variant::I4(InRange(p.AdHocBand, 3))});
  list.push_back({"netBand", Variant::I4(net_band)});
  list.push_back({"shortPreamble", Variant::I4(p.Preamble)});
  if (p.SecuritySuite == 0) return list;
  // Today's security follows, only for a profile that uses it: the original card's
  // configuration stays the 29 values it always was.
  const auto text = [&](const char* name, const std::string& value, std::size_t width) {
    // Unlike the LEAP name, this text may fill its whole field and then has no closing zero, so
    // the reader depends on the "Len" property, which counts the cut text.
    const std::string_view t = std::string_view(value).substr(0, width);
    list.push_back({name, TextBytes(t, width)});
    list.push_back({std::string(name) + "Len", Variant::I4(static_cast<std::int32_t>(t.size()))});
  };
  // Key type 0 is passed, so the scrambler's last argument is false for the passphrase and the EAP
  // password, as for the LEAP password.
  const auto secret = [&](const char* name, const std::string& value, std::int32_t bits,
                          std::size_t width) {
    list.push_back({name, key(value, bits, 0, width)});
    list.push_back(
        {std::string(name) + "Len", Variant::I4(KeyScrambler::KeyByteLength(value, bits))});
  };
  list.push_back({"securitySuite", Variant::I4(p.SecuritySuite)});
  secret("passphrase", p.Passphrase, p.PassphraseLength, card::kPassphraseWidth);
  list.push_back({"eapMethod", Variant::I4(p.EapMethod)});
  list.push_back({"eapInnerMethod", Variant::I4(p.EapInnerMethod)});
  text("eapIdentity", p.EapIdentity, card::kEapTextWidth);
  text("eapAnonymousIdentity", p.EapAnonymousIdentity, card::kEapTextWidth);
  secret("eapPassword", p.EapPassword, p.EapPasswordLength, card::kEapTextWidth);
  text("eapCaCert", p.EapCaCertificate, card::kEapPathWidth);
  text("eapDomain", p.EapServerDomain, card::kEapTextWidth);
  return list;
}

int ApplyProfileToDriver(AdapterList& list, const profiles::WlanProfile& profile) {
  std::string name;
  list.CurrentAdapterName(name);
  // The keys go to the driver enciphered under this adapter's own key.
  std::string driver_key;
  // The test for an empty name keeps a record without a name from matching when there is no
  // current adapter.
  for (const auto& record : list.records)
    if (!name.empty() && record->listName == name) driver_key = record->driverKey;
  std::string card_cfg_id;
  {
    platform::RegKey key(list.system().registry);
    // The order matters: an empty driver key must not reach Open, where it would stand for
    // HKEY_LOCAL_MACHINE itself. A failure at any step leaves the ID empty, whatever ReadString
    // put there.
    if (driver_key.empty() || !key.Open(platform::kHkeyLocalMachine, driver_key) ||
        !key.ReadString(profiles::kInstallKeyValue, card_cfg_id))
      card_cfg_id.clear();
  }
  const profiles::KeyScrambler scrambler(list.system().registry, driver_key);
  const WmiPropertyList properties = BuildWlanConfig(profile, card_cfg_id, scrambler);
  if (list.connection() == nullptr) return 1;
  return platform::Failed(list.connection()->PutProperties(name, kWlanConfigClass, properties)) ? 0
                                                                                                : 1;
}

// Results of the state changes are not examined, so one card that refuses does not keep the
// following ones from being restarted.
void RestartSupportedAdapters(platform::DeviceManager& devices, const PlatformFacts& facts) {
  const platform::DeviceSet raw = OpenAllPresentDevices(devices);
  if (raw == platform::kNoDeviceSet) throw platform::UserException("no device can be enumerated");
  platform::ScopedDeviceSet set(devices, raw);
  const std::uint32_t count =
      ForEachDevice(devices, set.get(), [&](std::uint32_t, const platform::DeviceInfoData& device) {
        if (platform::FormatGuid(device.class_guid) != kNetClassGuidText) return false;
        std::string id;
        if (devices.GetDeviceId(device.dev_inst, &id, 256) != platform::kCrSuccess) return false;
        const std::size_t from = id.find("SUBSYS_");
        if (from == std::string::npos) return false;
        // From "...&SUBSYS_1022168C&REV_01..." this takes "SUBSYS_1022168C". When no "&" follows,
        // the huge count makes substr run to the end of the ID.
        const std::string subsys = id.substr(from, id.find('&', from) - from);
        // Keeps the last eight characters, here "1022168C"; the min stops the subtraction from
        // wrapping on a shorter text.
        if (!IsSupportedSubsystem(
                subsys.substr(subsys.size() - std::min<std::size_t>(8, subsys.size()))))
          return false;
        const auto change = [&](std::uint32_t state) {
          devices.ChangeState(set.get(), device, state, platform::kDicsFlagGlobal, 0);
        };
        if (facts.WindowsGeneration == kGeneration98) {
          change(platform::kDicsDisable);
          change(platform::kDicsEnable);
        } else {
          change(platform::kDicsPropChange);
          change(platform::kDicsPropChange);
        }
        return false;
      });
  // The count comes from ForEachDevice and not from the cards restarted.
  if (count == 0) throw platform::UserException("no device can be enumerated");
}

// True only when the state was seen to differ before and after the call. A service without a
// device gives false and no fatal report, even for an enable.
bool SetAdapterEnabled(platform::DeviceManager& devices, std::string_view service, bool enable,
                       const FatalErrorReporter& report_fatal) {
  const ServiceDevice found(devices, service);
  if (!found.found()) return false;
  const auto changed = [&] {
    std::uint32_t status = 0, problem = 0;
    // A device that does not allow disabling, or that is disabled in hardware, is left untouched,
    // in both directions.
    if (!found.Status(&status, &problem) || (status & platform::kDnDisableable) == 0 ||
        problem == platform::kCmProbHardwareDisabled)
      return false;
    // Equal values mean there is work to do: enable is true and the device is disabled, or enable
    // is false and it runs. Otherwise it already has the wanted state.
    if (IsDisabled(status, problem) != enable) return false;
    if (devices.ChangeState(found.set(), found.device(),
                            enable ? platform::kDicsEnable : platform::kDicsDisable,
                            platform::kDicsFlagGlobal, 0) != platform::kErrorSuccess)
      return false;
    // An accepted request is not proof, so the status is read again. After an enable, IsDisabled
    // must now be false, which differs from enable and gives true.
    return found.Status(&status, &problem) && IsDisabled(status, problem) != enable;
  }();
  // The reporter may be an empty function, and calling one would throw.
  if (enable && !changed && report_fatal) report_fatal(kFatalEnableFailed);
  return changed;
}

// When the status cannot be read the answer is false, the same as for a driver that is not loaded.
bool IsDriverLoaded(platform::DeviceManager& devices, std::string_view service) {
  std::uint32_t status = 0, problem = 0;
  return ServiceDevice(devices, service).Status(&status, &problem) &&
         (status & platform::kDnDriverLoaded) != 0;
}

}  // namespace tovix::adapter
