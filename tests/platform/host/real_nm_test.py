#!/usr/bin/env python3
"""Every kind of connection the program makes, sent to a real NetworkManager.

NetworkManager runs isolated: in mount and network namespaces of its own (it sees only a
private `lo`), with tmpfs over its state and configuration folders, a keyfile-only
configuration and a system bus of the test's own on a path socket. It has no Wi-Fi device,
but it validates and stores connections as a user's NetworkManager does. Each connection
(printed by nm_kinds, the program's own connection code) must be accepted, read back with
the same settings and secrets, and be compatible with its access point by libnm's rules.

Usage: real_nm_test.py NM_KINDS   (exit 77: skipped, namespaces cannot be made here)
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def outside(kinds_tool):
    if os.geteuid() != 0:
        print("SKIP: NetworkManager runs as root in namespaces of its own; not root here")
        return SKIP
    for tool in ("unshare", "ip", "dbus-daemon"):
        if shutil.which(tool) is None:
            print("SKIP: %s is missing (scripts/setup.sh installs it)" % tool)
            return SKIP
    if not os.path.exists("/usr/sbin/NetworkManager"):
        print("SKIP: NetworkManager is missing (scripts/setup.sh installs network-manager)")
        return SKIP
    probe = subprocess.run(["unshare", "--mount", "--net", "--fork", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIP: mount and network namespaces cannot be made here: " + probe.stderr.strip())
        return SKIP
    return subprocess.run(["unshare", "--mount", "--net", "--fork", sys.executable,
                           os.path.abspath(__file__), "--inside", kinds_tool]).returncode


def variant(typed):
    """A value of nm_kinds' output as the D-Bus variant it stands for."""
    from gi.repository import GLib
    if typed["type"] == "aa{sv}":
        return GLib.Variant("aa{sv}", [{"address": GLib.Variant("s", a["address"]),
                                        "prefix": GLib.Variant("u", a["prefix"])}
                                       for a in typed["value"]])
    return GLib.Variant(typed["type"], typed["value"])


def run(*args):
    subprocess.run(args, check=True)


def start_network_manager(work):
    # The namespace's own view: NetworkManager's folders are fresh and private.
    run("mount", "--make-rprivate", "/")
    for folder in ("/run/NetworkManager", "/var/lib/NetworkManager", "/etc/NetworkManager"):
        os.makedirs(folder, exist_ok=True)
        run("mount", "-t", "tmpfs", "tmpfs", folder)
    with open("/etc/NetworkManager/NetworkManager.conf", "w") as conf:
        conf.write("[main]\nplugins=keyfile\nauth-polkit=false\ndns=none\n"
                   "rc-manager=unmanaged\n[logging]\nlevel=DEBUG\n")
    run("ip", "link", "set", "lo", "up")
    socket = os.path.join(work, "system_bus_socket")
    with open(os.path.join(work, "bus.conf"), "w") as conf:
        conf.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
""" % socket)
    bus = subprocess.Popen(["dbus-daemon", "--nofork", "--nosyslog",
                            "--config-file=" + os.path.join(work, "bus.conf")])
    for _ in range(200):
        if os.path.exists(socket):
            break
        time.sleep(0.01)
    address = "unix:path=" + socket
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address
    log = open(os.path.join(work, "nm.log"), "w")
    nm = subprocess.Popen(["/usr/sbin/NetworkManager", "--debug"], stdout=log,
                          stderr=subprocess.STDOUT)
    return bus, nm, address


def inside(kinds_tool):
    import gi
    gi.require_version("NM", "1.0")
    from gi.repository import Gio, GLib, GObject, NM

    work = tempfile.mkdtemp(prefix="tovix-real-nm-")
    bus = nm = None
    failures = []
    try:
        bus, nm, address = start_network_manager(work)
        connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def call(path, iface, method, args, reply):
            return connection.call_sync("org.freedesktop.NetworkManager", path, iface, method,
                                        args, GLib.VariantType(reply),
                                        Gio.DBusCallFlags.NONE, 5000, None).unpack()

        deadline = time.monotonic() + 10
        while True:
            try:
                call("/org/freedesktop/NetworkManager/Settings",
                     "org.freedesktop.NetworkManager.Settings", "ListConnections", None, "(ao)")
                break
            except GLib.Error:
                if nm.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("NetworkManager did not come up; its log is in " + work)
                time.sleep(0.02)

        ca = os.path.join(work, "corp-ca.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Corp Test CA", "-keyout", os.path.join(work, "ca.key"),
                        "-out", ca], check=True, capture_output=True)
        kinds = json.loads(subprocess.run([kinds_tool, ca], check=True, capture_output=True,
                                          text=True).stdout)
        ApFlags = getattr(NM, "80211ApFlags")
        SecFlags = getattr(NM, "80211ApSecurityFlags")
        seen = set()
        for kind in kinds:
            name = kind["kind"]
            seen.add(name)
            sent = {setting: {prop: variant(v) for prop, v in props.items()}
                    for setting, props in kind["settings"].items()}
            try:
                (path,) = call("/org/freedesktop/NetworkManager/Settings",
                               "org.freedesktop.NetworkManager.Settings", "AddConnection",
                               GLib.Variant("(a{sa{sv}})", (sent,)), "(o)")
            except GLib.Error as e:
                failures.append("%s: refused: %s" % (name, e.message))
                continue
            (back,) = call(path, "org.freedesktop.NetworkManager.Settings.Connection",
                           "GetSettings", None, "(a{sa{sv}})")
            for setting in ("802-11-wireless-security", "802-1x"):
                if setting in sent:
                    try:
                        (secrets,) = call(path,
                                          "org.freedesktop.NetworkManager.Settings.Connection",
                                          "GetSecrets", GLib.Variant("(s)", (setting,)),
                                          "(a{sa{sv}})")
                    except GLib.Error as e:
                        if "NoSecrets" not in e.message:
                            raise
                        secrets = {}  # none stored; a secret sent is then missed below
                    for s, props in secrets.items():
                        back.setdefault(s, {}).update(props)
            for setting, props in kind["settings"].items():
                for prop, v in props.items():
                    want = variant(v).unpack()
                    got = back.get(setting, {}).get(prop)
                    if got is None:
                        # NetworkManager leaves out what is at its default: compare with that.
                        got = GObject.new(NM.Setting.lookup_type(setting)).get_property(prop)
                    if got != want:
                        failures.append("%s: %s.%s sent %r, read back %r" %
                                        (name, setting, prop, want, got))
            # libnm's own rule: does this connection fit the access point it is for?
            full = {s: {p: variant(v) for p, v in props.items()}
                    for s, props in kind["settings"].items()}
            nm_connection = NM.SimpleConnection.new_from_dbus(
                GLib.Variant("a{sa{sv}}", full))
            wireless = nm_connection.get_setting_wireless()
            security = nm_connection.get_setting_wireless_security()
            ap = kind["ap"]
            mode = NM.__getattr__("80211Mode").ADHOC if ap["mode"] == 1 else \
                NM.__getattr__("80211Mode").INFRA
            if security is None:
                # libnm's rule for a connection without security (the binding takes no None).
                compatible = ap["flags"] == 0 and ap["wpa"] == 0 and ap["rsn"] == 0
            else:
                compatible = wireless.ap_security_compatible(
                    security, ApFlags(ap["flags"]), SecFlags(ap["wpa"]), SecFlags(ap["rsn"]),
                    mode)
            if not compatible:
                failures.append("%s: NetworkManager calls it incompatible with its access point"
                                % name)
            # The rule tells kinds apart: a WEP connection is not one for a WPA2 point.
            if name == "wep-40-hex" and wireless.ap_security_compatible(
                    security, ApFlags(0x1), SecFlags(0), SecFlags(0x188),
                    NM.__getattr__("80211Mode").INFRA):
                failures.append("wep-40-hex: libnm would take it for a WPA2 access point")
        expected = {"open", "wep-40-hex", "wep-40-characters", "wep-104-hex",
                    "wep-104-characters", "leap", "wpa2-personal", "wpa3-personal",
                    "wpa2-wpa3-personal", "wpa2-enterprise-peap", "wpa2-enterprise-ttls-pap",
                    "owe", "ad-hoc-channel-6"}
        if not expected <= seen:
            failures.append("kinds not made: %s" % sorted(expected - seen))
        # Secrets stay in the connection's secrets: NetworkManager's log never shows them.
        nm.send_signal(signal.SIGTERM)
        nm.wait(timeout=10)
        log = open(os.path.join(work, "nm.log")).read()
        for secret in ("correct horse battery", "wonderland", "espresso-doppio"):
            if secret in log:
                failures.append("a secret reached NetworkManager's log: " + secret)
    finally:
        for process in (nm, bus):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    if failures:
        print("(NetworkManager's log: %s/nm.log)" % work)
        return 1
    print("%d connections accepted, read back alike and compatible with their access points"
          % len(kinds))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        sys.exit(inside(sys.argv[2]))
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(outside(sys.argv[1]))
