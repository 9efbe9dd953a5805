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
import os
import re
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidrive  # noqa: E402
from uidrive import wait_until  # noqa: E402

PATHS = None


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
    def program(self, **options):
        """The real tovix in this test's desktop; its log and errors are printed should the
        test fail, and it is closed whatever happens."""
        tovix = uidrive.Tovix(self.session, PATHS, **options)
        try:
            tovix.start()
            yield tovix
        except BaseException:
            print(tovix.diagnostics(), file=sys.stderr)
            raise
        finally:
            tovix.close()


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
