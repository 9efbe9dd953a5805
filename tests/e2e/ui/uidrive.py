"""Drives the real tovix windows through the accessibility bus, as assistive technology does.

A `Session` is a private desktop: a virtual X display (Xvfb), a D-Bus session bus and an
accessibility bus, each a child process of ours in a process group of its own, so that
closing the session ends them and everything they started. `Tovix` starts the real program
on a scratch machine folder inside that session; `Node` wraps one accessible object (window,
tab, button, field, list, cell) with finding by role and name, pressing, typing and reading.

Every wait polls a condition until a deadline: nothing here can wait for ever, and no
fixed sleep stands where a condition can be asked.

    with Session() as session, Tovix(session, paths) as tovix:
        window = tovix.window()
        window.find("page tab", "General Information").select()
        window.find("radio button", "Off").press()
        wait_until(lambda: "radio off" in tovix.ctl("state"), what="the radio off")
"""

import contextlib
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEFAULT_TIMEOUT = 30.0   # seconds: a window, a control, a state change (a busy machine)
START_TIMEOUT = 60.0     # seconds: a display, a bus, the program's first window
POLL = 0.05              # seconds between two looks at a condition

_pyatspi = None          # imported once the session's buses are in the environment
_glib = None
_atspi = None


class DriverError(AssertionError):
    """A control was missing, an action refused, or a condition did not come in time."""


def wait_until(condition, timeout=DEFAULT_TIMEOUT, what="the condition", interval=POLL):
    """Polls `condition` until it returns a true value (returned) or `timeout` seconds pass.

    Accessibility calls may fail while the window changes under them: such an error counts
    as "not yet", and the last one is told when the time is up."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        _pump()
        try:
            value = condition()
            if value:
                return value
            last_error = None
        except (_AtspiError(), LookupError) as error:
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error is not None else ""
            raise DriverError(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)


def _AtspiError():
    if _glib is None:
        return DriverError
    return _glib.GError


def _pump():
    """Lets the accessibility library take in the events that keep its view of the tree
    current (a new application, changed children)."""
    if _glib is not None:
        context = _glib.MainContext.default()
        for _ in range(1000):
            if not context.iteration(False):
                break


# ------------------------------------------------------------------------------- processes

def _spawn(argv, env, log_path, pass_fds=()):
    """Starts a child in a process group of its own that dies with this process (should the
    test runner be killed, nothing is left behind)."""
    log = open(log_path, "ab")
    try:
        return subprocess.Popen(
            # setpriv is found on this process's PATH: a child's may leave it out.
            [shutil.which("setpriv") or "setpriv", "--pdeathsig", "KILL", "--", *argv], env=env,
            stdin=subprocess.DEVNULL,
            stdout=log, stderr=log, pass_fds=pass_fds, process_group=0)
    finally:
        log.close()


def _end(process, grace=5.0):
    """Ends a child we started, then what is left of its process group (a bus's activated
    services): SIGTERM to the child, SIGKILL after `grace` seconds, SIGKILL to the group."""
    if process is None:
        return
    with contextlib.suppress(ProcessLookupError):
        process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.wait(timeout=grace)
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)


class _Guard:
    """A watcher process that ends the session's process groups should this process die
    without closing them (killed by a test runner's time limit): it learns each group as
    it starts, and when its pipe from us closes without a "done", it kills them all."""

    def __init__(self, scratch):
        self._process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--guard", scratch],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, process_group=0, text=True)

    def _say(self, line):
        with contextlib.suppress(BrokenPipeError, ValueError):
            self._process.stdin.write(line + "\n")
            self._process.stdin.flush()

    def watch(self, process):
        self._say(f"+{process.pid}")

    def forget(self, process):
        self._say(f"-{process.pid}")

    def close(self):
        self._say("done")
        with contextlib.suppress(BrokenPipeError):
            self._process.stdin.close()
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()


def _guard_main(scratch):
    groups, done = set(), False
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # a Ctrl-C reaches the test first
    for line in sys.stdin:
        line = line.strip()
        if line == "done":
            done = True
        elif line.startswith("+"):
            groups.add(int(line[1:]))
        elif line.startswith("-"):
            groups.discard(int(line[1:]))
    if done:
        return
    for group in groups:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(group, signal.SIGKILL)
    shutil.rmtree(scratch, ignore_errors=True)


def _become_subreaper():
    """Orphans of our children (services a bus started) become ours rather than init's, so
    that they are waited for here: no zombie outlives a session."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


def _reap_orphans(timeout=5.0):
    """Waits for the adopted orphans, which the group kills have already ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(POLL)


def _read_line(fd, timeout, what):
    """One line a child writes to the pipe `fd` (a display number, a bus address)."""
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise DriverError(f"timed out after {timeout:g} s waiting for {what}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise DriverError(f"{what}: the program ended before it said")
            data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


def _start_reporting(spawn, argv, env, log_path, what, fd_argument):
    """Starts a child (by `spawn`, as _spawn) that writes one line (its display or address)
    to a pipe we pass it; returns the process and the line."""
    read_end, write_end = os.pipe()
    try:
        process = spawn([*argv, *fd_argument(write_end)], env, log_path, pass_fds=(write_end,))
    except BaseException:
        os.close(read_end)
        os.close(write_end)
        raise
    os.close(write_end)
    try:
        return process, _read_line(read_end, START_TIMEOUT, what)
    finally:
        os.close(read_end)


def require_tools():
    """The programs and the Python module a session needs; raises telling what is missing."""
    missing = [tool for tool in ("Xvfb", "dbus-daemon", "dbus-send", "setpriv")
               if shutil.which(tool) is None]
    if not os.access(_A11Y_LAUNCHER, os.X_OK):
        missing.append(_A11Y_LAUNCHER)
    try:
        import gi  # noqa: F401
        gi.require_version("Atspi", "2.0")
        import pyatspi  # noqa: F401  (connects nothing before Atspi is used)
    except (ImportError, ValueError) as error:
        missing.append(f"pyatspi ({error})")
    if missing:
        raise DriverError("missing for the UI tests: " + ", ".join(missing) +
                          " (scripts/setup.sh installs them)")


_A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def _a11y_bus_address(session_address, launcher):
    """The accessibility bus's address from its launcher on the session bus; None until it
    answers."""
    if launcher.poll() is not None:
        raise DriverError(f"the accessibility bus launcher ended ({launcher.returncode})")
    # Asked only once the launcher owns the name: a call before would have the bus start
    # a second launcher of its own.
    owned = subprocess.run(
        ["dbus-send", f"--bus={session_address}", "--dest=org.freedesktop.DBus",
         "--print-reply=literal", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
         "string:org.a11y.Bus"], capture_output=True, text=True, timeout=10,
        stdin=subprocess.DEVNULL)
    if owned.stdout.split() != ["boolean", "true"]:
        return None
    done = subprocess.run(
        ["dbus-send", f"--bus={session_address}", "--dest=org.a11y.Bus", "--print-reply=literal",
         "--reply-timeout=2000", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
        capture_output=True, text=True, timeout=10, stdin=subprocess.DEVNULL)
    address = done.stdout.strip()
    return address if done.returncode == 0 and address.startswith("unix:") else None


class _Started:
    """A context manager over start() and close(): closed again also when start() fails."""

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()


class Session(_Started):
    """A private desktop: virtual display, session bus, accessibility bus.

    One per process: the accessibility library binds itself to the first session's bus."""

    def __init__(self, screen="1280x800x24"):
        self.screen = screen
        self.dir = tempfile.mkdtemp(prefix="tovix-ui-")
        self.runtime = os.path.join(self.dir, "run")
        os.mkdir(self.runtime, 0o700)
        self._processes = []
        self._guard = None
        self.display = None
        self.env = None

    def start(self):
        global _pyatspi, _glib, _atspi
        if _pyatspi is not None:
            raise DriverError("one session per process: the accessibility library keeps its bus")
        require_tools()
        _become_subreaper()
        self._guard = _Guard(self.dir)
        base = {k: v for k, v in os.environ.items()
                if not k.startswith(("TOVIX_", "DBUS_", "AT_SPI_", "QT_", "WAYLAND_"))
                and k not in ("DISPLAY", "XDG_RUNTIME_DIR", "XAUTHORITY")}
        base["XDG_RUNTIME_DIR"] = self.runtime
        log = os.path.join(self.dir, "session.log")

        # Xvfb picks a free display itself and says which once it accepts clients.
        xvfb, number = _start_reporting(
            self.spawn, ["Xvfb", "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset"], base, log,
            "the virtual display", lambda fd: ["-displayfd", str(fd)])
        base["DISPLAY"] = f":{number}"
        self.display = base["DISPLAY"]

        # A session bus of our own: without one, programs would start a stray one.
        session_bus, address = _start_reporting(
            self.spawn, ["dbus-daemon", "--session", "--nofork",
             f"--address=unix:path={self.runtime}/bus"], base, log,
            "the session bus", lambda fd: [f"--print-address={fd}"])
        base["DBUS_SESSION_BUS_ADDRESS"] = address

        # The accessibility bus, by the desktop's own launcher: it owns "org.a11y.Bus" on
        # the session bus, where the program's bridge asks for the bus address (Qt 6.4
        # never registers its application when given the address in AT_SPI_BUS_ADDRESS).
        base["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        launcher = self.spawn([_A11Y_LAUNCHER, "--launch-immediately", "--a11y=1"], base, log)
        a11y_address = wait_until(lambda: _a11y_bus_address(address, launcher), START_TIMEOUT,
                                  "the accessibility bus")
        self.env = base

        os.environ["AT_SPI_BUS_ADDRESS"] = a11y_address
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = base[key]
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        import pyatspi
        _glib, _pyatspi, _atspi = GLib, pyatspi, Atspi
        # The registry (the desktop's root) is started by the bus on first use.
        wait_until(lambda: pyatspi.Registry.getDesktop(0) is not None, START_TIMEOUT,
                   "the accessibility registry")

    def spawn(self, argv, env, log_path, pass_fds=()):
        """Starts a child of this session (as _spawn), known to the guard."""
        process = _spawn(argv, env, log_path, pass_fds)
        self._processes.append(process)
        self._guard.watch(process)
        return process

    def end(self, process, grace=5.0):
        """Ends a child of this session and what is left of its process group."""
        _end(process, grace)
        if process in self._processes:
            self._processes.remove(process)
            self._guard.forget(process)

    def close(self):
        for process in reversed(list(self._processes)):
            self.end(process)
        if self._guard is not None:
            self._guard.close()
            self._guard = None
        _reap_orphans()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        with contextlib.suppress(OSError), open(os.path.join(self.dir, "session.log"),
                                                errors="replace") as f:
            return f.read()
        return ""

    def applications(self):
        desktop = _pyatspi.Registry.getDesktop(0)
        return [Node(desktop.getChildAtIndex(i)) for i in range(desktop.childCount)
                if desktop.getChildAtIndex(i) is not None]

    def application(self, pid, timeout=START_TIMEOUT):
        """The accessible application of process `pid`, once it has joined the bus."""
        def find():
            for app in self.applications():
                if app.pid == pid:
                    # Ask every property afresh: the view is never older than the program.
                    app.acc.set_cache_mask(0)
                    return app
            return None
        return wait_until(find, timeout, f"the application of process {pid} on the bus")


# ---------------------------------------------------------------------------- the program

class Paths:
    """Where the programs under test are."""

    def __init__(self, tovix, machine_tool, ctl):
        self.tovix, self.machine_tool, self.ctl = tovix, machine_tool, ctl


class Tovix(_Started):
    """The real tovix on a scratch machine folder of its own, in `session`.

    `description`: a machine description (dict) to start from; default: the embedded one.
    `answer_boxes`: message boxes are answered at once, Yes or OK (a stray box never blocks
    a test); False leaves them open for the test to drive (`box`). Boxes, the notification
    icon's tips and icons are logged either way (`log`). `env`: variables to set or
    replace in the program's environment. `expect_exit`: the exit status `check_exit`
    requires once the program is closed."""

    def __init__(self, session, paths, args=(), description=None, answer_boxes=True, env=None,
                 expect_exit=0):
        self.session, self.paths = session, paths
        self.dir = tempfile.mkdtemp(prefix="m", dir=session.dir)
        self.machine = os.path.join(self.dir, "machine")
        self.log_path = os.path.join(self.dir, "log.txt")
        self.env = dict(session.env)
        # The pipe and its events are machine-wide names: one of their own per program.
        self.env["TOVIX_PIPE_INSTANCE"] = "u" + os.path.basename(self.dir)[1:]
        self.env["TOVIX_TEST_LOG"] = self.log_path
        if answer_boxes:
            self.env["TOVIX_TEST_ANSWER"] = "yes"
        self.env.update(env or {})
        if description is not None:
            import json
            os.makedirs(self.machine)
            with open(os.path.join(self.machine, "machine.json"), "w") as f:
                json.dump(description, f, indent=2)
        self.args = list(args)
        self.expect_exit = expect_exit
        self.process = None
        self.exit_status = None
        self._app = None

    def start(self):
        self.process = self.session.spawn(
            [self.paths.tovix, "--machine", self.machine, *self.args], self.env,
            self.log_path + ".stderr")

    def close(self):
        """Closes the program as the Exit command does (SIGTERM), killing it if it hangs."""
        if self.process is not None:
            self.session.end(self.process, grace=10.0)
            self.exit_status = self.process.returncode
            self.process = None

    def check_exit(self):
        """Raises unless every start so far ended with `expect_exit` (a leak report, a crash
        or a hang at exit shows only there). Call it once the program is closed."""
        if self.exit_status != self.expect_exit:
            raise AssertionError(f"tovix ended with {self.exit_status}, not {self.expect_exit}\n"
                                 f"{self.diagnostics()}")

    def stderr(self):
        return read_text(self.log_path + ".stderr")

    def log(self):
        return read_text(self.log_path)

    def wait_log(self, text, timeout=START_TIMEOUT):
        return wait_until(lambda: text in self.log(), timeout, f'"{text}" in the test log')

    def diagnostics(self):
        """What a failing test prints: the program's log and errors."""
        return (f"--- test log\n{self.log()}--- stderr\n{self.stderr()}"
                f"--- exit status {self.process.poll() if self.process else self.exit_status}")

    def app(self):
        if self._app is None:
            self._app = self.session.application(self.process.pid)
        return self._app

    def window(self, name="Wavorin", timeout=START_TIMEOUT):
        """The program's top-level window called `name`, once it shows."""
        app = self.app()

        def find():
            for child in app.children():
                if child.name == name and child.has_state("showing"):
                    return child
            return None
        return wait_until(find, timeout, f'the window "{name}"')

    def box(self, caption, timeout=DEFAULT_TIMEOUT):
        """A message box with `caption` ("Error", "Confirmation", ...) once it shows, as
        (its window, its text)."""
        window = self.window(caption, timeout)
        labels = [n.text for n in window.find_all("label") if n.text.strip()]
        return window, "\n".join(labels)

    def tips(self):
        """The notification icon's tips so far, oldest first, as the log has them."""
        return [line[4:].replace("\\n", "\n") for line in self.log().splitlines()
                if line.startswith("tip ")]

    def ctl(self, *args, timeout=DEFAULT_TIMEOUT):
        """Runs tovixctl against this program; returns its output (stdout)."""
        return self._run([self.paths.ctl, *args], timeout).stdout

    def machine_tool(self, *args, timeout=DEFAULT_TIMEOUT):
        """Runs tovix-machine on this program's machine folder; returns its output."""
        return self._run([self.paths.machine_tool, "--machine", self.machine, *args],
                         timeout).stdout

    def _run(self, argv, timeout):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            raise DriverError(f"{' '.join(argv)}: exit {done.returncode}\n{done.stdout}"
                              f"{done.stderr}")
        return done


def read_text(path):
    """The text of a file, or "" when it cannot be read (a log not yet written)."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


# ----------------------------------------------------------------------- accessible nodes

# Role names as the accessibility library spells them, e.g. "push button", "radio button",
# "page tab", "text", "table", "tree table", "table cell", "label", "check box", "combo box".
# Where a role is asked, a tuple of roles is taken too.

LIST_ROLES = ("table", "tree table", "tree", "list")  # Qt's item views

class Node:
    """One accessible object of the program's windows."""

    def __init__(self, acc):
        self.acc = acc

    def __repr__(self):
        try:
            return f"<{self.role} {self.name!r}>"
        except Exception:  # noqa: BLE001  (a node that has gone away)
            return "<gone>"

    # --- what it is
    @property
    def name(self):
        return self.acc.name or ""

    @property
    def role(self):
        return self.acc.getRoleName()

    @property
    def pid(self):
        return self.acc.get_process_id()

    def states(self):
        return {_pyatspi.stateToString(s) for s in self.acc.getState().getStates()}

    def has_state(self, state):
        return state in self.states()

    @property
    def checked(self):
        return self.has_state("checked")

    @property
    def enabled(self):
        return self.has_state("enabled")

    @property
    def showing(self):
        return self.has_state("showing")

    @property
    def text(self):
        """The text it holds (fields, cells, labels), else its name."""
        try:
            text = self.acc.queryText()
        except NotImplementedError:
            return self.name
        return text.getText(0, -1)

    def children(self):
        return [Node(c) for c in self.acc if c is not None]

    # --- finding
    def find_all(self, role=None, name=None, showing=True):
        """Every descendant of `role` (None: any) whose name is `name` (None: any; a callable:
        a test on the name), depth first; hidden pages and controls left out unless
        `showing` is False."""
        found = []

        roles = (role,) if isinstance(role, str) else role

        def matches(node):
            if roles is not None and node.role not in roles:
                return False
            if name is None:
                return True
            return name(node.name) if callable(name) else node.name == name

        def walk(acc):
            for child in acc:
                if child is None:
                    continue
                node = Node(child)
                if showing and not node.has_state("showing"):
                    continue
                if matches(node):
                    found.append(node)
                walk(child)
        walk(self.acc)
        return found

    def find(self, role=None, name=None, timeout=DEFAULT_TIMEOUT, showing=True):
        """The one descendant of `role` named `name`, waited for; two of them is an error."""
        def look():
            nodes = self.find_all(role, name, showing)
            if len(nodes) > 1:
                raise DriverError(f"{len(nodes)} controls match {role} {name!r}: {nodes}")
            return nodes[0] if nodes else None
        return wait_until(look, timeout, f"{role or 'a control'} {name!r} in {self!r}")

    def find_in_box(self, box, role=None, name=None, timeout=DEFAULT_TIMEOUT):
        """The one control of `role` (named `name`) drawn inside the group box `box`: a
        dialog's controls sit beside their box, not in it, so the box is found by its
        place on the screen."""
        def look():
            frames = self.find_all(("panel", "grouping"), box)
            if len(frames) != 1:
                return None
            frame = frames[0]
            nodes = [n for n in self.find_all(role, name) if n.within(frame)]
            if len(nodes) > 1:
                raise DriverError(f"{len(nodes)} controls match {role} {name!r} in {box!r}")
            return nodes[0] if nodes else None
        return wait_until(look, timeout, f"{role or 'a control'} {name!r} in the box {box!r}")

    def find_beside(self, anchor, role=None, name=None, timeout=DEFAULT_TIMEOUT):
        """The one control of `role` (named `name`) on the same line as `anchor`: rows of
        like controls (a key's length, ASC, HEX and field) are told apart by their line."""
        def look():
            _, ay, _, ah = anchor.extents()
            nodes = [n for n in self.find_all(role, name)
                     if ay <= n.extents()[1] + n.extents()[3] // 2 <= ay + ah]
            if len(nodes) > 1:
                raise DriverError(f"{len(nodes)} controls match {role} {name!r} beside "
                                  f"{anchor!r}")
            return nodes[0] if nodes else None
        return wait_until(look, timeout, f"{role or 'a control'} {name!r} beside {anchor!r}")

    def extents(self):
        """(x, y, width, height) on the screen."""
        e = self.acc.queryComponent().getExtents(_pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def within(self, other):
        x, y, w, h = self.extents()
        ox, oy, ow, oh = other.extents()
        return w > 0 and h > 0 and ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh

    # --- acting
    def actions(self):
        try:
            action = self.acc.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def do(self, *names, timeout=DEFAULT_TIMEOUT):
        """Runs the first of the actions `names` (case does not matter) the control offers.
        A greyed-out control offers none: it is waited for, as a user waits (a window busy
        with a scan greys every button until the scan ends)."""
        wanted = [n.lower() for n in names]

        def offered_index():
            offered = self.actions() if self.enabled else []
            for want in wanted:
                for index, have in enumerate(offered):
                    if have.lower() == want:
                        return index + 1  # true also for the first action
            return None
        index = wait_until(offered_index, timeout,
                           f"{self!r} to be usable and offer one of {list(names)}") - 1
        if not self.acc.queryAction().doAction(index):
            raise DriverError(f"{self!r} refused the action {names}")

    def press(self, timeout=DEFAULT_TIMEOUT):
        """Presses a push button, radio button or check box as a click would, once usable."""
        self.do("press", "click", "toggle", timeout=timeout)

    def click(self, timeout=DEFAULT_TIMEOUT, button=1, double=False):
        """Clicks (or double-clicks) the middle of the control with the real (synthetic X)
        mouse, once it is usable and shows; `button` 1 is the left one, 2 the middle one."""
        wait_until(lambda: self.enabled and self.showing, timeout, f"{self!r} to be usable")
        x, y, w, h = self.extents()
        if w <= 0 or h <= 0:
            raise DriverError(f"{self!r} has no place on the screen to click")
        event = f"b{button}{'d' if double else 'c'}"
        if not _atspi.generate_mouse_event(x + w // 2, y + h // 2, event):
            raise DriverError(f"the click on {self!r} was refused")

    def choose(self, item, timeout=DEFAULT_TIMEOUT):
        """Picks `item` in a drop-down list as a hand does: a click opens the list, a click
        on the entry picks it (the program sees the same signals as from a user).

        The toolkit ignores a click that comes too soon after the list opened (it takes it
        for the release of the opening press), so the entry is clicked again, a double-click
        interval apart, for as long as the list stays open."""
        self.click(timeout)

        def entry():
            entries = self.find_all("list item", item)
            return entries[0] if len(entries) == 1 and self.has_state("expanded") else None
        chosen = wait_until(entry, timeout, f"{item!r} offered by {self!r}")

        def picked():
            if not self.has_state("expanded"):
                return self.name == item  # the box is named after what it shows
            chosen.click(timeout)
            return False
        wait_until(picked, timeout, f"{item!r} chosen in {self!r}", interval=0.5)

    def focus(self):
        if not self.acc.queryComponent().grabFocus():
            raise DriverError(f"{self!r} took no focus")

    def select(self, timeout=DEFAULT_TIMEOUT):
        """Brings a page tab to the front (or selects a list entry) and waits until it shows
        as the selected one."""
        if any(a.lower() in ("press", "click") for a in self.actions()):
            self.do("press", "click", timeout=timeout)
        elif not self.acc.parent.querySelection().selectChild(self.acc.getIndexInParent()):
            raise DriverError(f"{self!r} could not be selected")
        wait_until(self.is_selected, timeout, f"{self!r} selected")
        return self

    def is_selected(self):
        if self.has_state("selected"):
            return True
        # Qt names a tab bar after its current tab and gives its tabs no "selected" state.
        parent = Node(self.acc.parent)
        return self.role == "page tab" and parent.role == "page tab list" and (
            parent.name == self.name)

    def set_text(self, text):
        """Puts `text` in an editable field in place of what it holds."""
        editable = self.acc.queryEditableText()
        if not editable.setTextContents(text):
            raise DriverError(f"{self!r} refused the text")

    def type_text(self, text):
        """Types `text` at the end of an editable field, as keystrokes would add it."""
        editable = self.acc.queryEditableText()
        at = self.acc.queryText().characterCount
        if not editable.insertText(at, text, len(text)):
            raise DriverError(f"{self!r} refused the text")

    def send_keys(self, text, timeout=DEFAULT_TIMEOUT):
        """Types `text` as real keystrokes (synthetic X input) at the caret of this control,
        which a click gives the keyboard focus (with no window manager on the display, only
        a click activates the window)."""
        if not self.has_state("focused"):
            self.click()
        wait_until(lambda: self.has_state("focused"), timeout, f"{self!r} focused")
        if not _atspi.generate_keyboard_event(0, text, _atspi.KeySynthType.STRING):
            raise DriverError(f"the keystrokes {text!r} were refused")

    # --- tables and lists
    def table(self):
        try:
            return self.acc.queryTable()
        except NotImplementedError:
            raise DriverError(f"{self!r} is no table or list") from None

    def headers(self):
        table = self.table()
        return [_header_name(table, c) for c in range(table.nColumns)]

    def rows(self):
        """Every row of a list or table view as a list of its cells' texts."""
        table = self.table()
        return [[self._cell_text(table, r, c) for c in range(table.nColumns)]
                for r in range(table.nRows)]

    @staticmethod
    def _cell_text(table, row, column):
        cell = table.getAccessibleAt(row, column)
        if cell is None:  # the list changed while it was read: a wait tries again
            raise LookupError(f"no cell at row {row}, column {column}")
        return Node(cell).text

    def cell_in_row(self, text, column=0):
        """The cell in `column` of the one row whose cell there reads `text` (a row picked
        by its name, not by another column that happens to hold the same text)."""
        rows = [r for r, row in enumerate(self.rows()) if row[column] == text]
        if len(rows) != 1:
            raise LookupError(f"{len(rows)} rows with {text!r} in column {column}")
        return self.cell(rows[0], column)

    def pick_row(self, text, column=0, timeout=DEFAULT_TIMEOUT):
        """Selects the row whose cell in `column` reads `text` with a click, as a hand does,
        once the list is usable; clicked again (slower than a double-click) until the row
        shows as selected: a click while the window was busy is lost, as a user's would be."""
        def picked():
            if not self.enabled:
                return None
            cell = self.cell_in_row(text, column)
            if cell.has_state("selected"):
                return cell
            cell.click(timeout)
            return None
        return wait_until(picked, timeout, f"the row {text!r} of {self!r} selected",
                          interval=0.75)

    def records(self):
        """Every row as a dict from column header to cell text."""
        heads = self.headers()
        return [dict(zip(heads, row)) for row in self.rows()]

    def cell(self, row, column):
        cell = self.table().getAccessibleAt(row, column)
        if cell is None:
            raise LookupError(f"no cell at row {row}, column {column}")
        return Node(cell)


def _header_name(table, column):
    header = table.getColumnHeader(column)
    if header is not None:
        return Node(header).text
    return table.getColumnDescription(column) or str(column)


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "--guard":
    _guard_main(sys.argv[2])
