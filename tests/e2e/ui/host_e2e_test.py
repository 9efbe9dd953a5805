#!/usr/bin/env python3
"""The real `tovix --host` window on a private desktop, its Wi-Fi a NetworkManager of the
test's own: python3-dbusmock's NetworkManager template on a private system bus that the test
starts and ends (the computer's own system bus is never touched). The window is driven as
in ui_e2e_test.py; what NetworkManager was asked is read from the mock's call log.

    host_e2e_test.py --tovix BIN --machine-tool BIN --ctl BIN [unittest arguments]
"""

import contextlib
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidrive  # noqa: E402
import ui_e2e_test as ui  # noqa: E402
from uidrive import wait_until  # noqa: E402

import dbus  # noqa: E402

NM = "org.freedesktop.NetworkManager"
MANAGER = "/org/freedesktop/NetworkManager"
MOCK = "org.freedesktop.DBus.Mock"
DEVICE = "/org/freedesktop/NetworkManager/Devices/wlan0"
MODIFY_SYSTEM = "org.freedesktop.NetworkManager.settings.modify.system"

# The default simulated machine's six cells, as NetworkManager reports them: name, SSID,
# BSSID, mode (2 infrastructure, 1 ad-hoc), MHz, kbit/s, strength, security.
CELLS = [
    ("ap1", "OpenAir", "00:0B:6B:00:00:01", 2, 2437, 11000, 70, 0),
    ("ap2", "OpenAir5", "00:0B:6B:00:00:02", 2, 5180, 54000, 55, 0),
    ("ap3", "Office", "00:0B:6B:00:00:03", 2, 2462, 54000, 60, 1),
    ("ap4", "Office5", "00:0B:6B:00:00:04", 2, 5260, 54000, 45, 1),
    ("ap5", "Workgroup", "02:00:5E:10:00:01", 1, 2412, 11000, 35, 0),
    ("ap6", "Workgroup5", "02:00:5E:10:00:02", 1, 5745, 54000, 30, 0),
]
OFFICE_AP = "/org/freedesktop/NetworkManager/AccessPoint/ap3"
OPENAIR_AP = "/org/freedesktop/NetworkManager/AccessPoint/ap1"
# Office's strength, 60 %, is RSSI 36: level 3 of the set for cells not on 802.11b.
OFFICE_ICON = "icon 175"


class NetworkManager:
    """NetworkManager's stand-in on a system bus of the test's own."""

    def __init__(self, session):
        self.session = session
        self.dir = tempfile.mkdtemp(prefix="nm", dir=session.dir)
        log = os.path.join(self.dir, "nm.log")
        self.bus_process, self.address = uidrive._start_reporting(
            session.spawn, ["dbus-daemon", "--session", "--nofork",
                            f"--address=unix:path={self.dir}/system_bus"],
            session.env, log, "the private system bus", lambda fd: [f"--print-address={fd}"])
        env = dict(session.env, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.process = session.spawn(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "networkmanager"], env, log)
        self.bus = dbus.bus.BusConnection(self.address)
        wait_until(lambda: self.bus.name_has_owner(NM), what="NetworkManager's stand-in")
        self.mock = self.interface("/org/freedesktop", MOCK)
        self.interface(MANAGER, MOCK).AddMethod(
            NM, "GetPermissions", "", "a{ss}", f"ret = {{'{MODIFY_SYSTEM}': 'yes'}}")

    def close(self):
        self.bus.close()
        self.session.end(self.process)
        self.session.end(self.bus_process)

    def interface(self, path, name):
        return dbus.Interface(self.bus.get_object(NM, path), name)

    def add_device(self, cells=None, iface="wlan0"):
        """A Wi-Fi device with `cells` (the module's CELLS as they are now when none)."""
        self.mock.AddWiFiDevice(iface, iface, dbus.Int32(30))
        device = f"/org/freedesktop/NetworkManager/Devices/{iface}"
        for cell in CELLS if cells is None else cells:
            name, ssid, bssid, mode, mhz, rate, strength, security = cell
            if iface != "wlan0":
                name = f"{iface}{name}"
            self.mock.AddAccessPoint(device, name, ssid, bssid, dbus.UInt32(mode),
                                     dbus.UInt32(mhz), dbus.UInt32(rate), dbus.Byte(strength),
                                     dbus.UInt32(security))

    def add_access_point(self, name, ssid, bssid, mhz=2437, strength=50, ssid_bytes=None):
        """An open infrastructure cell; `ssid_bytes` when its name is no UTF-8."""
        path = self.mock.AddAccessPoint(DEVICE, name, ssid, bssid, dbus.UInt32(2),
                                        dbus.UInt32(mhz), dbus.UInt32(54000),
                                        dbus.Byte(strength), dbus.UInt32(0))
        if ssid_bytes is not None:
            self.mock.SetProperty(path, "org.freedesktop.NetworkManager.AccessPoint", "Ssid",
                                  dbus.ByteArray(ssid_bytes))
        return path

    def refuse_activations(self, message):
        """ActivateConnection is refused from now on, as for a user without the right."""
        self.interface(MANAGER, MOCK).AddMethod(
            NM, "ActivateConnection", "ooo", "o",
            f"raise dbus.exceptions.DBusException({message!r}, "
            "name='org.freedesktop.NetworkManager.PermissionDenied')")

    def remove_device(self, cells=None, iface="wlan0"):
        """What NetworkManager does when the device leaves."""
        device = f"/org/freedesktop/NetworkManager/Devices/{iface}"
        manager = self.interface(MANAGER, MOCK)
        devices = [d for d in self.interface(MANAGER, NM).GetDevices() if d != device]
        self.mock.SetProperty(MANAGER, NM, "Devices", dbus.Array(devices, signature="o"))
        manager.EmitSignal(NM, "DeviceRemoved", "o", [dbus.ObjectPath(device)])
        self.mock.RemoveObject(device)
        for cell in CELLS if cells is None else cells:
            name = cell[0] if iface == "wlan0" else f"{iface}{cell[0]}"
            self.mock.RemoveObject(f"/org/freedesktop/NetworkManager/AccessPoint/{name}")

    def set_wireless(self, on):
        self.mock.SetProperty(MANAGER, NM, "WirelessEnabled", dbus.Boolean(on))

    def remove_access_point(self, path):
        self.mock.RemoveAccessPoint(DEVICE, path)

    def calls(self, path, method):
        """The arguments of each call of `method` on `path`, oldest first."""
        return [args for _, args in self.interface(path, MOCK).GetMethodCalls(method)]

    def connection(self, name):
        """The settings of the connection named `name`, or None."""
        settings = self.interface("/org/freedesktop/NetworkManager/Settings",
                                  "org.freedesktop.NetworkManager.Settings")
        for path in settings.ListConnections():
            found = self.interface(path, "org.freedesktop.NetworkManager.Settings.Connection")
            values = found.GetSettings()
            if values["connection"]["id"] == name:
                return path, values
        return None


class HostTovix(uidrive.Tovix):
    """`tovix --host` with its state folder in the test's scratch folder, on `nm`'s bus."""

    def __init__(self, session, paths, nm, **options):
        super().__init__(session, paths, **options)
        self.env["XDG_STATE_HOME"] = self.dir
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = nm.address
        self.machine = os.path.join(self.dir, "tovix", "host")

    def start(self):
        self.process = self.session.spawn([self.paths.tovix, "--host", *self.args], self.env,
                                          self.log_path + ".stderr")


class HostWifi(ui.DesktopTest):

    @contextlib.contextmanager
    def host(self, device=True, settings=None, cells=None, **options):
        """NetworkManager's stand-in with (unless not `device`) wlan0 and its six cells, and
        `tovix --host` on it; both ended whatever happens. `settings` as in
        DesktopTest.program: put into the program's hive by a first start."""
        nm = NetworkManager(self.session)
        tovix = HostTovix(self.session, ui.PATHS, nm, **options)
        try:
            if device:
                nm.add_device(cells)
            if settings:
                tovix.start()
                tovix.wait_log("started")
                tovix.close()
                tovix.check_exit()
                for name, value in settings.items():
                    tovix.machine_tool("reg", "add", ui.SETTINGS_KEY, "/v", name, "/t",
                                       "REG_DWORD", "/d", str(value), "/f")
            tovix.start()
            yield nm, tovix
        except BaseException:
            print(tovix.diagnostics(), file=sys.stderr)
            raise
        finally:
            tovix.close()
            nm.close()
        tovix.check_exit()

    def test_scan_lists_the_six_networks(self):
        with self.host() as (nm, tovix):
            window = tovix.window()
            window.find("page tab", "Details of Network").select()
            available = window.find(uidrive.LIST_ROLES, "Available Networks")
            window.find("push button", "Scan").press()
            rows = wait_until(lambda: ui.listed(available, 6), what="six networks listed")
            # 11 Mbit/s cells are 802.11b, faster 2.4 GHz ones 802.11g; the level is the
            # strength's share of 60.
            self.assertEqual({row["SSID"]: (row["Channel No."], row["RSSI"]) for row in rows},
                             {"OpenAir": ("B/ 6/2.437GHz", "42"),
                              "OpenAir5": ("A/36/5.180GHz", "33"),
                              "Office": ("G/11/2.462GHz", "36"),
                              "Office5": ("A/52/5.260GHz", "27"),
                              "Workgroup": ("B/ 1/2.412GHz", "21"),
                              "Workgroup5": ("A/149/5.745GHz", "18")})
            wait_until(lambda: nm.calls(DEVICE, "RequestScan"), what="NetworkManager asked to scan")
            self.assertNotIn("box ", tovix.log())

    def test_a_wep_profile_connects_through_networkmanager(self):
        with self.host(answer_boxes=False) as (nm, tovix):
            window = tovix.window()
            ui.add_office_to_profiles(tovix, window, ui.OFFICE_KEY)

            found = wait_until(lambda: nm.connection("Wavorin: Office"),
                               what="NetworkManager given the Office connection")
            path, settings = found
            self.assertEqual(bytes(settings["802-11-wireless"]["ssid"]), b"Office")
            self.assertEqual(settings["802-11-wireless"]["mode"], "infrastructure")
            security = settings["802-11-wireless-security"]
            self.assertEqual(str(security["key-mgmt"]), "none")
            self.assertEqual(str(security["auth-alg"]), "open")
            self.assertEqual(str(security["wep-key0"]), ui.OFFICE_KEY)
            self.assertEqual(int(security["wep-key-type"]), 1)
            self.assertEqual(int(security["wep-tx-keyidx"]), 0)
            self.assertEqual(str(settings["connection"]["interface-name"]), "wlan0")
            activations = wait_until(lambda: nm.calls(MANAGER, "ActivateConnection"),
                                     what="the connection activated")
            self.assertEqual([str(a) for a in activations[-1]], [path, DEVICE, OFFICE_AP])

            wait_until(lambda: any(tip.startswith("SSID: Office\n") for tip in tovix.tips()),
                       what="the tooltip naming Office")
            wait_until(lambda: OFFICE_ICON in tovix.log().splitlines(),
                       what="the icon of Office's level")
            window.find("page tab", "General Information").select()
            wait_until(lambda: ui.label_after(window, "Profile Name") == "Office" and
                       ui.label_after(window, "Network Name (SSID)") == "Office",
                       what="the General page showing Office")

            # The key went to NetworkManager alone: nothing of ours has it in the clear.
            self.assertNotIn(ui.OFFICE_KEY, tovix.stderr() + tovix.log())
            for name in os.listdir(tovix.machine):
                with open(os.path.join(tovix.machine, name), "rb") as f:
                    self.assertNotIn(ui.OFFICE_KEY.encode(), f.read().upper(), name)

    def test_wireless_switched_off_turns_the_radio_off_on_the_page(self):
        with self.host() as (nm, tovix):
            window = tovix.window()
            window.find("page tab", "General Information").select()
            on = window.find("radio button", "On")
            off = window.find("radio button", "Off")
            wait_until(lambda: on.checked and not off.checked, what="the radio shown on")
            nm.set_wireless(False)
            wait_until(lambda: off.checked and not on.checked, what="the radio shown off")
            wait_until(lambda: "radio off" in tovix.ctl("state"), what="tovixctl: radio off")

    def test_the_device_leaving_empties_the_adapter_list_and_its_return_refills_it(self):
        with self.host() as (nm, tovix):
            window = tovix.window()
            wait_until(lambda: self.adapters(window) == ["Wi-Fi wlan0"],
                       what="wlan0 in the adapter list")
            nm.remove_device()
            wait_until(lambda: self.adapters(window) == [], what="the adapter list empty")
            nm.add_device()
            wait_until(lambda: self.adapters(window) == ["Wi-Fi wlan0"],
                       what="wlan0 back in the list", timeout=ui.GROUP_WALK)

    @staticmethod
    def adapters(window):
        """The adapter the adapter list shows (none when it is empty)."""
        return [box.name for box in window.find_all("combo box") if box.name.startswith("Wi-Fi ")]

    def test_a_group_walks_on_when_its_access_point_goes(self):
        with self.host(settings={"AutoProfileCheckTImer": ui.CHECK_PERIOD},
                       answer_boxes=False) as (nm, tovix):
            window = tovix.window()
            ui.tick_option(window, "Use the Profile Group")
            editor = ui.open_editor_on_scanned(tovix, window, "OpenAir")
            editor.find("push button", "OK").click()
            wait_until(lambda: not editor.showing, what="the editor closed")
            ui.add_office_to_profiles(tovix, window, ui.OFFICE_KEY, button="OK")
            ui.add_group(tovix, window, "Roaming", ["OpenAir", "Office"], button="Connect")

            wait_until(lambda: ui.in_use(tovix) == ("Roaming", "OpenAir"),
                       what="the group in use on OpenAir", timeout=ui.GROUP_WALK)
            wait_until(lambda: any(tip.startswith("SSID: OpenAir\n") for tip in tovix.tips()),
                       what="the tooltip naming OpenAir", timeout=ui.GROUP_WALK)

            nm.remove_access_point(OPENAIR_AP)
            wait_until(lambda: ui.in_use(tovix) == ("Roaming", "Office"),
                       what="the group walked to Office",
                       timeout=ui.CHECK_PERIOD + ui.GROUP_WALK)
            wait_until(lambda: tovix.tips()[-1].startswith("SSID: Office\n"),
                       what="the tooltip naming Office")
            office = nm.connection("Wavorin: Office")
            self.assertIsNotNone(office)
            self.assertEqual(str(nm.calls(MANAGER, "ActivateConnection")[-1][0]), office[0])

    def scanned(self, window, count):
        window.find("page tab", "Details of Network").select()
        available = window.find(uidrive.LIST_ROLES, "Available Networks")
        window.find("push button", "Scan").press()
        return wait_until(lambda: ui.listed(available, count), what=f"{count} networks listed")

    def connect_from_scan(self, tovix, window, shown):
        """Add to profiles on the cell shown as `shown`, Connect in the editor."""
        editor = ui.open_editor_on_scanned(tovix, window, shown)
        editor.find("push button", "Connect").click()
        wait_until(lambda: not editor.showing, what="the editor closed")

    def test_names_in_any_bytes_are_listed_and_connect_with_their_bytes(self):
        names = [("Caf\u00e9-G\u00e4ste", "Caf\u00e9-G\u00e4ste".encode()),
                 ("\U0001F4F6Home", "\U0001F4F6Home".encode()),
                 # Latin-1 bytes and a control byte: no UTF-8, shown with escapes
                 ("Caf\\xE9\\x07", b"Caf\xe9\x07")]
        # These alone, so that every row shows without scrolling.
        with self.host(answer_boxes=False, cells=[]) as (nm, tovix):
            for i, (_, ssid) in enumerate(names):
                nm.add_access_point(f"n{i}", "x", f"00:0C:6B:00:00:0{i}", ssid_bytes=ssid)
            window = tovix.window()
            rows = self.scanned(window, 3)
            shown = {row["SSID"] for row in rows}
            for text, _ in names:
                self.assertIn(text, shown)
            for text, ssid in names:
                with self.subTest(ssid=ssid):
                    self.connect_from_scan(tovix, window, text)
                    found = wait_until(
                        lambda: next((c for c in self.connections(nm)
                                      if bytes(c[1]["802-11-wireless"]["ssid"]) == ssid), None),
                        what=f"a connection to {ssid!r}")
                    # Sent as the store holds it: the connection is made from the profile.
                    wait_until(lambda: str(nm.calls(MANAGER, "ActivateConnection")[-1][0]) ==
                               found[0], what=f"the connection to {ssid!r} activated")
        self.assertEqual(tovix.exit_status, 0)

    def connections(self, nm):
        settings = nm.interface("/org/freedesktop/NetworkManager/Settings",
                                "org.freedesktop.NetworkManager.Settings")
        out = []
        for path in settings.ListConnections():
            found = nm.interface(path, "org.freedesktop.NetworkManager.Settings.Connection")
            out.append((str(path), found.GetSettings()))
        return out

    def test_a_6ghz_network_shows_its_channel(self):
        with self.host() as (nm, tovix):
            nm.add_access_point("six", "SixE", "00:0C:6B:00:00:60", mhz=5955)
            nm.add_access_point("odd", "Odd", "00:0C:6B:00:00:61", mhz=0)
            window = tovix.window()
            rows = {row["SSID"]: row for row in self.scanned(window, 8)}
            self.assertEqual(rows["SixE"]["Channel No."], "E/ 1/5.955GHz")
            self.assertEqual(rows["Odd"]["Channel No."], "--")
            self.assertEqual(rows["OpenAir5"]["Channel No."], "A/36/5.180GHz")
        self.assertEqual(tovix.exit_status, 0)

    def test_with_60_networks_the_strongest_is_listed(self):
        with self.host() as (nm, tovix):
            # NetworkManager lists the strongest last, beyond the 32 of the original card.
            for i in range(54):
                nm.add_access_point(f"c{i}", f"Crowd{i:02}", f"00:0D:6B:00:00:{i:02X}",
                                    strength=20 + i % 30)
            window = tovix.window()
            rows = self.scanned(window, 60)
            self.assertIn("Crowd53", [row["SSID"] for row in rows])
            nm.add_access_point("top", "Strongest", "00:0D:6B:00:01:00", strength=99)
            window.find("push button", "Scan").press()
            available = window.find(uidrive.LIST_ROLES, "Available Networks")
            rows = wait_until(lambda: ui.listed(available, 61), what="61 networks listed")
            self.assertIn("Strongest", [row["SSID"] for row in rows])
        self.assertEqual(tovix.exit_status, 0)

    def test_a_refused_activation_is_told(self):
        with self.host(answer_boxes=False) as (nm, tovix):
            nm.refuse_activations("Not authorized to control networking.")
            window = tovix.window()
            self.connect_from_scan(tovix, window, "OpenAir")
            tovix.wait_log("notify Not connected: OpenAir|NetworkManager does not permit "
                           "this account to connect the profile OpenAir: Not authorized to "
                           "control networking.")
        self.assertEqual(tovix.exit_status, 0)

    def test_the_default_profile_without_a_network_name_is_refused_with_a_text(self):
        with self.host(answer_boxes=False) as (nm, tovix):
            window = tovix.window()
            window.find("page tab", "Details of Network").select()
            profiles = window.find(uidrive.LIST_ROLES, "Setting Networks")
            wait_until(lambda: "Default" in [row[0] for row in profiles.rows()],
                       what="the Default profile listed")
            # Another profile in use first, so that Connect on Default applies it.
            self.connect_from_scan(tovix, window, "OpenAir")
            wait_until(lambda: nm.connection("Wavorin: OpenAir"), what="OpenAir connected")
            profiles.pick_row("Default")
            window.find("push button", "Connect").click()
            tovix.wait_log("notify Not connected: Default|The profile Default has no network "
                           "name (SSID)")
            self.assertIsNone(nm.connection("Wavorin: Default"))
        self.assertEqual(tovix.exit_status, 0)

    TRAVEL = [("usb1", "Travel", "00:0E:6B:00:00:01", 2, 2412, 54000, 80, 0)]

    def test_when_the_first_of_two_devices_goes_the_second_stays_and_connects(self):
        with self.host(answer_boxes=False) as (nm, tovix):
            nm.add_device(cells=self.TRAVEL, iface="wlan1")
            window = tovix.window()
            wait_until(lambda: self.adapters(window) == ["Wi-Fi wlan0"],
                       what="wlan0 the adapter shown")
            nm.remove_device()
            wait_until(lambda: self.adapters(window) == ["Wi-Fi wlan1"],
                       what="wlan1 the adapter shown", timeout=ui.GROUP_WALK)
            self.connect_from_scan(tovix, window, "Travel")
            found = wait_until(lambda: nm.connection("Wavorin: Travel"),
                               what="NetworkManager given the Travel connection")
            self.assertEqual(str(found[1]["connection"]["interface-name"]), "wlan1")
            wait_until(lambda: str(nm.calls(MANAGER, "ActivateConnection")[-1][1]) ==
                       "/org/freedesktop/NetworkManager/Devices/wlan1",
                       what="Travel activated on wlan1")
        self.assertEqual(tovix.exit_status, 0)

    def test_a_device_plugged_in_while_running_is_a_card_at_once(self):
        with self.host(answer_boxes=False) as (nm, tovix):
            window = tovix.window()
            wait_until(lambda: self.adapters(window) == ["Wi-Fi wlan0"],
                       what="wlan0 the adapter shown")
            nm.add_device(cells=self.TRAVEL, iface="wlan1")
            # Listed at once, under the name of its place until the next start.
            box = next(b for b in window.find_all("combo box") if b.name.startswith("Wi-Fi "))
            wait_until(lambda: self.choose(box, "Wi-Fi device 2"), what="the new card chosen",
                       timeout=ui.GROUP_WALK)
            wait_until(lambda: self.adapters(window) == ["Wi-Fi device 2"],
                       what="the new card the adapter shown")
            # Its radio is the new device's: its scan is the device's.
            rows = self.scanned(window, 1)
            self.assertEqual(rows[0]["SSID"], "Travel")
            # The first device goes: the new one stays, and connects.
            nm.remove_device()
            wait_until(lambda: self.adapters(window) == ["Wi-Fi device 2"],
                       what="the new card still shown", timeout=ui.GROUP_WALK)
            self.connect_from_scan(tovix, window, "Travel")
            wait_until(lambda: [str(a[1]) for a in nm.calls(MANAGER, "ActivateConnection")][-1:] ==
                       ["/org/freedesktop/NetworkManager/Devices/wlan1"],
                       what="Travel activated on wlan1")
        self.assertEqual(tovix.exit_status, 0)

    @staticmethod
    def choose(box, item):
        try:
            box.choose(item, timeout=3)
            return True
        except uidrive.DriverError:
            return False

    def test_without_the_right_the_missing_permission_is_named(self):
        nm = NetworkManager(self.session)
        tovix = HostTovix(self.session, ui.PATHS, nm)
        try:
            nm.interface(MANAGER, MOCK).AddMethod(
                NM, "GetPermissions", "", "a{ss}", f"ret = {{'{MODIFY_SYSTEM}': 'no'}}")
            nm.add_device()
            tovix.start()
            status = tovix.process.wait(timeout=uidrive.START_TIMEOUT)
            boxes = [line for line in tovix.log().splitlines() if line.startswith("box ")]
            self.assertEqual(len(boxes), 2, boxes)
            self.assertIn("Since the authority of logon account is insufficient", boxes[0])
            self.assertIn(f"the permission {MODIFY_SYSTEM} (its answer: \"no\")", boxes[1])
            self.assertIn("polkit", boxes[1])
            # Ended by the program, not by a signal or a crash.
            self.assertGreaterEqual(status, 0)
        except BaseException:
            print(tovix.diagnostics(), file=sys.stderr)
            raise
        finally:
            tovix.close()
            nm.close()

    def test_without_networkmanager_it_says_so_and_ends(self):
        nm = NetworkManager(self.session)
        tovix = HostTovix(self.session, ui.PATHS, nm, expect_exit=1)
        try:
            self.session.end(nm.process)  # the bus stays, NetworkManager is gone
            tovix.start()
            tovix.process.wait(timeout=uidrive.START_TIMEOUT)
            self.assertIn("NetworkManager is not running", tovix.stderr())
            # Said in a box as well, for someone who started it from a menu.
            self.assertIn("box Error|The Wavorin program cannot start:", tovix.log())
            self.assertIn("NetworkManager is not running", tovix.log())
        finally:
            tovix.close()
            nm.close()
        tovix.check_exit()


if __name__ == "__main__":
    ui.main()
