// The card's driver front: what the machine plugs into its device manager, device
// files, shared memory and WMI for one card. It answers the driver's contract (the
// device file's requests, the WMI classes, the shared status block of Windows 98) and
// reads the driver parameters of the card's registry key; what it reports comes from the
// radio behind it (card_radio.h): the simulated machine's or the computer's own. The
// machine owns the cards and drives their device life (start, stop, pull out).
//
// All calls are thread-safe: one lock guards the front and every call into its radio.
// Windows 98 first edition needs a timer: nobody calls the driver to read its shared
// block, so the front refreshes the block on a clock timer while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/card/card_radio.h"
#include "platform/card/card_types.h"
#include "platform/card/driver_contract.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/wmi.h"

namespace tovix::card {

// The four paths the program takes to the driver, by Windows version.
enum class WindowsClass { kNt4, kNt5, k98, k9x };

// One card as the machine description gives it.
struct CardDescription {
  std::string subsystem_id = "1022168C";  // subsystem device + vendor, upper-case hex
  std::uint16_t vendor_id = 0x168C;
  std::uint16_t device_id = 0x0013;
  std::string mac = "00-03-7F-00-00-01";
  std::string
      pci_instance_id;  // "PCI\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01\..." (derived when empty)
  std::string description = "Wireless LAN Card a/b";
  std::string friendly_name;          // empty: none
  std::string instance_key = "0000";  // the four-digit driver subkey
  std::string service = "VOVUZ50";
  std::string driver_file = "vovuz50.sys";
  std::string driver_file_version = "3.1.0.107";
  std::uint16_t ndis_driver_version = 0x0501;  // high byte major, low byte minor
  std::string driver_version = "3.1.0.107";    // "DriverVersion" of the driver key
  std::string driver_date = "2003-06-12T10:15:00";
  std::uint32_t regulatory_domain_raw = 0x4A50;
  bool enabled = true;             // device manager: disabled by the user when false
  bool present = true;             // plugged in
  bool hardware_switch_on = true;  // the radio's hardware switch
  card::Abilities abilities = card::kOriginalAbilities;
};

// A simulated card of today ("generation": "today"): every suite, three bands, a 2x2 radio.
inline constexpr card::Abilities kTodaysAbilities{
    0xFF, card::kBand24GHz | card::kBand5GHz | card::kBand6GHz, 2402000};

// For the machine tool's "show".
struct CardState {
  bool running = false;
  bool radio_on = false;  // the driver's radio setting (the hardware switch aside)
  bool hardware_switch_on = false;
  bool associated = false;
  bool scanning = false;
  std::string ssid, bssid;  // of the joined cell, empty when none
  std::uint32_t channel_word = 0;
  int rssi = 0;
  std::uint32_t xmit_rate = 0, rcv_rate = 0;
  std::uint32_t xmit_ok = 0, rcv_ok = 0;
};

class CardDriver {
 public:
  CardDriver(CardDescription desc, WindowsClass cls, platform::Clock& clock,
             platform::Registry& hive, std::unique_ptr<CardRadio> radio);
  virtual ~CardDriver();
  CardDriver(const CardDriver&) = delete;
  CardDriver& operator=(const CardDriver&) = delete;

  const CardDescription& description() const;
  WindowsClass windows_class() const;
  // The adapter's driver key under HKEY_LOCAL_MACHINE, by Windows class:
  // NT4 "SYSTEM\CurrentControlSet\Services\<NT4 service instance>\Parameters";
  // NT5 "SYSTEM\CurrentControlSet\Control\Class\{4D36E972-...}\<instance key>";
  // 98 and 9x "SYSTEM\CurrentControlSet\Services\Class\Net\<instance key>".
  std::string DriverKeyPath() const;
  // NT4 names each adapter as a service of its own: the driver's service followed by
  // the adapter's number (instance key 0000 → "VOVUZ501").
  std::string Nt4ServiceInstance() const;
  // The name the driver's WMI instances carry and the program lists the adapter by:
  // NT5 the friendly name, else the description; 98 and 9x the same prefixed with
  // "[" + instance key + "]"; NT4 the service instance.
  std::string InstanceName() const;

  // Which ways to the driver exist for the Windows class.
  bool HasWmi() const;
  bool HasDeviceFile() const;
  bool HasSharedBlock() const;

  // Device started (boot, enable, restart, re-insertion): reads its driver-key
  // parameters and starts its radio with them.
  void Start();
  // Disabled or pulled out: link lost, answers nothing.
  void Stop();
  bool running() const;
  // The switch on the card, flipped by the machine.
  void SetHardwareSwitch(bool on);

  // IOCTL_NDIS_QUERY_GLOBAL_STATS with a 4-byte OID, Win32 error semantics: a short
  // buffer gives kErrorMoreData with the needed size in `returned` and nothing copied;
  // a stopped card kErrorGenFailure; an OID the driver does not know kErrorNotSupported.
  platform::WinError QueryGlobalStats(std::uint32_t oid, std::uint8_t* out, std::uint32_t out_size,
                                      std::uint32_t* returned);

  // Windows 98 first edition: the shared status block (kSharedBlockSize bytes) that the
  // driver keeps current; the machine publishes its address as "SharedAddress" and maps
  // it for readers. Null on other classes. The address stays the same for the card's
  // life; the contents are refreshed on every call and on a timer while running.
  std::uint8_t* SharedBlock();

  // WMI, for SimWmi: a fresh instance of a class of the driver's (null when the card
  // has none: not running, no WMI on this class, or not a class of the driver's), and
  // an instance stored back.
  platform::WmiObjectPtr WmiInstance(std::string_view class_name);
  platform::HResult WmiPut(std::string_view class_name, const platform::WmiObject& object);
  // InstanceName() for the driver's classes, the provider's own name for
  // "MSWmi_ProviderInfo".
  std::string WmiInstanceName(std::string_view class_name) const;

  CardState State() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared with the shared-block timer, which may outlive a call
};

// The device instance ID: the description's, or one made up from its PCI identity.
std::string PciInstanceId(const CardDescription& desc);
// Boards with the 5 GHz radio only hear no 2.4 GHz cell.
bool IsDualBand(const CardDescription& desc);

}  // namespace tovix::card
