#!/usr/bin/env python3
"""Desktop notifications of the real tovix, read from a mock notification service
(python3-dbusmock's notification_daemon template) on the private session bus of the test's
own desktop; the window driven through the accessibility bus as in ui_e2e_test.py.

    notify_e2e_test.py --tovix BIN --machine-tool BIN --ctl BIN [unittest arguments]

Every test starts its own service and its own program, and ends both.
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidrive  # noqa: E402
import ui_e2e_test as ui  # noqa: E402
from uidrive import wait_until  # noqa: E402

OPEN_AIR = "00-0B-6B-00-00-01"
# Longer than a flapping link takes to be told once it has settled (5 s), with a margin:
# what is not there by then is not coming.
QUIET = 7.0


class Service:
    """The mock notification service on the session bus, its calls read over the bus.
    `hang`: its Notify never answers in time (a hung desktop component)."""

    def __init__(self, session, hang=False):
        import dbus
        self.session = session
        self.process = session.spawn(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
            session.env, os.path.join(session.dir, "notification-service.log"))
        self.bus = dbus.bus.BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"])
        wait_until(lambda: self.bus.name_has_owner("org.freedesktop.Notifications"),
                   what="the notification service on the bus")
        self.mock = dbus.Interface(
            self.bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
            "org.freedesktop.DBus.Mock")
        if hang:
            self.mock.AddMethod("org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "u",
                                "import time; time.sleep(20); ret = 1")

    def close(self):
        self.bus.close()
        self.session.end(self.process)

    def notified(self):
        """[(summary, body)] of every Notify call, oldest first; each checked to carry the
        program's name and picture."""
        told = []
        for _, args in self.mock.GetMethodCalls("Notify"):
            app_name, _, _, summary, body, _, hints, _ = args
            assert str(app_name) == "Wavorin", app_name
            assert "image-data" in hints, hints
            told.append((str(summary), str(body)))
        return told


class Notifications(ui.DesktopTest):

    def setUp(self):
        self.service = Service(self.session)
        self.addCleanup(self.service.close)

    def linked(self, tovix, ssid="OpenAir"):
        """The program shows the link to `ssid` (the link found at start is told of nobody)."""
        wait_until(lambda: any(tip.startswith(f"SSID: {ssid}\n") for tip in tovix.tips()),
                   what=f"the tooltip naming {ssid}")

    def told(self, count, timeout=uidrive.DEFAULT_TIMEOUT):
        """The notifications once `count` have come and a quiet while has passed without more."""
        wait_until(lambda: len(self.service.notified()) >= count, timeout,
                   f"{count} notification(s)")
        time.sleep(QUIET)
        return self.service.notified()

    def fade(self, tovix, level):
        tovix.machine_tool("ap", OPEN_AIR, "fade", str(level))

    def test_a_connect_to_office_is_told_once(self):
        with self.program(answer_boxes=False) as tovix:
            window = tovix.window()
            self.linked(tovix)
            ui.add_office_to_profiles(tovix, window, ui.OFFICE_KEY)
            self.assertEqual(self.told(1), [("Connected to Office", "Profile: Office")])

    def test_a_faded_access_point_is_one_lost_link(self):
        with self.program() as tovix:
            self.linked(tovix)
            self.fade(tovix, 0)
            self.assertEqual(self.told(1), [("Link lost", "The link to OpenAir was lost.")])

    def test_a_flapping_access_point_is_told_at_most_twice(self):
        with self.program() as tovix:
            self.linked(tovix)
            for second in range(10):
                self.fade(tovix, 0 if second % 2 == 0 else 70)
                time.sleep(1)
            wait_until(lambda: tovix.tips()[-1].startswith("SSID: OpenAir\n"),
                       what="the link back")
            time.sleep(QUIET)
            told = self.service.notified()
            self.assertLessEqual(len(told), 2, told)

    def test_the_walk_of_a_group_in_use_tells_the_member_it_kept(self):
        with self.program(settings={"AutoProfileCheckTImer": ui.CHECK_PERIOD}) as tovix:
            self.linked(tovix)
            # The group Roam of Default (OpenAir) and Five (OpenAir5) put in use by an import.
            exported = os.path.join(tovix.dir, "exported.reg")
            tovix.ctl("export", exported)
            imported = os.path.join(tovix.dir, "roam.reg")
            with open(exported, newline="") as source, open(imported, "w", newline="") as out:
                out.write(ui.group_in_use(source.read(), "Roam", ("Default", "OpenAir"),
                                          ("Five", "OpenAir5")))
            tovix.ctl("import", imported)
            self.assertEqual(ui.in_use(tovix), ("Roam", "Default"))

            tovix.machine_tool("ap", OPEN_AIR, "remove")
            told = self.told(1, timeout=ui.CHECK_PERIOD + ui.GROUP_WALK)
            self.assertEqual(told, [("Profile group Roam", "Five connected and is now in use.")])
            self.assertEqual(ui.in_use(tovix), ("Roam", "Five"))

    def test_switched_off_in_the_tray_menu_nothing_is_told(self):
        with tray(self.session), self.program() as tovix:
            self.linked(tovix)
            self.assertNotEqual(stored_setting(tovix, "Notifications"), "0x0")  # on by default
            choose_in_tray_menu(self.session, 2)  # "Notifications", above "Exit"
            wait_until(lambda: stored_setting(tovix, "Notifications") == "0x0",
                       what="the setting stored off")

            self.fade(tovix, 0)
            wait_until(lambda: tovix.tips()[-1] == ui.UNLINKED_TIP, what="the link gone")
            tovix.machine_tool("pull")
            time.sleep(QUIET)
            self.assertEqual(self.service.notified(), [])
            self.assertNotIn("notify ", tovix.log())


class HungService(ui.DesktopTest):

    def test_a_hanging_service_never_holds_up_the_window(self):
        service = Service(self.session, hang=True)
        self.addCleanup(service.close)
        with self.program() as tovix:
            window = tovix.window()
            self.linked_then_lost(tovix)
            # The service holds its answer for 20 s: the window answers meanwhile.
            started = time.monotonic()
            for page in ("Details of Network", "General Information", "Optional Functions"):
                window.find("page tab", page, timeout=3).select(timeout=3)
            self.assertLess(time.monotonic() - started, 10)

    def linked_then_lost(self, tovix):
        wait_until(lambda: any(tip.startswith("SSID: OpenAir\n") for tip in tovix.tips()),
                   what="the link")
        tovix.machine_tool("ap", OPEN_AIR, "fade", "0")
        tovix.wait_log("notify Link lost", timeout=uidrive.DEFAULT_TIMEOUT)


def stored_setting(tovix, name):
    values = ui.registry_values(tovix.machine_tool("reg", "query", ui.SETTINGS_KEY))
    return next((v[name] for v in values.values() if name in v), None)


class tray:
    """An XEmbed tray (trayer) on the session's display while in use."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        self.process = self.session.spawn(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request"],
            self.session.env, os.path.join(self.session.dir, "trayer.log"))
        wait_until(lambda: subprocess.run(
            [sys.executable, ui.TRAY_TEST, "--tray-owned"], env=self.session.env,
            capture_output=True, text=True).stdout.strip() == "yes",
            what="the tray's selection owned")
        return self

    def __exit__(self, *exc):
        self.session.end(self.process)


def program_windows(session):
    """The xwininfo lines of the program's top-level windows, and its icon's in the tray."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=session.env,
                          capture_output=True, text=True).stdout
    return [line for line in tree.splitlines() if re.search(r'"Wavorin": \("[^"]+" "Wavorin"\)',
                                                             line)]


def choose_in_tray_menu(session, from_bottom):
    """Right-clicks the program's icon in the tray and picks the menu's item `from_bottom`
    (1: the last) with the keyboard, as the menu's own keys do. (Qt 6.4 gives the tray's
    menu no place on the accessibility bus: its window is seen on the display instead.)"""
    def icon_centre():
        # The icon's window is the one of the program's class inside trayer's panel.
        for line in program_windows(session):
            found = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            w, h, x, y = (int(v) for v in found.groups())
            if w <= 64 and h <= 64 and line.startswith(" " * 6):
                return x + w // 2, y + h // 2
        return None
    x, y = wait_until(icon_centre, what="the icon docked in the tray")
    before = len(program_windows(session))

    def menu_open():
        if len(program_windows(session)) > before:
            return True
        uidrive._atspi.generate_mouse_event(x, y, "b3c")
        return False
    wait_until(menu_open, what="the tray menu open", interval=1.0)
    for key in [XK_UP] * from_bottom + [XK_RETURN]:
        uidrive._atspi.generate_keyboard_event(key, None, uidrive._atspi.KeySynthType.SYM)
    wait_until(lambda: len(program_windows(session)) == before, what="the tray menu closed")


XK_UP, XK_RETURN = 0xFF52, 0xFF0D


if __name__ == "__main__":
    ui.main()
