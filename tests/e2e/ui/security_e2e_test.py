#!/usr/bin/env python3
"""The security of today's networks through the real window: the Encryption column, "Add to
profiles" taking the network's own security, the passphrase and the Enterprise login in the
editor. On the simulated machine with a card of today (modern.json), checked at the virtual
card; and on `tovix --host` with NetworkManager's stand-in, checked from its call log.

    security_e2e_test.py --tovix BIN --machine-tool BIN --ctl BIN [unittest arguments]
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidrive  # noqa: E402
import ui_e2e_test as ui  # noqa: E402
import host_e2e_test as host  # noqa: E402
from uidrive import wait_until  # noqa: E402


MODERN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "platform",
                      "sim", "machines", "modern.json")

# What the Encryption column says for each of modern.json's cells.
MODERN_COLUMN = {"OpenAir": "", "Office": "WEP", "Home-WPA2": "WPA2", "Home-WPA3": "WPA3",
                 "Cafe-Mixed": "WPA2/WPA3", "Corp-Secure": "WPA2-Enterprise",
                 "Station-Free": "OWE"}
NO_SERVER_CHECK = ("The server is not checked. Enter the server domain, or choose the CA "
                   "certificate file of the server.")


def modern():
    with open(MODERN) as f:
        return json.load(f)


def column(tovix, window, count):
    window.find("page tab", "Details of Network").select()
    available = window.find(uidrive.LIST_ROLES, "Available Networks")
    window.find("push button", "Scan").press()
    rows = wait_until(lambda: ui.listed(available, count), what=f"{count} networks listed")
    return {row["SSID"]: row["Encryption"].strip() for row in rows}


def add_personal(tovix, window, ssid, mode, passphrase, button="Connect"):
    """Add to profiles on `ssid`; the Encryption page must offer the network's own `mode`;
    `passphrase` typed, then `button`."""
    editor = ui.open_editor_on_scanned(tovix, window, ssid)
    editor.find("page tab", "Encryption Setting").select()
    # (A drop-down list's accessible name is its current entry; its label is its relation.)
    editor.find("combo box", mode)
    field = editor.find("password text", "Passphrase")
    field.send_keys(passphrase)
    wait_until(lambda: field.acc.queryText().characterCount == len(passphrase),
               what="the passphrase typed")
    editor.find("push button", button).click()
    return editor


def enterprise_editor(tovix, window, ssid):
    """Add to profiles on `ssid`, the Enterprise login typed but no server check yet."""
    editor = ui.open_editor_on_scanned(tovix, window, ssid)
    editor.find("page tab", "Encryption Setting").select()
    editor.find("combo box", "WPA2 Enterprise")
    editor.find("text", "Identity").send_keys("alice")
    editor.find("password text", "Password").send_keys("wonderland")
    return editor


def refuse_without_server_check(test, tovix, editor):
    editor.find("push button", "OK").click()
    box, text = tovix.box("Warning")
    test.assertIn(NO_SERVER_CHECK, text)
    box.find("push button", "OK").click()
    wait_until(lambda: not box.showing, what="the box closed")
    test.assertTrue(editor.showing)


class TodaysNetworks(ui.DesktopTest):
    """modern.json: a card of today among WPA2, WPA3, mixed, Enterprise and OWE cells."""

    def test_the_encryption_column_names_each_kind(self):
        with self.program(description=modern()) as tovix:
            window = tovix.window()
            self.assertEqual(column(tovix, window, len(MODERN_COLUMN)), MODERN_COLUMN)

    def test_a_wpa2_network_links_with_its_passphrase_only(self):
        with self.program(description=modern(), answer_boxes=False) as tovix:
            window = tovix.window()
            editor = add_personal(tovix, window, "Home-WPA2", "WPA2 Personal",
                                  "correct horse battery")
            wait_until(lambda: not editor.showing, what="the editor closed")
            wait_until(lambda: ui.card_link(tovix.machine_tool("show")) == "Home-WPA2",
                       what="the card linked with Home-WPA2")
            # The store keeps the passphrase scrambled, and nothing under the driver's key
            # has it in the clear.
            stored = ui.stored_entry(ui.profile_store(tovix), "ConfigurationName", "Home-WPA2")
            self.assertEqual(int(stored.get("SecuritySuite", "0"), 0), 1, stored)
            self.assertNotIn("correct horse", ui.registry_tree(tovix, ui.driver_key(tovix)))

            # The same network with a passphrase one character off: no link comes.
            window.find("page tab", "Details of Network").select()
            profiles = window.find(uidrive.LIST_ROLES, "Setting Networks")
            profiles.pick_row("Home-WPA2")
            window.find("push button", "Modify").click()
            editor = tovix.window("Detail Setting")
            editor.find("page tab", "Encryption Setting").select()
            field = editor.find("password text", "Passphrase")
            field.send_keys("x")  # the first key empties the stored secret
            field.send_keys("correct horse batterz"[1:])
            editor.find("push button", "Connect").click()
            wait_until(lambda: not editor.showing, what="the editor closed")
            wait_until(lambda: ui.card_link(tovix.machine_tool("show")) != "Home-WPA2",
                       what="the old link gone")
            deadline = time.monotonic() + ui.OBSERVE_NO_LINK
            while time.monotonic() < deadline:
                self.assertNotEqual(ui.card_link(tovix.machine_tool("show")), "Home-WPA2")
                time.sleep(0.5)

    def test_a_wpa3_network_takes_its_own_mode(self):
        with self.program(description=modern(), answer_boxes=False) as tovix:
            window = tovix.window()
            add_personal(tovix, window, "Home-WPA3", "WPA3 Personal", "staple-of-2026")
            wait_until(lambda: ui.card_link(tovix.machine_tool("show")) == "Home-WPA3",
                       what="the card linked with Home-WPA3")

    def test_an_enterprise_profile_needs_a_server_check(self):
        with self.program(description=modern(), answer_boxes=False) as tovix:
            window = tovix.window()
            editor = enterprise_editor(tovix, window, "Corp-Secure")
            refuse_without_server_check(self, tovix, editor)
            editor.find("text", "Server Domain").send_keys("corp.example")
            editor.find("push button", "Connect").click()
            wait_until(lambda: not editor.showing, what="the editor closed")
            wait_until(lambda: ui.card_link(tovix.machine_tool("show")) == "Corp-Secure",
                       what="the card linked with Corp-Secure")


# Cells of today for NetworkManager's stand-in: its security argument is the access point's
# WPA and RSN flags (key management and ciphers).
PSK, EAP, SAE, OWE, CCMP = 0x100, 0x200, 0x400, 0x800, 0x88
TODAYS_CELLS = [
    ("ap21", "Home-WPA2", "00:0B:6B:00:00:21", 2, 2412, 144000, 65, CCMP | PSK),
    ("ap22", "Home-WPA3", "00:0B:6B:00:00:22", 2, 2437, 144000, 60, CCMP | SAE),
    ("ap23", "Cafe-Mixed", "00:0B:6B:00:00:23", 2, 5220, 866000, 55, CCMP | PSK | SAE),
    ("ap24", "Corp-Secure", "00:0B:6B:00:00:24", 2, 2462, 144000, 50, CCMP | EAP),
    ("ap25", "Station-Free", "00:0B:6B:00:00:25", 2, 2462, 144000, 45, CCMP | OWE),
]
HOST_COLUMN = {"OpenAir": "", "OpenAir5": "", "Office": "WEP", "Office5": "WEP",
               "Workgroup": "", "Workgroup5": "", "Home-WPA2": "WPA2", "Home-WPA3": "WPA3",
               "Cafe-Mixed": "WPA2/WPA3", "Corp-Secure": "WPA2-Enterprise",
               "Station-Free": "OWE"}


class HostSecurity(ui.DesktopTest):
    """The device sees today's cells first (the list shows its first rows without
    scrolling), then the default machine's six."""

    host = host.HostWifi.host

    def setUp(self):
        self.original_cells = host.CELLS
        host.CELLS = TODAYS_CELLS + self.original_cells

    def tearDown(self):
        host.CELLS = self.original_cells

    def test_the_encryption_column_names_each_kind(self):
        with self.host() as (nm, tovix):
            window = tovix.window()
            self.assertEqual(column(tovix, window, len(HOST_COLUMN)), HOST_COLUMN)

    def test_wpa2_and_wpa3_networks_connect_with_their_own_security(self):
        with self.host(answer_boxes=False) as (nm, tovix):
            window = tovix.window()
            for ssid, mode, passphrase, key_mgmt in (
                    ("Home-WPA2", "WPA2 Personal", "correct horse battery", "wpa-psk"),
                    ("Home-WPA3", "WPA3 Personal", "staple-of-2026", "sae")):
                editor = add_personal(tovix, window, ssid, mode, passphrase)
                wait_until(lambda: not editor.showing, what="the editor closed")
                _, settings = wait_until(lambda: nm.connection("Wavorin: " + ssid),
                                         what=f"NetworkManager given {ssid}")
                self.assertEqual(bytes(settings["802-11-wireless"]["ssid"]), ssid.encode())
                security = settings["802-11-wireless-security"]
                self.assertEqual(str(security["key-mgmt"]), key_mgmt)
                self.assertEqual(str(security["psk"]), passphrase)
                self.assertNotIn("wep-key0", security)
                activation = wait_until(
                    lambda: [a for a in nm.calls(host.MANAGER, "ActivateConnection")
                             if str(a[2]).endswith("/ap21" if ssid == "Home-WPA2" else "/ap22")],
                    what=f"{ssid} activated on its access point")
                self.assertTrue(activation)
                # The passphrase went to NetworkManager alone.
                self.assertNotIn(passphrase, tovix.stderr() + tovix.log())
                for name in os.listdir(tovix.machine):
                    with open(os.path.join(tovix.machine, name), "rb") as f:
                        self.assertNotIn(passphrase.encode(), f.read(), name)

    def test_an_enterprise_profile_needs_a_server_check(self):
        with self.host(answer_boxes=False) as (nm, tovix):
            window = tovix.window()
            editor = enterprise_editor(tovix, window, "Corp-Secure")
            refuse_without_server_check(self, tovix, editor)
            self.assertIsNone(nm.connection("Wavorin: Corp-Secure"))
            editor.find("text", "Server Domain").send_keys("corp.example")
            editor.find("push button", "Connect").click()
            wait_until(lambda: not editor.showing, what="the editor closed")
            _, settings = wait_until(lambda: nm.connection("Wavorin: Corp-Secure"),
                                     what="NetworkManager given Corp-Secure")
            self.assertEqual(str(settings["802-11-wireless-security"]["key-mgmt"]), "wpa-eap")
            eap = settings["802-1x"]
            self.assertEqual([str(m) for m in eap["eap"]], ["peap"])
            self.assertEqual(str(eap["phase2-auth"]), "mschapv2")
            self.assertEqual(str(eap["identity"]), "alice")
            self.assertEqual(str(eap["domain-suffix-match"]), "corp.example")
            self.assertTrue(bool(eap["system-ca-certs"]))


if __name__ == "__main__":
    ui.main()
