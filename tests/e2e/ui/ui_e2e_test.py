#!/usr/bin/env python3
"""The real tovix window driven as a user drives it: pages chosen, buttons pressed, lists
read, through the accessibility bus on a private virtual desktop; the effect checked with
tovixctl and tovix-machine as another terminal would.

    ui_e2e_test.py --tovix BIN --machine-tool BIN --ctl BIN [unittest arguments]

One desktop per process (CTest runs each test class as a test of its own, with a desktop of its
own); every test starts its own program on a machine folder of its own.
"""

import argparse
import contextlib
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidrive  # noqa: E402
from uidrive import read_text, wait_until  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))

PATHS = None


SETTINGS_KEY = r"HKCU\SOFTWARE\ZENDOR\PRAMET\Settings"
OFFICE_KEY = "0A1B2C3D4E"  # the WEP key the "Office" access point of the default machine asks


def card_link(show_output):
    """The SSID the simulated card is associated with, from `tovix-machine show`; None
    without a link."""
    match = re.search(r'^\s*link\s+"([^"]*)"', show_output, re.MULTILINE)
    return match.group(1) if match else None


def driver_key(tovix):
    """The registry key of card 0's driver (its profile store lies beneath)."""
    match = re.search(r"^\s*driver key\s+(\S.*)$", tovix.machine_tool("show"), re.MULTILINE)
    return match.group(1).strip()


def registry_values(reg_query_output):
    """{key path: {value name: data}} from `tovix-machine reg query ... /s`."""
    keys, key = {}, None
    for line in reg_query_output.splitlines():
        if line.startswith("HKEY_"):
            key = keys.setdefault(line.strip(), {})
        elif key is not None and line.startswith("    "):
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                key[parts[0]] = parts[2] if len(parts) == 3 else ""
    return keys


def registry_tree(tovix, key):
    """`reg query KEY /s` of the machine. A save rewrites the store's keys: a read that meets
    a key deleted under it (error 1018) is made again once the save is through."""
    def read():
        try:
            return tovix.machine_tool("reg", "query", key, "/s")
        except uidrive.DriverError as error:
            if "error 1018" in str(error):
                return None
            raise
    return wait_until(read, what=f"{key} read whole")


def profile_store(tovix):
    """The adapter's profile store as the registry holds it: {key path: {value: data}}."""
    return registry_values(registry_tree(tovix,
                                         driver_key(tovix) + r"\CustomParams\Configurations"))


def stored_entry(store, name_value, name):
    """The values of the store's profile (or group) whose `name_value` is `name`."""
    found = [values for values in store.values() if values.get(name_value) == name]
    return found[0] if len(found) == 1 else None


def label_after(window, caption):
    """The text of the label that follows the label `caption` (a value beside its name)."""
    labels = window.find_all("label")
    for index, label in enumerate(labels[:-1]):
        if label.text == caption:
            return labels[index + 1].text
    return None


def card_radio(show_output):
    """The simulated card's radio ("on"/"off") from `tovix-machine show`."""
    match = re.search(r"^\s*radio\s+(on|off)\b", show_output, re.MULTILINE)
    return match.group(1) if match else None


_session = None


def desktop():
    """The process's one desktop (the accessibility library binds to one bus), started by
    the first test that needs it and closed after the last."""
    global _session
    if _session is None:
        session = uidrive.Session()
        unittest.addModuleCleanup(session.close)
        session.start()
        _session = session
    return _session


class DesktopTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = desktop()

    @contextlib.contextmanager
    def program(self, settings=None, **options):
        """The real tovix in this test's desktop; its log and errors are printed should the
        test fail, and it is closed whatever happens; how it ended is checked when the test
        passed. `settings`: program settings (name to number) put in the registry before it
        starts, as it reads them at start."""
        tovix = uidrive.Tovix(self.session, PATHS, **options)
        try:
            for name, value in (settings or {}).items():
                tovix.machine_tool("reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_DWORD",
                                   "/d", str(value), "/f")
            tovix.start()
            yield tovix
        except BaseException:
            print(tovix.diagnostics(), file=sys.stderr)
            raise
        finally:
            tovix.close()
        tovix.check_exit()


class GeneralPage(DesktopTest):

    def test_rf_output_off_and_on_by_its_radio_buttons(self):
        with self.program() as tovix:
            window = tovix.window()
            window.find("page tab", "General Information").select()
            on = window.find("radio button", "On")
            off = window.find("radio button", "Off")
            wait_until(lambda: on.checked and not off.checked, what="the radio shown on")
            self.assertEqual(card_radio(tovix.machine_tool("show")), "on")

            off.press()  # as a screen reader does: its Toggle action
            wait_until(lambda: "radio off" in tovix.ctl("state"), what="tovixctl: radio off")
            wait_until(lambda: card_radio(tovix.machine_tool("show")) == "off",
                       what="the card's radio off")
            wait_until(lambda: off.checked and not on.checked, what="Off checked")

            on.click()  # as a hand does: the mouse
            wait_until(lambda: "radio on" in tovix.ctl("state"), what="tovixctl: radio on")
            wait_until(lambda: card_radio(tovix.machine_tool("show")) == "on",
                       what="the card's radio on")
            wait_until(lambda: on.checked and not off.checked, what="On checked")
            self.assertNotIn("box ", tovix.log())


class HelpWithoutBrowser(DesktopTest):
    """A desktop with no way to open a page (xdg-open missing, or failing for want of a
    browser): Help opens the program's own help window instead of nothing."""

    def test_help_opens_the_programs_own_window(self):
        tools = os.path.join(self.session.dir, "no-browser")
        os.makedirs(tools, exist_ok=True)
        failing = os.path.join(tools, "xdg-open")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n")
        os.chmod(failing, 0o755)
        empty = os.path.join(self.session.dir, "no-opener")
        os.makedirs(empty, exist_ok=True)
        for what, path in (("xdg-open missing", empty), ("xdg-open failing", tools)):
            with self.subTest(what), self.program(env={"PATH": path}) as tovix:
                window = tovix.window()
                window.find("push button", "Help").click()
                help_window = tovix.window("Wavorin Help")
                wait_until(lambda: any("Profiles" in (n.text or "")
                                       for n in help_window.find_all()),
                           what="the help page's text in the window")
                self.assertNotIn("box ", tovix.log())


class NetworkPage(DesktopTest):

    def test_a_scan_lists_the_networks_and_a_vanished_one_goes(self):
        with self.program() as tovix:
            window = tovix.window()
            window.find("page tab", "Details of Network").select()
            scan = window.find("push button", "Scan")
            available = window.find(uidrive.LIST_ROLES, "Available Networks")

            scan.press()
            rows = wait_until(lambda: listed(available, 6), what="six networks listed")
            self.assertEqual(sorted(row["SSID"] for row in rows),
                             ["Office", "Office5", "OpenAir", "OpenAir5", "Workgroup",
                              "Workgroup5"])
            office = next(row for row in rows if row["SSID"] == "Office")
            for heading in ("Mode", "Channel No.", "RSSI", "Encryption"):
                self.assertTrue(office.get(heading, "").strip(), (heading, office))

            tovix.machine_tool("ap", "00-0B-6B-00-00-03", "remove")
            scan.press()  # once the window is no longer busy with the first scan
            wait_until(lambda: sorted(row["SSID"] for row in listed(available, 5) or []) ==
                       ["Office5", "OpenAir", "OpenAir5", "Workgroup", "Workgroup5"],
                       what="Office gone from the list")
            self.assertNotIn("box ", tovix.log())


class CrowdedAir(DesktopTest):
    """More cells in range than the driver's list holds, and a name whose bytes the machine's
    code page (1252) cannot show as typed text."""

    NAME = "\u65e5\u672c"  # its UTF-8 bytes, as the air brings them
    SHOWN = NAME.encode().decode("latin-1")  # the bytes one character each

    def description(self):
        with open(os.path.join(SOURCE_DIR, "platform/sim/machines/default.json")) as f:
            machine = json.load(f)
        # The one access point first in the list (Peer-to-Peer rows sort after it); 600
        # weak Peer-to-Peer cells beyond the 500 the driver's list holds.
        cells = [{"ssid": self.NAME, "bssid": "00-0B-6B-00-10-00", "channel": 1, "band": "b",
                  "signal": 80}]
        for i in range(600):
            cells.append({"ssid": f"P{i:03}", "bssid": f"02-0B-6B-00-{i >> 8:02X}-{i & 0xFF:02X}",
                          "channel": 1 + i % 11, "band": "b", "signal": 5 + i % 20,
                          "network_type": "peer-to-peer"})
        machine["radio"]["bss"] = cells
        return machine

    def test_a_crowd_is_listed_and_a_name_keeps_its_bytes(self):
        with self.program(description=self.description(), answer_boxes=False) as tovix:
            window = tovix.window()
            window.find("page tab", "Details of Network").select()
            available = window.find(uidrive.LIST_ROLES, "Available Networks")
            window.find("push button", "Scan").press()
            # The original card's page shows 32: a crowd never empties it.
            rows = wait_until(lambda: listed(available, 32), what="32 networks listed")
            self.assertIn(self.SHOWN, [row["SSID"] for row in rows])

            editor = open_editor_on_scanned(tovix, window, self.SHOWN)
            ssid = editor.find("text", "Network Name (SSID)")
            self.assertFalse(ssid.enabled)
            editor.find("push button", "Connect").click()
            wait_until(lambda: not editor.showing, what="the editor closed")
            # An empty name would join any cell: the card joins this one.
            wait_until(lambda: card_link(tovix.machine_tool("show")) == self.NAME,
                       what="the card associated with the network of that name")
        self.assertEqual(tovix.exit_status, 0)
def sheet_window(session):
    """(X window id, width, height) of the main sheet's top-level window, by its title."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=session.env,
                          capture_output=True, text=True).stdout
    for line in tree.splitlines():
        found = re.match(r'\s*(0x[0-9a-f]+) "Wavorin": \([^)]*\)\s+(\d+)x(\d+)\+', line)
        if found and int(found.group(2)) > 200:
            return found.group(1), int(found.group(2)), int(found.group(3))
    return None


def size_hints(session, window_id):
    """(least size, greatest size) the window asks a window manager for, None where unset."""
    text = subprocess.run(["xprop", "-id", window_id, "WM_NORMAL_HINTS"], env=session.env,
                          capture_output=True, text=True).stdout
    sizes = {}
    for which in ("minimum", "maximum"):
        found = re.search(rf"program specified {which} size: (\d+) by (\d+)", text)
        sizes[which] = (int(found.group(1)), int(found.group(2))) if found else None
    return sizes["minimum"], sizes["maximum"]


XK_TAB = 0xFF09
# Hardware key codes of the virtual display's keymap (evdev): a key held down is a key code.
KEY_CONTROL_L, KEY_TAB, KEY_PAGE_DOWN = 37, 23, 117


def press_with(modifier, key):
    """The key `modifier` held down over one press of `key` (key codes), as a hand does it."""
    atspi = uidrive._atspi
    atspi.generate_keyboard_event(modifier, None, atspi.KeySynthType.PRESS)
    try:
        atspi.generate_keyboard_event(key, None, atspi.KeySynthType.PRESSRELEASE)
    finally:
        atspi.generate_keyboard_event(modifier, None, atspi.KeySynthType.RELEASE)


class WindowFace(DesktopTest):
    """The window as a window manager and the keyboard meet it."""

    def test_the_window_cannot_be_resized_on_any_page(self):
        with self.program() as tovix:
            window = tovix.window()
            seen = {}
            for page in ("Details of Network", "Optional Functions", "General Information",
                         "Details of Network"):
                window.find("page tab", page).select()

                def fixed():
                    found = sheet_window(self.session)
                    if found is None:
                        return None
                    window_id, width, height = found
                    least, greatest = size_hints(self.session, window_id)
                    return (width, height) if least == greatest == (width, height) else None
                size = wait_until(fixed, what=f"{page}: least and greatest size the window's")
                self.assertEqual(seen.setdefault(page, size), size, page)
                # What the window holds lies inside it.
                wx, wy, ww, wh = window.extents()
                for button in ("Help", "Close"):
                    bx, by, bw, bh = window.find("push button", button).extents()
                    self.assertTrue(wx <= bx and bx + bw <= wx + ww and by + bh <= wy + wh,
                                    (page, button))
            self.assertGreater(seen["Details of Network"][0], seen["General Information"][0])

    def test_ctrl_tab_from_the_adapter_list_turns_the_page(self):
        with self.program() as tovix:
            window = tovix.window()
            general = window.find("page tab", "General Information")
            general.click()  # the click gives the window the keyboard
            wait_until(general.is_selected, what="General Information in front")
            # On from the tabs through the page and the sheet's buttons, round to the
            # adapter list: the window's first control comes after its last.
            adapter = window.find("combo box")

            def focused():
                return [(n.role, n.name) for n in window.find_all()
                        if n.has_state("focused") and n.role not in ("page tab", "filler")]
            walked = [focused()]
            while not adapter.has_state("focused"):
                self.assertLess(len(walked), 12, f"Tab reaches the adapter list: {walked}")
                uidrive._atspi.generate_keyboard_event(XK_TAB, None,
                                                       uidrive._atspi.KeySynthType.SYM)
                walked.append(wait_until(lambda: focused() != walked[-1] and focused(),
                                         what=f"the focus moved on from {walked[-1]}"))
            self.assertIn([("push button", "Close")], walked[-3:-1], walked)
            press_with(KEY_CONTROL_L, KEY_TAB)
            wait_until(window.find("page tab", "Details of Network").is_selected,
                       what="Ctrl+Tab: Details of Network in front")
            press_with(KEY_CONTROL_L, KEY_PAGE_DOWN)
            wait_until(window.find("page tab", "Optional Functions").is_selected,
                       what="Ctrl+PgDn: Optional Functions in front")
            self.assertTrue(adapter.has_state("focused"), "the focus stays on the adapter list")
            self.assertNotIn("box ", tovix.log())


class ProfilesAndGroups(DesktopTest):
    """A network the installer did not set up, reached through the user's own profile: Add
    to profiles on a scanned cell, its WEP key typed into the editor, Connect."""

    def test_a_wep_profile_from_the_scan_connects_and_joins_a_group(self):
        with self.program(answer_boxes=False) as tovix:
            window = tovix.window()
            add_office_to_profiles(tovix, window, OFFICE_KEY)

            wait_until(lambda: card_link(tovix.machine_tool("show")) == "Office",
                       what="the card associated with Office")
            window.find("page tab", "General Information").select()
            wait_until(lambda: label_after(window, "Profile Name") == "Office" and
                       label_after(window, "Network Name (SSID)") == "Office",
                       what="the General page showing Office")
            wait_until(lambda: any(tip.startswith("SSID: Office\n") for tip in tovix.tips()),
                       what="the tooltip naming Office")

            # The store names Office in use and keeps its key scrambled; the key in clear is
            # nowhere under the driver's key (the profile's mirror in the driver's
            # parameters included).
            store = profile_store(tovix)
            self.assertIsNotNone(stored_entry(store, "SelectedConfigurationName", "Office"),
                                 store)
            office = stored_entry(store, "ConfigurationName", "Office")
            self.assertIsNotNone(office, store)
            self.assertTrue(office.get("SharedKey1"), office)
            self.assertNotEqual(office["SharedKey1"].upper(), OFFICE_KEY)
            everything = registry_tree(tovix, driver_key(tovix))
            self.assertNotIn(OFFICE_KEY, everything.upper())

            # The profile in use cannot be deleted.
            window.find("page tab", "Details of Network").select()
            profiles = window.find(uidrive.LIST_ROLES, "Setting Networks")
            delete = window.find("push button", "Delete")
            profiles.pick_row("Office")
            delete.click()
            box, text = tovix.box("Error")
            self.assertIn("The profile name Office is using to connect currently so that it "
                          "cannot be deleted.", text)
            box.find("push button", "OK").click()
            wait_until(lambda: not box.showing, what="the box closed")
            self.assertIn("Office", [row[0] for row in profiles.rows()])
            self.assertIsNotNone(stored_entry(profile_store(tovix), "ConfigurationName",
                                              "Office"))

            # With profile groups on, Add offers a group: "Travel" of Office, then Default.
            tick_option(window, "Use the Profile Group")
            add_group(tovix, window, "Travel", ["Office", "Default"])

            # The group shows in the profile list (a row without a channel) and is stored
            # with its members in order.
            wait_until(lambda: ["Travel", "", "", "", ""] in
                       [[cell.strip() for cell in row] for row in profiles.rows()],
                       what="the group in the profile list")
            stored = stored_entry(profile_store(tovix), "GroupName", "Travel")
            self.assertIsNotNone(stored)
            self.assertEqual((stored.get("GroupProfileName00"), stored.get("GroupProfileName01")),
                             ("Office", "Default"), stored)
            self.assertEqual(card_link(tovix.machine_tool("show")), "Office")

    def test_a_wrong_key_does_not_associate(self):
        with self.program(answer_boxes=False) as tovix:
            window = tovix.window()
            unlinked = UNLINKED_TIP
            tips_before = tovix.tips().count(unlinked)
            add_office_to_profiles(tovix, window, "0A1B2C3D4F")
            # The profile is in use, and the adapter restarted with it (the old link gone) ...
            wait_until(lambda: stored_entry(profile_store(tovix), "SelectedConfigurationName",
                                            "Office") is not None, what="Office in use")
            wait_until(lambda: tovix.tips().count(unlinked) > tips_before,
                       what="the old link gone")
            # ... yet over the card's scan, join and two searches more no link to Office comes
            # (absence can only be watched for a while: the right key links within seconds).
            deadline = time.monotonic() + OBSERVE_NO_LINK
            while time.monotonic() < deadline:
                self.assertNotEqual(card_link(tovix.machine_tool("show")), "Office")
                time.sleep(0.5)
            self.assertEqual(tovix.tips()[-1], unlinked)


class GroupSwitching(DesktopTest):

    def test_a_lost_link_walks_the_group_to_its_next_member(self):
        # (The check period has no control of its own: the program reads it at start.)
        with self.program(settings={"AutoProfileCheckTImer": CHECK_PERIOD},
                          answer_boxes=False) as tovix:
            window = tovix.window()
            tick_option(window, "Use the Profile Group")
            editor = open_editor_on_scanned(tovix, window, "OpenAir")
            editor.find("push button", "OK").click()
            wait_until(lambda: not editor.showing, what="the editor closed")
            add_office_to_profiles(tovix, window, OFFICE_KEY, button="OK")
            add_group(tovix, window, "Roaming", ["OpenAir", "Office"], button="Connect")

            # The walk keeps the first member that links: OpenAir.
            wait_until(lambda: in_use(tovix) == ("Roaming", "OpenAir"),
                       what="the group in use on OpenAir", timeout=GROUP_WALK)
            wait_until(lambda: card_link(tovix.machine_tool("show")) == "OpenAir",
                       what="the card on OpenAir", timeout=GROUP_WALK)
            window.find("page tab", "General Information").select()
            wait_until(lambda: label_after(window, "Profile Name") == "OpenAir",
                       what="the General page showing OpenAir")

            tovix.machine_tool("ap", "00-0B-6B-00-00-01", "remove")
            # Within the check period and one member's 10 s (with a margin for the restart
            # that makes the new member the one in use) the group is on Office.
            wait_until(lambda: card_link(tovix.machine_tool("show")) == "Office",
                       what="the card on Office", timeout=CHECK_PERIOD + GROUP_WALK)
            wait_until(lambda: in_use(tovix) == ("Roaming", "Office"),
                       what="the store naming Office in use")
            wait_until(lambda: label_after(window, "Profile Name") == "Office" and
                       label_after(window, "Network Name (SSID)") == "Office",
                       what="the General page showing Office")
            wait_until(lambda: tovix.tips()[-1].startswith("SSID: Office\n"),
                       what="the tooltip naming Office")


class Ending(DesktopTest):
    """The program ended while a dialog of its own is open, as a session's end (SIGTERM) or
    another program (the pipe's quit) ends it: cleanly, the profile store left whole."""

    def test_a_signal_with_a_box_over_the_editor(self):
        with self.program(answer_boxes=False) as tovix:
            window = tovix.window()
            editor = open_editor_on_scanned(tovix, window, "OpenAir")
            editor.find("page tab", "Encryption Setting").select()
            # The list is named after what it shows.
            mode = editor.find("combo box", "Disable")
            mode.choose("Static Setting")
            # Static Setting without a key: one click on OK warns, also while the list is
            # open again (the click that closes it is OK's too).
            mode.click()
            wait_until(lambda: mode.has_state("expanded"), what="the list open")
            editor.find("push button", "OK").click()
            box, text = tovix.box("Warning", timeout=5)
            self.assertIn("Valid priority key is not selected.", text)
            before = profile_store(tovix)
            tovix.close()
            self.assertEqual(tovix.exit_status, 0, tovix.diagnostics())
            self.assertIn("exit 0", tovix.log())
            self.assertEqual(profile_store(tovix), before)

    def test_the_pipes_quit_with_the_editor_open(self):
        with self.program(answer_boxes=False) as tovix:
            window = tovix.window()
            open_editor_on_scanned(tovix, window, "OpenAir")
            before = profile_store(tovix)
            tovix.ctl("quit")
            wait_until(lambda: tovix.process.poll() is not None, what="tovix ended")
            self.assertEqual(tovix.process.returncode, 0, tovix.diagnostics())
            self.assertIn("exit 0", tovix.log())
            self.assertEqual(profile_store(tovix), before)


class PipeWhileEditing(DesktopTest):

    def test_an_export_through_the_pipe_keeps_the_editors_change(self):
        """Another program exports the settings while the profile editor is open: OK then
        stores the profile as edited (the export rebuilds nothing the editor waits on)."""
        with self.program() as tovix:
            window = tovix.window()
            editor = open_editor_on_scanned(tovix, window, "OpenAir")
            exported = os.path.join(tovix.dir, "while-editing.reg")
            tovix.ctl("export", exported)
            self.assertIn("OpenAir", read_text(exported))
            editor.find("push button", "OK").click()
            wait_until(lambda: not editor.showing, what="the editor closed")
            self.assertNotIn("The changes are cancelled", tovix.log())
            wait_until(lambda: stored_entry(profile_store(tovix), "ConfigurationName",
                                            "OpenAir") is not None,
                       what="the edited profile stored")


class FullDisk(DesktopTest):
    """The disk fills while the program runs (its files may grow no more): a Connect that
    cannot save the store ends the program with the fatal-error box, and the exit status
    says so; the store stays as it was."""

    def test_a_connect_that_cannot_save_ends_with_error_90(self):
        with self.program(expect_exit=90) as tovix:
            window = tovix.window()
            add_office_to_profiles(tovix, window, OFFICE_KEY, button="OK")
            profiles = window.find(uidrive.LIST_ROLES, "Setting Networks")
            wait_until(lambda: "Office" in [row[0] for row in profiles.rows()],
                       what="Office listed")
            before = profile_store(tovix)
            files = [os.path.join(tovix.machine, name)
                     for name in ("registry.hive", "registry.hive-wal")]
            limit = max(os.path.getsize(f) for f in files if os.path.exists(f))
            subprocess.run(["prlimit", "--pid", str(tovix.process.pid), f"--fsize={limit}"],
                           check=True)
            profiles.pick_row("Office")
            window.find("push button", "Connect").click()
            wait_until(lambda: tovix.process.poll() is not None, what="tovix ended")
            self.assertEqual(tovix.process.returncode, 90, tovix.diagnostics())
            # The pages' box has a caption of its own.
            self.assertIn("|The error (code number : 90) occurred.", tovix.log())
            self.assertIn("exit 90", tovix.log())
            self.assertEqual(profile_store(tovix), before)


class HiddenWindow(DesktopTest):
    """The program started into a notification area (trayer), its window never shown."""

    @contextlib.contextmanager
    def tray(self):
        """An XEmbed tray on the desktop, owning the display's tray selection."""
        trayer = self.session.spawn(["trayer", "--edge", "bottom", "--align", "right"],
                                    self.session.env, os.path.join(self.session.dir, "trayer.log"))
        try:
            wait_until(lambda: subprocess.run(
                [sys.executable, TRAY_TEST, "--tray-owned"], env=self.session.env,
                capture_output=True, text=True).stdout.strip() == "yes",
                what="the tray's selection owned")
            yield
        finally:
            self.session.end(trayer)

    def test_an_imported_group_in_use_walks_while_the_window_is_hidden(self):
        with self.tray(), self.program(settings={"AutoProfileCheckTImer": CHECK_PERIOD},
                                       args=["--minimized"]) as tovix:
            tovix.wait_log("started hidden")
            wait_until(lambda: card_link(tovix.machine_tool("show")) == "OpenAir",
                       what="the card on OpenAir")
            # A settings file whose store has the group Roam of Default (OpenAir) and Five
            # (OpenAir5) in use, with profile groups on, imported as another program would.
            exported = os.path.join(tovix.dir, "exported.reg")
            tovix.ctl("export", exported)
            imported = os.path.join(tovix.dir, "roam.reg")
            with open(exported, newline="") as source, open(imported, "w", newline="") as out:
                out.write(group_in_use(source.read(), "Roam", ("Default", "OpenAir"),
                                       ("Five", "OpenAir5")))
            tovix.ctl("import", imported)
            self.assertEqual(in_use(tovix), ("Roam", "Default"))

            tovix.machine_tool("ap", "00-0B-6B-00-00-01", "remove")
            wait_until(lambda: card_link(tovix.machine_tool("show")) == "OpenAir5",
                       what="the card on OpenAir5", timeout=CHECK_PERIOD + GROUP_WALK)
            wait_until(lambda: in_use(tovix) == ("Roam", "Five"), what="Five in use")
            self.assertIn("started hidden", tovix.log())


TRAY_TEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tray",
                         "tray_e2e_test.py")


def group_in_use(exported, group, first, second):
    """An exported settings file (registry script, every key a block ending in an empty
    line) changed: profile groups on, and a store of the profiles `first` and `second`
    ((name, SSID): the second a copy of the first on another network) and of the group
    `group` of them, in use."""
    blocks = [b for b in exported.split("\r\n\r\n") if b]
    store_key, profile, out = None, None, []
    for block in blocks:
        head = block.split("\r\n", 1)[0]
        if head.endswith("\\CustomParams\\Configurations]"):
            store_key = head[1:-1]
            block = re.sub(r'"SelectedConfigurationGroupName"="[^"]*"',
                           f'"SelectedConfigurationGroupName"="{group}"', block)
        elif store_key and head.startswith(f"[{store_key}\\"):
            if f'"ConfigurationName"="{first[0]}"' not in block:
                continue  # the store's other profiles and groups
            profile = block
        out.append(block.replace('"AutoProfile"=dword:00000000', '"AutoProfile"=dword:00000001'))
    if profile is None:
        raise AssertionError(f"no profile {first[0]} in the exported file:\n{exported}")
    copy = profile.replace(profile.split("\r\n", 1)[0], f"[{store_key}\\Cfg1]")
    copy = copy.replace(f'"ConfigurationName"="{first[0]}"', f'"ConfigurationName"="{second[0]}"')
    copy = re.sub(r'"NetworkName"="[^"]*"', f'"NetworkName"="{second[1]}"', copy)
    grouped = "\r\n".join([f"[{store_key}\\GRP00]", f'"GroupName"="{group}"',
                            '"ProfileCount"=dword:00000002',
                            f'"GroupProfileName00"="{first[0]}"',
                            f'"GroupProfileName01"="{second[0]}"'])
    return "\r\n\r\n".join(out + [copy, grouped]) + "\r\n\r\n"


CHECK_PERIOD = 20  # s, the shortest the program takes
GROUP_WALK = 30.0  # s: one member's 10 s of link tests, the next member's link, the restart


def in_use(tovix):
    """(group, profile) the store names in use."""
    store = profile_store(tovix)
    top = [values for values in store.values() if "SelectedConfigurationName" in values]
    if len(top) != 1:
        return None
    return (top[0].get("SelectedConfigurationGroupName", ""),
            top[0].get("SelectedConfigurationName", ""))


class IpSwitching(DesktopTest):

    def test_a_connect_sets_the_profiles_static_address(self):
        with self.program(answer_boxes=False) as tovix:
            window = tovix.window()
            tick_option(window, "Use the IP Address Switching Function")
            editor = open_editor_on_scanned(tovix, window, "OpenAir")
            editor.find("page tab", "IP Setting").select()
            editor.find_in_box("IP Address Setting", "check box", "Automatic acquisition").click()
            for field, address in (("IP address", "192.168.10.77"),
                                   ("Subnet mask", "255.255.255.0"),
                                   ("Default gateway", "192.168.10.1")):
                type_address(editor.find("frame", field), address)
            editor.find("push button", "Connect").click()
            wait_until(lambda: not editor.showing, what="the editor closed")

            wait_until(lambda: card_address(tovix.machine_tool("show")) ==
                       "192.168.10.77, mask 255.255.255.0, gateway 192.168.10.1",
                       what="the card on the profile's address")
            self.assertIn("static", tovix.machine_tool("show"))
            self.assertNotIn("box ", tovix.log())


class Pasting(DesktopTest):
    """The middle button pastes the X11 primary selection: the fields that filter what is
    typed and pasted filter that paste too."""

    def test_the_middle_button_pastes_only_what_a_field_takes(self):
        with self.program(settings={"IpSwitching": 1}) as tovix:
            window = tovix.window()
            window.find("page tab", "Details of Network").select()
            window.find("push button", "Add").click()
            editor = tovix.window("Detail Setting")
            # The primary selection: a word selected with the mouse in a field that takes
            # any text.
            name = editor.find("text", "Profile Name")
            name.set_text("Caf\u00e9")
            name.click(double=True)

            ssid = editor.find("text", "Network Name (SSID)")
            ssid.click(button=2)
            wait_until(lambda: ssid.text, what="a paste into the SSID")
            self.assertEqual(ssid.text, "Caf")  # printable single-byte characters only

            editor.find("page tab", "IP Setting").select()
            editor.find_in_box("IP Address Setting", "check box", "Automatic acquisition").click()
            field = editor.find("frame", "IP address").find_all("text")[0]
            field.click(button=2)
            field.send_keys("7")  # after the middle button's release, in the same queue
            wait_until(lambda: field.text, what="the digit typed")
            self.assertEqual(field.text, "7")  # the paste refused
            editor.find("push button", "Cancel").click()
            wait_until(lambda: not editor.showing, what="the editor closed")


def card_address(show_output):
    """Card 0's address, mask and gateway from `tovix-machine show` of a running program."""
    match = re.search(r"^\s*IP address\s+(.*?), DNS", show_output, re.MULTILINE)
    return match.group(1) if match else None


def type_address(control, address):
    """Types a dotted address into an address control as keystrokes: the dots move from
    one part to the next."""
    parts = control.find_all("text")
    parts[0].send_keys(address)
    wait_until(lambda: ".".join(p.text for p in parts) == address,
               what=f"{address} in {control!r}")


UNLINKED_TIP = "Connection is not completed."
# The card's scan (1.5 s), join (0.5 s) and two searches more (5 s each), with a margin.
OBSERVE_NO_LINK = 15.0


def tick_option(window, box):
    """Ticks the box of the Optional Functions page whose text begins with `box`."""
    window.find("page tab", "Optional Functions").select()
    check = window.find("check box", lambda name: name.startswith(box))
    check.click()  # the mouse: the program acts on the click
    wait_until(lambda: check.checked, what=f'"{box}" ticked')


def open_editor_on_scanned(tovix, window, ssid):
    """Scan; Add to profiles on the cell of `ssid`; the profile editor that opens."""
    window.find("page tab", "Details of Network").select()
    available = window.find(uidrive.LIST_ROLES, "Available Networks")
    window.find("push button", "Scan").press()
    wait_until(lambda: ssid in [row[1] for row in available.rows()], what=f"{ssid} scanned")
    add = window.find("push button", "Add to profiles")
    available.pick_row(ssid, column=1)
    add.click()  # the mouse: the editor is modal, an accessible action would wait for it
    return tovix.window("Detail Setting")


def add_office_to_profiles(tovix, window, key, button="Connect"):
    """Scan; Add to profiles on the "Office" cell; in the editor `key` as a 40-bit HEX
    shared key 1 with priority, then `button` (Connect, or OK to store it only)."""
    editor = open_editor_on_scanned(tovix, window, "Office")
    editor.find("page tab", "Encryption Setting").select()
    field = editor.find("password text", "1")
    length = editor.find_beside(field, "combo box")
    if length.name != "40Bit":
        length.choose("40Bit")
    hex_entry = editor.find_beside(field, "radio button", "HEX")
    hex_entry.click()
    wait_until(lambda: hex_entry.checked, what="HEX chosen for shared key 1")
    field.send_keys(key)
    # A key field shows no text to assistive technology, only its length.
    wait_until(lambda: field.acc.queryText().characterCount == len(key), what="the key typed")
    editor.find("combo box", "Priority Key").choose("Shared Key 1")
    editor.find("push button", button).click()
    wait_until(lambda: not editor.showing, what="the editor closed")


def add_group(tovix, window, name, members, button="OK"):
    """Add, "Add a new group"; in the group dialog `name` and `members` in order, then
    `button` (OK, or Connect to put the group in use)."""
    window.find("page tab", "Details of Network").select()
    window.find("push button", "Add").click()
    kind = tovix.window("Additional Networks")
    kind.find("radio button", "Add a new group").click()
    kind.find("push button", "OK").click()
    group = tovix.window("Group Setting")
    group.find("text", "Group Name").send_keys(name)
    source = group.find(uidrive.LIST_ROLES, "Setting Networks")
    add_member = group.find("push button", "<<")
    chosen = group.find(uidrive.LIST_ROLES, "Segment Setting Networks")
    for count, member in enumerate(members, start=1):
        source.pick_row(member)
        add_member.click()
        wait_until(lambda: len(chosen.rows()) == count, what=f"{member} a member")
    group.find("push button", button).click()
    wait_until(lambda: not group.showing, what="the group dialog closed")


def listed(table, count):
    """The list's rows (dicts by column heading) once it holds `count` of them, else None."""
    rows = table.records()
    return rows if len(rows) == count else None


def main():
    global PATHS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tovix", required=True)
    parser.add_argument("--machine-tool", required=True)
    parser.add_argument("--ctl", required=True)
    known, rest = parser.parse_known_args()
    # A test runner's stop (SIGTERM) unwinds like Ctrl-C: the program and the desktop are
    # closed on the way out (and by the driver's guard should even that be cut short).
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    PATHS = uidrive.Paths(known.tovix, known.machine_tool, known.ctl)
    # The accessibility library's deprecation notes are not the program's business.
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2, warnings="ignore")


if __name__ == "__main__":
    main()
