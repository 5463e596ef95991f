# Runs a copy of vantri-shell beside a real or fake server under the current X display
# (the tests run under xvfb-run) and waits for what it does: files, log lines, windows,
# process ends. Every wait polls for its condition and gives up after a generous limit;
# nothing waits a fixed time.
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.request

from waiting import read, wait_for  # noqa: F401 (the tests import both from here)

HERE = os.path.dirname(os.path.abspath(__file__))
SHELL_BIN = os.environ["VANTRI_SHELL_BIN"]
SERVER_BIN = os.environ.get("VANTRI_SERVER_BIN", "")
LIMIT = 60.0
# How long a shell may take to show its window: it makes the web view first, which beside
# the process tests' large copies on a loaded machine (and with the sanitizers) can take
# more than a minute. Like LIMIT it only ends a broken run.
WINDOW_LIMIT = 180.0


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie left to init counts as gone.
    stat = read(f"/proc/{pid}/stat")
    return bool(stat) and stat.split(b") ")[1][:1] != b"Z"


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(window):
    """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW);
    xdotool's windowclose destroys it instead."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = int(window)
    event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


class ShellRun:
    """One shell process in a fresh folder: app/ holds the shell and its server, data/ is
    LOCALAPPDATA, fake/ the state of the fake server or of the agent proxy.

    server is "fake", "real" or None (no server). With agent, the real server runs behind
    the agent proxy, so that page() reaches the real client page."""

    def __init__(self, server="fake", env=None, args=(), agent=False):
        self.root = tempfile.mkdtemp(prefix="vantri-shell-test-")
        self.app = os.path.join(self.root, "app")
        self.data = os.path.join(self.root, "data", "com.kavel.vantri")
        self.fake = os.path.join(self.root, "fake")
        for d in (self.app, self.fake):
            os.makedirs(d)
        shutil.copy(SHELL_BIN, os.path.join(self.app, "vantri-shell"))
        server_path = os.path.join(self.app, "vantri-server")
        if server == "real" and agent:
            shutil.copy(SERVER_BIN, server_path + ".real")
        if server == "fake" or agent:
            shutil.copy(os.path.join(HERE, "fake_server.py" if server == "fake" else "agent_proxy.py"), server_path)
            shutil.copy(os.path.join(HERE, "stand_in.py"), self.app)
        elif server == "real":
            shutil.copy(SERVER_BIN, server_path)
        self.env = dict(os.environ)
        self.env.update({"LOCALAPPDATA": os.path.join(self.root, "data"), "VANTRI_FAKE_DIR": self.fake})
        # GTK, fontconfig and WebKit keep caches for the life of the process.
        self.env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
        self.env.pop("VANTRI_SHELL_STARTUP_TIMEOUT", None)
        self.env["GSETTINGS_BACKEND"] = "memory"  # no session bus for dconf under Xvfb
        self.env.update(env or {})
        self.args = list(args)
        self.proc = None

    def start(self):
        """Starts the shell; again after it ended, with the same folders (the stand-in's
        port and pids of the last run forgotten, the shell's standard error appended)."""
        for name in ("port", "server.pid", "child.pid"):
            if os.path.exists(os.path.join(self.fake, name)):
                os.remove(os.path.join(self.fake, name))
        self.stderr_path = os.path.join(self.root, "shell-stderr.txt")
        with open(self.stderr_path, "ab") as stderr:
            self.proc = subprocess.Popen([os.path.join(self.app, "vantri-shell"), *self.args], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=stderr)
        return self

    def server_pids(self):
        return subprocess.run(["pgrep", "-f", "^" + os.path.join(self.app, "vantri-server")], capture_output=True,
                              text=True).stdout.split()

    def stderr(self):
        return (read(self.stderr_path) or b"").decode(errors="replace")

    def wait_exit(self, limit=LIMIT):
        return self.proc.wait(limit)

    def fake_state(self, name):
        text = wait_for("fake server " + name, lambda: read(os.path.join(self.fake, name)))
        return int(text)

    def app_log(self):
        return (read(os.path.join(self.data, "logs", "app.log")) or b"").decode(errors="replace")

    def windows(self, title):
        """The visible windows named exactly title (xdotool's own name search does not
        match Chinese titles reliably, so names are compared here)."""
        found = []
        for window in xdotool("search", "--onlyvisible", "--name", "."):
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout
            if name.rstrip("\n") == title:
                found.append(window)
        return found

    def main_window(self):
        return wait_for("the main window", lambda: self.windows("岚跃进销存"), WINDOW_LIMIT)[0]

    def press_on_windows(self, key):
        """Presses key on each of the shell's windows (its main window and its boxes, also
        those of other starts beside it); the windows it pressed on."""
        windows = self.windows("岚跃进销存")
        for window in windows:
            subprocess.run(["xdotool", "windowfocus", window, "key", "--clearmodifiers", key], capture_output=True)
        return windows

    def acknowledge_box(self, text):
        """Waits for a box's text on standard error, then presses Return on the shell's
        windows until the box is gone and the shell moved on."""
        wait_for("box " + text, lambda: text in self.stderr())
        before = self.stderr()

        def pressed():
            if self.proc.poll() is not None or self.stderr() != before:
                return True
            self.press_on_windows("Return")
            return False

        wait_for("the box to close", pressed)

    def dismiss_box(self, text, key="Return", times=1):
        """Waits for a box's text to have been written `times` times on standard error, then
        presses key (Return: its default button; Escape: a question's no) on the shell's
        windows until only the main window is left."""
        wait_for("box " + text, lambda: self.stderr().count(text) >= times)
        wait_for("the box shown", lambda: len(self.windows("岚跃进销存")) == 2)

        def pressed():
            # One window left, or none where the answer closed the window as well.
            if len(self.windows("岚跃进销存")) <= 1:
                return True
            self.press_on_windows(key)
            return False

        wait_for("the box to close", pressed)

    def report_state(self):
        """Prints for the test log what became of the shell and the fake server."""
        pid = read(os.path.join(self.fake, "server.pid"))
        out = [f"vantri-shell: {'running' if self.proc.poll() is None else 'ended with ' + str(self.proc.returncode)}",
               f"fake server: pid {pid!r}, ending noted: {read(os.path.join(self.fake, 'end.txt'))!r}"]
        if pid:
            out.append(f"its /proc stat: {read(f'/proc/{int(pid)}/stat')!r}")
        out.append(subprocess.run(["ps", "-o", "pid,ppid,pgid,stat,args", "--forest", "-s", str(os.getsid(0))],
                                  capture_output=True, text=True).stdout)
        out.append("the shell's standard error:\n" + self.stderr()[-3000:])
        print("\n".join(out), file=sys.stderr)

    # The page agent in the fake server's page or in the real client behind the agent proxy:
    # runs a script expression in the page and answers its value.
    def page(self, js, limit=LIMIT):
        try:
            return self._page(js, limit)
        except Exception:
            self.report_state()
            raise

    def _agent(self, path):
        return f"http://127.0.0.1:{self.fake_state('port')}/__test/{path}"

    def _send(self, js, limit=LIMIT):
        req = urllib.request.Request(self._agent("cmd"), data=js.encode(), method="POST")
        return json.load(urllib.request.urlopen(req, timeout=limit))["id"]

    def _page(self, js, limit=LIMIT):
        cid = self._send(js, limit)
        return json.load(urllib.request.urlopen(self._agent(f"wait/{cid}"), timeout=limit))

    def page_value(self, js):
        result = self.page(js)
        if not result["ok"]:
            raise AssertionError("page script failed: " + result["error"])
        return result.get("value")

    def page_async(self, js):
        """Starts a script in the page without waiting for it; its result comes later."""
        self._send("window.__pending = (" + js + "); 0")

    def dialog(self, title):
        return wait_for("dialog " + title, lambda: self.windows(title))[0]

    def type_into_dialog(self, title, keys_before, text, finish="Return"):
        """Focuses the dialog, presses keys_before, types text and the finishing key, until the dialog
        closes: keys sent while GTK is still building the dialog are lost, so an attempt
        that left it open is repeated."""
        window = self.dialog(title)

        def attempt():
            if window not in self.windows(title):
                return True
            subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
            for key in keys_before:
                subprocess.run(["xdotool", "key", "--clearmodifiers", key], capture_output=True)
            if text:
                subprocess.run(["xdotool", "type", "--delay", "30", text], capture_output=True)
            subprocess.run(["xdotool", "key", "--clearmodifiers", finish], capture_output=True)
            try:
                wait_for("dialog to close", lambda: window not in self.windows(title), limit=5)
                return True
            except AssertionError:
                return False

        wait_for("dialog " + title + " to take the input", attempt)

    def close(self):
        if self.proc and self.proc.poll() not in (None, 0, 1):
            # An unexpected end: keep what the shell said for the test log.
            print("vantri-shell ended with", self.proc.returncode, "\n", self.stderr()[-6000:], file=sys.stderr)
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(LIMIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)
