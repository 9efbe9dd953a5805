// The simulated device manager, device files and shared memory.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/sim/machine_state.h"

namespace tovix::sim::detail {

using platform::kErrorSuccess;
using platform::WinError;

namespace {

// Sizes are compared first because std::equal reads b for the whole length of a. The casts matter:
// std::tolower is undefined for a negative char, which bytes above 127 can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Adds the terminator as a counted byte, as registry string sizes include it: "Net" becomes 4
// bytes. Even an empty text gives 1 byte, so it does not read as a missing value in
// GetDeviceRegistryProperty.
std::string Sz(const std::string& text) {
  return text + '\0';
}

// Each item ends in a zero byte and one more closes the list: {"AB", "C"} becomes A B 0 C 0 0, 6
// bytes.
std::string MultiSz(const std::vector<std::string>& items) {
  std::string bytes;
  for (const std::string& s : items) bytes += s + '\0';
  return bytes + '\0';
}

}  // namespace

// ---------------------------------------------------------------- device manager

SimDeviceManager::SimDeviceManager(MachineState& m)
    : m_(m), ordinary_enabled_(m.layout.devices().size(), true) {}

// Ordinary devices have a negative card index and count as present at all times; a card's presence
// is read from its slot, so the caller holds m_.mutex.
bool SimDeviceManager::PresentLocked(std::size_t device) const {
  const int card = m_.layout.devices()[device].card;
  return card < 0 || m_.cards[static_cast<std::size_t>(card)].present;
}

// The set is a snapshot of layout indices taken now. It is not updated when a card comes or goes,
// so DeviceLocked tests presence again on each use.
WinError SimDeviceManager::GetClassDevs(const platform::Guid* class_guid, std::uint32_t flags,
                                        platform::DeviceSet* set) {
  const bool all = (flags & platform::kDigcfAllClasses) != 0;
  if (!all && !class_guid) return platform::kErrorInvalidParameter;
  std::lock_guard lock(m_.mutex);
  std::vector<std::size_t> members;
  const auto& devices = m_.layout.devices();
  for (std::size_t d = 0; d < devices.size(); ++d) {
    if (!all && !(devices[d].class_guid == *class_guid)) continue;
    if ((flags & platform::kDigcfPresent) && !PresentLocked(d)) continue;
    members.push_back(d);
  }
  *set = next_set_++;
  sets_[*set] = std::move(members);
  return kErrorSuccess;
}

WinError SimDeviceManager::EnumDeviceInfo(platform::DeviceSet set, std::uint32_t index,
                                          platform::DeviceInfoData* device) {
  std::lock_guard lock(m_.mutex);
  const auto it = sets_.find(set);
  if (it == sets_.end()) return platform::kErrorInvalidHandle;
  if (index >= it->second.size()) return platform::kErrorNoMoreItems;
  const std::size_t d = it->second[index];
  device->class_guid = m_.layout.devices()[d].class_guid;
  // Instance numbers are the layout index plus one, which leaves 0 to mean no device: index 2 is
  // number 3. The functions below subtract the one again.
  device->dev_inst = static_cast<platform::DevInst>(d + 1);
  return kErrorSuccess;
}

WinError SimDeviceManager::DestroyDeviceInfoList(platform::DeviceSet set) {
  std::lock_guard lock(m_.mutex);
  return sets_.erase(set) ? kErrorSuccess : platform::kErrorInvalidHandle;
}

// Turns a set's entry back into a layout index, with m_.mutex held by the caller. The device must
// be a member of this very set, not just exist in the layout; a member whose card is no longer
// present gives kErrorNoSuchDevinst. On an error *index is untouched.
WinError SimDeviceManager::DeviceLocked(platform::DeviceSet set,
                                        const platform::DeviceInfoData& device,
                                        std::size_t* index) const {
  const auto it = sets_.find(set);
  if (it == sets_.end()) return platform::kErrorInvalidHandle;
  const std::size_t d = device.dev_inst - 1;
  if (device.dev_inst == 0 ||
      std::find(it->second.begin(), it->second.end(), d) == it->second.end())
    return platform::kErrorInvalidParameter;
  if (!PresentLocked(d)) return platform::kErrorNoSuchDevinst;
  *index = d;
  return kErrorSuccess;
}

WinError SimDeviceManager::GetDeviceInstanceId(platform::DeviceSet set,
                                               const platform::DeviceInfoData& device,
                                               std::string* id) {
  std::lock_guard lock(m_.mutex);
  std::size_t d = 0;
  if (const WinError e = DeviceLocked(set, device, &d); e != kErrorSuccess) return e;
  *id = m_.layout.devices()[d].instance_id;
  return kErrorSuccess;
}

// Serves the size query and the read alike: *required is filled before the buffer is tested, so a
// caller with a null or short buffer learns the size. For a class name "Net", a 3-byte buffer gets
// kErrorInsufficientBuffer with *required 4. *type is written on success only.
WinError SimDeviceManager::GetDeviceRegistryProperty(platform::DeviceSet set,
                                                     const platform::DeviceInfoData& device,
                                                     std::uint32_t property,
                                                     platform::RegType* type, std::uint8_t* buffer,
                                                     std::uint32_t size, std::uint32_t* required) {
  std::string bytes;
  platform::RegType value_type = platform::kRegSz;
  {
    std::lock_guard lock(m_.mutex);
    std::size_t d = 0;
    if (const WinError e = DeviceLocked(set, device, &d); e != kErrorSuccess) return e;
    const DeviceLayout& l = m_.layout.devices()[d];
    // An empty field here means the device lacks the property: no bytes are produced, and the call
    // ends in kErrorInvalidData, as for an unknown property code.
    auto text = [](const std::string& s) { return s.empty() ? std::string() : Sz(s); };
    switch (property) {
      case platform::kSpdrpDeviceDesc:
        bytes = Sz(l.description);
        break;
      case platform::kSpdrpHardwareId:
        bytes = MultiSz(l.hardware_ids);
        value_type = platform::kRegMultiSz;
        break;
      case platform::kSpdrpService:
        bytes = text(l.service);
        break;
      case platform::kSpdrpClass:
        bytes = Sz(l.class_name);
        break;
      case platform::kSpdrpClassGuid:
        bytes = Sz(platform::FormatGuid(l.class_guid));
        break;
      case platform::kSpdrpDriver:
        bytes = text(l.driver_key_name);
        break;
      case platform::kSpdrpMfg:
        bytes = Sz(l.manufacturer);
        break;
      case platform::kSpdrpFriendlyName:
        bytes = text(l.friendly_name);
        break;
      default:
        break;
    }
  }
  if (bytes.empty()) return platform::kErrorInvalidData;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (required) *required = needed;
  if (!buffer || size < needed) return platform::kErrorInsufficientBuffer;
  std::memcpy(buffer, bytes.data(), needed);
  if (type) *type = value_type;
  return kErrorSuccess;
}

// Device life changes under the lock, while the broadcasts it causes are gathered in `out` and
// sent after the release. The device is looked up before the rights are tested, so a bad entry is
// reported as such whatever the account.
WinError SimDeviceManager::ChangeState(platform::DeviceSet set,
                                       const platform::DeviceInfoData& device,
                                       std::uint32_t state_change, std::uint32_t /*scope*/,
                                       std::uint32_t /*hardware_profile*/) {
  if (state_change != platform::kDicsEnable && state_change != platform::kDicsDisable &&
      state_change != platform::kDicsPropChange)
    return platform::kErrorInvalidParameter;
  Broadcasts out;
  {
    std::lock_guard lock(m_.mutex);
    std::size_t d = 0;
    if (const WinError e = DeviceLocked(set, device, &d); e != kErrorSuccess) return e;
    if (!m_.administrator()) return platform::kErrorAccessDenied;
    const DeviceLayout& l = m_.layout.devices()[d];
    // An ordinary device is just an enabled flag in this class: nothing starts or stops, nothing
    // is broadcast, and a property change has no effect.
    if (l.card < 0) {
      if (state_change == platform::kDicsDisable && !l.disableable)
        return platform::kErrorNotDisableable;
      if (state_change != platform::kDicsPropChange)
        ordinary_enabled_[d] = state_change == platform::kDicsEnable;
      return kErrorSuccess;
    }
    const auto card = static_cast<std::size_t>(l.card);
    CardSlot& slot = m_.cards[card];
    switch (state_change) {
      case platform::kDicsEnable:
        if (!slot.enabled) {
          slot.enabled = true;
          m_.PersistEnabledLocked(card);
        }
        // Called even when the slot was enabled already, so that the card is brought in line with
        // its slot in either case; the registry is written just on a change.
        m_.UpdateCardLocked(card, &out);
        break;
      case platform::kDicsDisable:
        if (slot.hardware_disabled) return platform::kErrorNotDisableable;
        if (slot.enabled) {
          slot.enabled = false;
          m_.PersistEnabledLocked(card);
        }
        m_.UpdateCardLocked(card, &out);
        break;
      default:  // a property change restarts a started device
        // The new start reads the TCP/IP settings again (see CardSlot::address), which is how
        // changed ones take effect. A stopped card stays stopped.
        if (slot.card->running()) {
          m_.StopCardLocked(card, &out);
          m_.StartCardLocked(card, &out);
        }
        break;
    }
  }
  // m_.mutex is not recursive: a listener that called back into this class under it would
  // deadlock.
  m_.notifications->Send(out);
  return kErrorSuccess;
}

// Works on the instance number alone, without a set. The status comes from the enabled and
// hardware flags, not from whether the card is running at this moment.
platform::ConfigRet SimDeviceManager::GetDevNodeStatus(platform::DevInst dev_inst,
                                                       std::uint32_t* status,
                                                       std::uint32_t* problem) {
  std::lock_guard lock(m_.mutex);
  if (dev_inst == 0 || dev_inst > m_.layout.devices().size()) return platform::kCrInvalidDevNode;
  const std::size_t d = dev_inst - 1;
  if (!PresentLocked(d)) return platform::kCrNoSuchDevNode;
  const DeviceLayout& l = m_.layout.devices()[d];
  std::uint32_t s = platform::kDnNtEnumerator | platform::kDnNtDriver;
  std::uint32_t p = 0;
  bool enabled = ordinary_enabled_[d];
  bool disableable = l.disableable;
  if (l.card >= 0) {
    const CardSlot& slot = m_.cards[static_cast<std::size_t>(l.card)];
    s |= platform::kDnRemovable;
    enabled = slot.enabled;
    if (slot.hardware_disabled) {
      disableable = false;
      p = platform::kCmProbHardwareDisabled;
    }
  }
  if (disableable) s |= platform::kDnDisableable;
  if (p == 0 && !enabled) p = platform::kCmProbDisabled;
  // The | binds tighter than ?:, so a device gets either the problem bit or both loaded and
  // started, never a mix.
  s |= p != 0 ? platform::kDnHasProblem : platform::kDnDriverLoaded | platform::kDnStarted;
  *status = s;
  *problem = p;
  return platform::kCrSuccess;
}

platform::ConfigRet SimDeviceManager::GetDeviceId(platform::DevInst dev_inst, std::string* id,
                                                  std::uint32_t size) {
  std::lock_guard lock(m_.mutex);
  if (dev_inst == 0 || dev_inst > m_.layout.devices().size()) return platform::kCrInvalidDevNode;
  if (!PresentLocked(dev_inst - 1)) return platform::kCrNoSuchDevNode;
  const std::string& text = m_.layout.devices()[dev_inst - 1].instance_id;
  // `size` counts the terminator: an id of 20 characters needs 21.
  if (text.size() + 1 > size) return platform::kCrBufferSmall;
  *id = text;
  return platform::kCrSuccess;
}

// ---------------------------------------------------------------- device files

WinError SimDeviceFiles::QueryDosDeviceNames(char* buffer, std::uint32_t size,
                                             std::uint32_t* stored) {
  // Builds a list of zero-terminated names closed by an extra zero byte, the system names first.
  // *stored counts those zeros too. When the buffer is too small, neither it nor *stored is
  // written.
  std::string list;
  for (const std::string& name : m_.layout.system_dos_names()) list += name + '\0';
  for (std::size_t i = 0; i < m_.cards.size(); ++i) {
    // A device file exists while its driver runs the device.
    if (!m_.cards[i].card->running()) continue;
    for (const std::string& name : m_.layout.cards()[i].dos_names) list += name + '\0';
  }
  list += '\0';
  if (list.size() > size) return platform::kErrorInsufficientBuffer;
  std::memcpy(buffer, list.data(), list.size());
  *stored = static_cast<std::uint32_t>(list.size());
  return kErrorSuccess;
}

WinError SimDeviceFiles::Open(std::string_view path, platform::DeviceHandle* handle) {
  static constexpr std::string_view kPrefix = "\\\\.\\";
  if (path.substr(0, kPrefix.size()) != kPrefix) return platform::kErrorFileNotFound;
  const std::string_view name = path.substr(kPrefix.size());
  // -2 means no match yet, -1 a system device, 0 and up a card index. System names are tried
  // first, and the card loop ends at the first card that matches.
  int target = -2;
  for (const std::string& n : m_.layout.system_dos_names())
    if (EqualsNoCase(n, name)) target = -1;
  for (std::size_t i = 0; i < m_.cards.size() && target == -2; ++i) {
    if (!m_.cards[i].card->running()) continue;
    for (const std::string& n : m_.layout.cards()[i].dos_names)
      if (EqualsNoCase(n, name)) target = static_cast<int>(i);
  }
  if (target == -2) return platform::kErrorFileNotFound;
  std::lock_guard lock(m_.mutex);
  *handle = next_handle_++;
  handles_[*handle] = target;
  return kErrorSuccess;
}

WinError SimDeviceFiles::IoControl(platform::DeviceHandle handle, std::uint32_t code,
                                   const void* in, std::uint32_t in_size, void* out,
                                   std::uint32_t out_size, std::uint32_t* returned) {
  card::CardDriver* card = nullptr;
  {
    std::lock_guard lock(m_.mutex);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return platform::kErrorInvalidHandle;
    if (it->second < 0) return platform::kErrorInvalidFunction;
    const CardSlot& slot = m_.cards[static_cast<std::size_t>(it->second)];
    if (!slot.present) return platform::kErrorDeviceNotConnected;
    // The pointer outlives the lock because cards live as long as the machine; the query then runs
    // without holding up the other services.
    card = slot.card.get();
  }
  if (code != platform::kIoctlNdisQueryGlobalStats) return platform::kErrorInvalidFunction;
  if (!in || in_size < 4) return platform::kErrorInvalidParameter;
  std::uint32_t oid = 0;
  std::memcpy(&oid, in, 4);
  std::uint32_t count = 0;
  const WinError result =
      card->QueryGlobalStats(oid, static_cast<std::uint8_t*>(out), out_size, &count);
  if (returned) *returned = count;
  return result;
}

WinError SimDeviceFiles::Close(platform::DeviceHandle handle) {
  std::lock_guard lock(m_.mutex);
  return handles_.erase(handle) ? kErrorSuccess : platform::kErrorInvalidHandle;
}

// Hands out the card's own block, not a copy, so the caller must not free it. Address 0 matches no
// card, and a card that is not running gives null just as an unknown address does.
std::uint8_t* SimDeviceFiles::MapSharedBlock(std::uint32_t address, std::uint32_t size) {
  if (address == 0 || size > card::kSharedBlockSize) return nullptr;
  for (std::size_t i = 0; i < m_.cards.size(); ++i)
    if (m_.layout.cards()[i].shared_address == address && m_.cards[i].card->running())
      return m_.cards[i].card->SharedBlock();
  return nullptr;
}

}  // namespace tovix::sim::detail
