#!/usr/bin/env python3
"""The real tovix window driven as a user drives it: pages chosen, buttons pressed, lists
read, through the accessibility bus on a private virtual desktop; the effect checked with
tovixctl and tovix-machine as another terminal would.

    ui_e2e_test.py --tovix BIN --machine-tool BIN --ctl BIN [unittest arguments]

One desktop per process (CTest runs each test class as a test of its own); every test starts
its own program on a machine folder of its own.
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


class DesktopTest(unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = uidrive.Session()
        cls.addClassCleanup(cls.session.close)
        cls.session.start()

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


@unittest.skip("the Network page's Scan button and lists are not built yet")
class NetworkPage(DesktopTest):

    def available(self, window):
        return window.find_in_box("Available Networks", uidrive.LIST_ROLES)

    def test_a_scan_lists_the_networks_and_a_vanished_one_goes(self):
        with self.program() as tovix:
            window = tovix.window()
            window.find("page tab", "Details of Network").select()
            scan = window.find("push button", "Scan")
            available = self.available(window)

            scan.press()
            rows = wait_until(lambda: len(available.rows()) == 6 and available.rows(),
                              what="six networks listed")
            self.assertTrue(all(len(row) >= 5 for row in rows), rows)
            ssids = sorted(ssid_of(available, row) for row in rows)
            self.assertEqual(ssids, ["Office", "Office5", "OpenAir", "OpenAir5", "Workgroup",
                                     "Workgroup5"])

            tovix.machine_tool("ap", "00-0B-6B-00-00-03", "remove")
            wait_until(lambda: scan.enabled, what="Scan usable again")
            scan.press()
            wait_until(lambda: sorted(ssid_of(available, r) for r in available.rows()) ==
                       ["Office5", "OpenAir", "OpenAir5", "Workgroup", "Workgroup5"],
                       what="Office gone from the list")
            self.assertNotIn("box ", tovix.log())


def ssid_of(table, row):
    """The SSID cell of a row, found by its column heading."""
    return row[table.headers().index("SSID")]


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
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
