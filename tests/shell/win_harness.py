# Runs vantri-shell.exe under Wine in the current X display (the tests run under
# xvfb-run), in a private Wine prefix, beside the real vantri-server.exe of the build (or a
# stand-in that hangs before printing its link), and looks at its windows and processes
# through vantri-window-probe.exe, a Windows program that reads the window tree and the
# process list of the same Wine session. Every wait polls for its condition and gives up
# after a generous limit; nothing waits a fixed time.
import json
import os
import pwd
import shutil
import subprocess
import tempfile

from waiting import read, wait_for  # noqa: F401 (the tests import both from here)

WIN_BIN = os.environ["VANTRI_WIN_BIN"]  # vantri-shell.exe, its loader DLL and the test programs
WINE = os.environ.get("VANTRI_WINE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows", "wine64"))
WINESERVER = "/usr/lib/wine/wineserver"
PREFIX = os.environ["VANTRI_WINEPREFIX"]
LIMIT = 90.0  # Wine starts each program afresh
TITLE = "岚跃进销存"


def wine_env(extra=None):
    env = dict(os.environ)
    env.update({"WINEPREFIX": PREFIX, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="})
    env.pop("VANTRI_SHELL_STARTUP_TIMEOUT", None)
    env.update(extra or {})
    return env


def windows_path(path):
    """The Unix path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


_session = []  # the persistent wineserver's process


def start_session():
    """Makes the prefix once and keeps one wineserver running for the whole test file, so
    that every program of a test sees the same windows. A wineserver left by an earlier
    run, bound to another X display, is ended first."""
    os.makedirs(PREFIX, exist_ok=True)
    end_session()
    subprocess.run([WINE, "wineboot", "--init"], env=wine_env(), check=True, capture_output=True, timeout=600)
    _session.append(subprocess.Popen([WINESERVER, "--persistent=60"], env=wine_env()))
    # The session's first program starts the desktop process, which keeps the standard
    # handles it inherits: given none, it holds no test's output pipe open.
    subprocess.run([WINE, os.path.join(WIN_BIN, "vantri-window-probe.exe"), "alive", "0"], env=wine_env(),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)


def end_session():
    subprocess.run([WINESERVER, "-k"], env=wine_env(), capture_output=True)
    while _session:
        _session.pop().wait(60)


def probe(*args, limit=30):
    """Runs the window probe; its JSON lines as a list (or its plain output). A probe that
    outlasts the limit is ended and gives an empty list, for callers that poll."""
    try:
        out = subprocess.run([WINE, os.path.join(WIN_BIN, "vantri-window-probe.exe"), *args], env=wine_env(),
                             capture_output=True, timeout=limit).stdout.decode("utf-8", errors="replace")
    except subprocess.TimeoutExpired:
        return []  # asked again by the caller's wait
    lines = [line for line in out.splitlines() if line.strip()]
    try:
        return [json.loads(line) for line in lines]
    except ValueError:
        return lines


def process_alive(windows_pid):
    return probe("alive", str(windows_pid)) == [1]


def processes(program):
    """The Windows pids of the processes running the program file (a Unix path)."""
    return [p["pid"] for p in probe("processes", windows_path(program)) if isinstance(p, dict)]


USER = os.environ.get("USER") or pwd.getpwuid(os.getuid()).pw_name


def data_dir(below=""):
    """The shell's data folder: Wine sets LOCALAPPDATA from the session's volatile
    environment (the prefix's user profile), whatever the Unix environment says; below
    names the folder under it that set_local_app_data made LOCALAPPDATA."""
    return os.path.join(PREFIX, "drive_c", "users", USER, "AppData", "Local", below, "com.kavel.vantri")


def set_local_app_data(below=""):
    """LOCALAPPDATA of the programs started from now on in this session: the profile's
    folder, or a folder below it."""
    value = "C:\\users\\%s\\AppData\\Local" % USER + ("\\" + below if below else "")
    subprocess.run([WINE, "reg", "add", "HKCU\\Volatile Environment", "/v", "LOCALAPPDATA", "/d", value, "/f"],
                   env=wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True, timeout=120)


class WinShellRun:
    """One shell in a fresh folder: app/ holds vantri-shell.exe, the loader DLL and the
    server (server "real", "silent" for the stand-in that never prints its link, "restoring"
    for the stand-in that restores (VANTRI_STAND_IN_RESTORE in env), "stepping" for the
    stand-in that works through a start step (VANTRI_STAND_IN_STEP in env), or None);
    the data folder, which the real server shares, starts empty (unless fresh_data is
    false, for a second shell beside a running one) or with the given files; local_below
    puts it in that folder below the profile's LOCALAPPDATA."""

    def __init__(self, server="real", env=None, args=(), view=None, data_files=None, program="vantri-shell.exe",
                 fresh_data=True, local_below=""):
        self.root = tempfile.mkdtemp(prefix="vantri-winshell-test-")
        self.app = os.path.join(self.root, "app")
        self.local_below = local_below
        if local_below:
            set_local_app_data(local_below)
        self.data = data_dir(local_below)
        if fresh_data:
            shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(self.app)
        shutil.copy(os.path.join(WIN_BIN, program), os.path.join(self.app, "vantri-shell.exe"))
        # view: None for the SDK's loader (which finds no runtime under Wine), else the mode
        # of the stand-in loader ("" for a view that becomes ready).
        loader = os.path.join(WIN_BIN, "WebView2Loader.dll") if view is None else \
            os.path.join(WIN_BIN, "fake-webview2", "WebView2Loader.dll")
        shutil.copy(loader, self.app)
        for name, content in (data_files or {}).items():
            os.makedirs(self.data, exist_ok=True)
            with open(os.path.join(self.data, name), "wb") as f:
                f.write(content)
        self.server_exe = os.path.join(self.app, "vantri-server.exe")
        if server in ("silent", "restoring", "stepping"):
            shutil.copy(os.path.join(WIN_BIN, "vantri-stand-in-server.exe"), self.server_exe)
        elif server == "real":
            shutil.copy(os.path.join(WIN_BIN, "vantri-server.exe"), self.server_exe)
        self.view_log = os.path.join(self.root, "view.log")
        self.env = wine_env({"VANTRI_FAKE_WEBVIEW2": view or "", "VANTRI_FAKE_WEBVIEW2_LOG": windows_path(self.view_log)})
        self.env.update(env or {})
        self.args = list(args)
        self.proc = None

    def start(self):
        self.stderr_path = os.path.join(self.root, "shell-stderr.txt")
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen([WINE, os.path.join(self.app, "vantri-shell.exe"), *self.args], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=stderr)
        return self

    def stderr(self):
        return (read(self.stderr_path) or b"").decode("utf-8", errors="replace")

    def wait_exit(self, limit=LIMIT):
        return self.proc.wait(limit)

    def server_pids(self):
        """The Windows pids of the server processes started from app/."""
        return processes(self.server_exe)

    def server_pid(self):
        return wait_for("the server's process", self.server_pids)[0]

    def main_windows(self):
        """The shell's main windows in the session."""
        return [w for w in probe("windows", "VantriShellWindow") if isinstance(w, dict)]

    def box(self, starting):
        """Waits for a message box of the shell whose text starts so; the box as the probe
        sees it (pid, text, title)."""
        def found():
            for box in probe("boxes"):
                if box.get("title") == TITLE and box.get("text", "").startswith(starting):
                    return box
            return None
        return wait_for("a box starting " + repr(starting), found)

    def press_ok(self, box, button="ok"):
        """Presses the box's OK (or "yes" or "no" on a question) until it is gone."""
        def gone():
            probe("press-" + button, str(box["pid"]))
            return not any(b.get("pid") == box["pid"] and b.get("text") == box["text"] for b in probe("boxes"))
        wait_for("the box to close", gone)

    def view_lines(self):
        return (read(self.view_log) or b"").decode("utf-8").splitlines()

    def view_line(self, prefix, after=0):
        """Waits for a line of the stand-in view's log, from line number after on, that
        starts with prefix."""
        return wait_for("view log " + prefix,
                        lambda: next((l for l in self.view_lines()[after:] if l.startswith(prefix)), None))

    def page(self, *fields):
        """The page's side, once the view has its host objects and has been navigated to
        the server: a host-object call or a web message, run in the shell."""
        wait_for("the view's host objects and page",
                 lambda: "host native_io" in self.view_lines() and self.view_line("navigate "))
        probe("send", "VantriFakeWebView2", "\t".join(fields))

    def dialog(self):
        """Waits for a dialog of the shell other than a message box; its title."""
        def found():
            return next((b["title"] for b in probe("boxes") if b.get("title") not in ("", TITLE)), None)
        return wait_for("a file dialog", found)

    def type_into_dialog(self, title, keys):
        """Types into the dialog's focused field and ends with Return (or the given key)
        until the dialog is gone: keys sent while it is still being built are lost."""
        def attempt():
            windows = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"], capture_output=True,
                                     text=True).stdout.split()
            if not windows:
                return True
            subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], capture_output=True)
            for key in keys:
                if key.startswith("key:"):
                    subprocess.run(["xdotool", "key", "--clearmodifiers", key[4:]], capture_output=True)
                else:
                    subprocess.run(["xdotool", "type", "--delay", "20", key], capture_output=True)
            try:
                wait_for("the dialog to close", lambda: not any(b.get("title") == title for b in probe("boxes")),
                         limit=10)
                return True
            except AssertionError:
                return False
        wait_for("the dialog " + title + " to take the keys", attempt)

    def close(self):
        if self.proc and self.proc.poll() is None:
            for w in self.main_windows():
                probe("kill", str(w["pid"]), windows_path(os.path.join(self.app, "vantri-shell.exe")))
            try:
                self.proc.wait(LIMIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        def servers_gone():
            for pid in self.server_pids():
                probe("kill", str(pid), windows_path(self.server_exe))
            return not self.server_pids()
        wait_for("the server to end", servers_gone)
        if self.local_below:
            set_local_app_data()
            shutil.rmtree(os.path.dirname(self.data), ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)

