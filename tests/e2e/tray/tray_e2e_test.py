#!/usr/bin/env python3
"""The notification icon on both kinds of tray a Linux desktop has, with the real program
hidden at start (its window then lives in the tray only):

  XEmbed            a virtual display with trayer, a session bus without a
                    StatusNotifierItem host: the icon's window is docked into trayer's panel.
  StatusNotifierItem a virtual display without an XEmbed tray, a session bus with a small
                    org.kde.StatusNotifierWatcher of ours: an item registers, and its Title
                    is the product's name.

    tray_e2e_test.py --tovix BIN (XEmbed|StatusNotifierItem)

Every wait is bounded; every process started here is ended however the test ends.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
import uidrive  # noqa: E402
from uidrive import DriverError, wait_until  # noqa: E402


TOVIX = None
TIMEOUT = 30.0  # seconds: a busy machine

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def watcher_main():
    """A StatusNotifierWatcher that says it has a host and prints "ready" once it owns its
    name, then "item <sender> <service>" for every item that registers."""
    from gi.repository import Gio, GLib

    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item names its bus name, or only its object path (then the sender is it).
            name = sender if service.startswith("/") else service
            items.append(name)
            print(f"item {sender} {service}", flush=True)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (name,)))
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, prop):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[prop]

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True),
                                   lambda *_: loop.quit())
    loop.run()


class Desktop:
    """A virtual display and a session bus of our own, and the programs started on them;
    closing it ends them all (and their process groups) and removes its folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tovix-tray-")
        self.log = os.path.join(self.dir, "desktop.log")
        os.mkdir(os.path.join(self.dir, "run"), 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("TOVIX_", "DBUS_", "AT_SPI_", "QT_", "WAYLAND_"))
                    and k not in ("DISPLAY", "XDG_RUNTIME_DIR", "XAUTHORITY")}
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "run")
        self.processes = []

    def spawn(self, argv, env=None, log_path=None, pass_fds=()):
        process = uidrive._spawn(argv, env or self.env, log_path or self.log, pass_fds)
        self.processes.append(process)
        return process

    def start(self):
        # Xvfb and the bus pick free names themselves and say which: no race with others.
        _, number = uidrive._start_reporting(
            self.spawn, ["Xvfb", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"],
            self.env, self.log, "the virtual display", lambda fd: ["-displayfd", str(fd)])
        self.env["DISPLAY"] = f":{number}"
        # A bus of our own also where no watcher runs: the program must not find the
        # user's, nor start one.
        _, address = uidrive._start_reporting(
            self.spawn, ["dbus-daemon", "--session", "--nofork",
                         f"--address=unix:path={self.env['XDG_RUNTIME_DIR']}/bus"],
            self.env, self.log, "the session bus", lambda fd: [f"--print-address={fd}"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def close(self):
        for process in reversed(self.processes):
            uidrive._end(process)
        self.processes = []
        uidrive._reap_orphans()
        shutil.rmtree(self.dir, ignore_errors=True)

    def run(self, *argv):
        done = subprocess.run(list(argv), env=self.env, capture_output=True, text=True,
                              timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        return done.stdout if done.returncode == 0 else None

    def start_tovix(self, name="tovix", scale=1):
        self.tovix_log = os.path.join(self.dir, f"{name}.log")
        env = dict(self.env, TOVIX_TEST_LOG=self.tovix_log)
        if scale != 1:
            env["QT_SCALE_FACTOR"] = str(scale)
        self.tovix = self.spawn([TOVIX, "--machine", os.path.join(self.dir, "machine"),
                                 "--minimized"], env, self.tovix_log + ".stderr")

    def started(self):
        """How tovix started ("started hidden", ...), None before; raises if it ended."""
        if self.tovix.poll() is not None:
            raise AssertionError(f"tovix ended ({self.tovix.returncode})\n{self.diagnostics()}")
        found = re.search(r"^started \w+", uidrive.read_text(self.tovix_log), re.MULTILINE)
        return found.group(0) if found else None

    def diagnostics(self):
        return (f"--- desktop\n{uidrive.read_text(self.log)}--- tovix log\n"
                f"{uidrive.read_text(getattr(self, 'tovix_log', ''))}--- tovix stderr\n"
                f"{uidrive.read_text(getattr(self, 'tovix_log', '') + '.stderr')}")


class TrayTest(unittest.TestCase):

    def setUp(self):
        uidrive._become_subreaper()
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def wait(self, condition, what):
        """wait_until, telling what the desktop and the program said when time is up."""
        try:
            return wait_until(condition, TIMEOUT, what)
        except DriverError as error:
            raise AssertionError(f"{error}\n{self.desktop.diagnostics()}") from None

    def expect_hidden_start(self, **options):
        self.desktop.start_tovix(**options)
        self.addCleanup(self.expect_clean_exit)
        started = self.wait(self.desktop.started, "tovix's start")
        # Hidden only where the desktop offered a tray to put it in.
        self.assertEqual(started, "started hidden", self.desktop.diagnostics())


    def expect_clean_exit(self):
        """Closes tovix as the Exit command does; a leak report or a crash at exit shows
        only in its exit status."""
        uidrive._end(self.desktop.tovix, grace=10.0)
        self.assertEqual(self.desktop.tovix.returncode, 0, self.desktop.diagnostics())


class XEmbed(TrayTest):

    def docked_windows(self):
        """The windows inside trayer's panel, as "<id> <name> (<class>)" lines."""
        tree = self.desktop.run("xwininfo", "-root", "-tree")
        if tree is None:
            return None
        panel = re.search(r"^\s*(0x[0-9a-f]+) \"panel\": \(\"panel\" \"trayer\"\)", tree,
                          re.MULTILINE)
        if panel is None:
            return None
        return self.desktop.run("xwininfo", "-id", panel.group(1), "-tree")

    def test_the_icon_docks_into_the_xembed_tray(self):
        self.desktop.spawn(["trayer", "--edge", "bottom", "--align", "right",
                            "--widthtype", "request"])
        # The tray is there once it owns the display's system-tray selection: an icon added
        # before would find none.
        self.wait(self.tray_owned, "the tray's selection owned")
        self.expect_hidden_start()
        # The icon's window inside the panel: named, and of the class, of the product (the
        # instance part is the binary's name).
        try:
            self.wait(lambda: re.search(r'"Wavorin": \("[^"]+" "Wavorin"\)',
                                        self.docked_windows() or ""),
                      "tovix's icon in trayer's panel")
        except AssertionError as error:
            tree = self.desktop.run("xwininfo", "-root", "-tree")
            raise AssertionError(f"{error}--- the display's windows\n{tree}") from None

    def test_the_icon_is_square_and_whole_in_panels_of_every_height(self):
        """trayer gives its icons slots of the panel's height, not always square (a 26 px
        panel: 22 x 24): the icon is the largest square that fits, never stretched to the
        slot, and fills it. TOVIX_TRAY_SHOTS=DIR keeps each panel's picture, 4x."""
        shots = os.environ.get("TOVIX_TRAY_SHOTS")
        for height, scale in ((22, 1), (26, 1), (32, 1), (48, 1), (32, 2), (44, 2)):
            with self.subTest(height=height, scale=scale):
                tray = self.desktop.spawn(["trayer", "--edge", "bottom", "--align", "right",
                                           "--widthtype", "request", "--height", str(height)])
                self.wait(self.tray_owned, "the tray's selection owned")
                self.expect_hidden_start(name=f"tovix-{height}-{scale}", scale=scale)
                try:
                    found = self.wait(lambda: re.search(
                        r'^\s*(0x[0-9a-f]+) "Wavorin": \("[^"]+" "Wavorin"\)\s+(\d+)x(\d+)',
                        self.docked_windows() or "", re.MULTILINE), "tovix's icon docked")
                    window, width, height_px = found.group(1), int(found.group(2)), int(found.group(3))
                    # The link's icon (the signal meter and the 802.11b tag), not the first one.
                    self.wait(lambda: "Wireless Mode" in uidrive.read_text(self.desktop.tovix_log),
                              "the link's tip")
                    ink = self.wait(lambda: self.ink_box(window, width, height_px),
                                    "the icon painted")
                    side = min(width, height_px)
                    left, top, right, bottom = ink
                    where = f"slot {width}x{height_px}, ink {ink}"
                    self.assertLessEqual(right - left + 1, side, where)
                    self.assertLessEqual(bottom - top + 1, side, where)
                    self.assertGreaterEqual(max(right - left, bottom - top) + 1, side - 2, where)
                    if shots:
                        panel = re.search(r'^\s*(0x[0-9a-f]+) "panel"',
                                          self.desktop.run("xwininfo", "-root", "-tree"),
                                          re.MULTILINE).group(1)
                        path = os.path.join(shots, f"tray-panel-{height}-x{scale}.png")
                        self.desktop.run("import", "-window", panel, path)
                        self.desktop.run("convert", path, "-scale", "400%", path)
                finally:
                    uidrive._end(self.desktop.tovix)
                    uidrive._end(tray)

    def ink_box(self, window, width, height):
        """(left, top, right, bottom) of what is painted in the icon's window: the pixels
        other than its bottom left one's colour (the panel's, where no icon has ink)."""
        data = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"],
                              env=self.desktop.env, capture_output=True, timeout=TIMEOUT).stdout
        if len(data) != width * height * 3:
            return None
        pixel = lambda x, y: data[3 * (y * width + x):3 * (y * width + x) + 3]  # noqa: E731
        background = pixel(0, height - 1)
        inked = [(x, y) for y in range(height) for x in range(width) if pixel(x, y) != background]
        if len(inked) < width * height // 4:
            return None
        xs, ys = [x for x, _ in inked], [y for _, y in inked]
        return min(xs), min(ys), max(xs), max(ys)

    def tray_owned(self):
        out = self.desktop.run(sys.executable, __file__, "--tray-owned")
        return out is not None and out.strip() == "yes"


class StatusNotifierItem(TrayTest):

    def test_an_item_registers_with_the_product_title(self):
        watcher_log = os.path.join(self.desktop.dir, "watcher.out")
        self.desktop.spawn([sys.executable, os.path.abspath(__file__), "--watcher"],
                           log_path=watcher_log)
        self.wait(lambda: "ready" in uidrive.read_text(watcher_log), "the watcher on the bus")
        self.expect_hidden_start()
        item = self.wait(lambda: re.search(r"^item (\S+) (\S+)$", uidrive.read_text(watcher_log),
                                           re.MULTILINE), "an item registered")
        sender, service = item.groups()
        bus_name = sender if service.startswith("/") else service
        title = self.desktop.run(
            "dbus-send", "--session", f"--dest={bus_name}", "--print-reply=literal",
            "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
            "string:org.kde.StatusNotifierItem", "string:Title")
        self.assertIsNotNone(title, self.desktop.diagnostics())
        self.assertEqual(title.split(), ["variant", "Wavorin"])
        # The picture a host scales from: squares only, among them the panel sizes 16, 22,
        # 24 and 32 and their doubles at scale 2, each whole (width x height x 4 bytes).
        pixmaps = self.desktop.run(
            "dbus-send", "--session", f"--dest={bus_name}", "--print-reply",
            "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
            "string:org.kde.StatusNotifierItem", "string:IconPixmap")
        self.assertIsNotNone(pixmaps, self.desktop.diagnostics())
        sizes = []
        for found in re.finditer(r"struct \{\s*int32 (\d+)\s*int32 (\d+)\s*array of bytes \[(.*?)\]",
                                 pixmaps, re.DOTALL):
            width, height = int(found.group(1)), int(found.group(2))
            self.assertEqual(width, height, "a square picture")
            self.assertEqual(len(found.group(3).split()), width * height * 4, width)
            sizes.append(width)
        for side in (16, 22, 24, 32, 44, 48):
            self.assertIn(side, sizes)


def tray_owned_main():
    """Prints "yes" when the display's system-tray selection of screen 0 has an owner."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit(1)
    atom = x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)
    print("yes" if x11.XGetSelectionOwner(display, atom) else "no")
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    if sys.argv[1:] == ["--watcher"]:
        watcher_main()
        sys.exit(0)
    if sys.argv[1:] == ["--tray-owned"]:
        tray_owned_main()
        sys.exit(0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovix", required=True)
    args, rest = parser.parse_known_args()
    TOVIX = args.tovix
    unittest.main(argv=[sys.argv[0], *rest])
