#!/usr/bin/python3
# vantri-shell.exe under Wine and Xvfb: a copy of the shell beside the real
# vantri-server.exe of the same build, watched through the Wine session's window tree
# (its boxes, its main window), its process list and the files it leaves. Wine has no
# WebView2 runtime, so the SDK's loader refuses at once; the groups past StartUp put a
# stand-in loader beside the shell whose view logs what the shell asks of it and plays the
# page's calls. The one other stand-in is a server that never prints its link (for the
# start-up time-out), or prints a restore's or a long start step's lines first, which the
# real server cannot be made to do on purpose.
import contextlib
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from cryptography.hazmat.primitives.asymmetric import ed25519

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from win_harness import (LIMIT, WINE, WIN_BIN, WinShellRun, end_session, probe, process_alive, processes, read,  # noqa: E402
                         start_session, wait_for, wine_env, windows_path)
from win_release_server import ReleaseServer  # noqa: E402

NO_RUNTIME = re.compile(r"无法创建 WebView2 环境（HRESULT 0x[0-9A-F]{8}）。\n\n本机需要 WebView2 Runtime：\nhttps://\S+\Z")
LINK = re.compile(r"http://127\.0\.0\.1:(\d+)/#t=[0-9a-f]{64}\Z")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def health(port):
    """The server's /api/health answer on that port, or None when nothing answers."""
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with direct.open("http://127.0.0.1:%s/api/health" % port, timeout=10) as answer:
            return json.loads(answer.read())
    except OSError:
        return None


class HoldingServer:
    """The real server started on its own in the session, holding the data folder that the
    shell's server would use; ready once it has printed its access link."""

    def __init__(self):
        self.output = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([WINE, os.path.join(WIN_BIN, "vantri-server.exe")], env=wine_env(),
                                     stdout=self.output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wait_for("the holding server's link", lambda: "访问地址".encode() in self.read())
        self.pid = wait_for("the holding server's process", lambda: processes(os.path.join(WIN_BIN, "vantri-server.exe")))[0]

    def read(self):
        self.output.seek(0)
        return self.output.read()

    def close(self):
        probe("kill", str(self.pid), windows_path(os.path.join(WIN_BIN, "vantri-server.exe")))
        self.proc.wait(60)
        self.output.close()


def setUpModule():
    start_session()


def tearDownModule():
    end_session()


class StartUp(unittest.TestCase):
    def test_starts_the_server_beside_it_then_reports_the_missing_runtime_and_exits_1(self):
        run = WinShellRun().start()
        try:
            box = run.box("无法创建 WebView2 环境")
            self.assertRegex(box["text"], NO_RUNTIME)
            server = run.server_pid()
            self.assertTrue(process_alive(server), "the server runs while the box is shown")
            run.press_ok(box)
            self.assertEqual(run.wait_exit(), 1)
            wait_for("the server to be stopped", lambda: not process_alive(server))
            placement = read(os.path.join(run.data, "shell-window.txt"))
            self.assertRegex(placement, rb"\A\xef\xbb\xbf-?\d+ -?\d+ 1280 840 0\r\n\Z")
        finally:
            run.close()

    def test_without_the_server_beside_it_says_so_and_exits_1(self):
        run = WinShellRun(server=None).start()
        try:
            box = run.box("与 vantri-shell.exe 同目录下找不到 vantri-server.exe。")
            self.assertEqual(box["text"], "与 vantri-shell.exe 同目录下找不到 vantri-server.exe。\n\n"
                                          "请把壳放在服务端程序旁边（例如解压后的分发包目录）再运行。")
            run.press_ok(box)
            self.assertEqual(run.wait_exit(), 1)
        finally:
            run.close()

    def test_a_bad_startup_timeout_is_named_in_a_warning_and_start_up_goes_on(self):
        run = WinShellRun(args=["--startup-timeout", "12x"], env={"VANTRI_SHELL_STARTUP_TIMEOUT": "45"}).start()
        try:
            box = run.box("--startup-timeout 参数无效")
            self.assertEqual(box["text"], "--startup-timeout 参数无效：12x\n应为 10–600 的秒数，已沿用当前值 45 秒。")
            run.press_ok(box)
            run.press_ok(run.box("无法创建 WebView2 环境"))
            self.assertEqual(run.wait_exit(), 1)
        finally:
            run.close()




class ServerAndView(unittest.TestCase):
    def test_reads_the_access_link_navigates_once_and_stops_the_server_on_close(self):
        run = WinShellRun(view="").start()
        try:
            link = run.view_line("navigate ")[len("navigate "):]
            self.assertRegex(link, LINK)
            port = LINK.match(link).group(1)
            self.assertEqual(health(port)["mode"], "local", "the link leads to the server the shell started")
            environment = run.view_line("environment ")
            self.assertTrue(environment.endswith("\\com.kavel.vantri\\webview2"), environment)
            wait_for("both host objects", lambda: {"host updater_win", "host native_io"} <= set(run.view_lines()))
            self.assertTrue(any(line.startswith("bounds 0 0 ") for line in run.view_lines()))
            server = run.server_pid()
            self.assertTrue(process_alive(server))
            probe("close", "VantriShellWindow")
            self.assertEqual(run.wait_exit(), 0)
            self.assertEqual(sum(line.startswith("navigate ") for line in run.view_lines()), 1)
            self.assertIn("close ", run.view_lines())
            self.assertFalse(process_alive(server))
            self.assertIsNone(health(port))
        finally:
            run.close()

    def test_the_job_ends_the_server_when_the_shell_is_killed(self):
        run = WinShellRun(view="").start()
        try:
            run.view_line("navigate ")
            server = run.server_pid()
            self.assertTrue(process_alive(server))
            run.proc.send_signal(signal.SIGKILL)
            run.proc.wait()
            wait_for("the server to end with the shell", lambda: not process_alive(server))
        finally:
            run.close()

    def test_a_server_that_exits_early_gives_the_box_with_its_code_and_last_output(self):
        # The box leads with the server's last line, its own reason.
        head = "服务端未能启动（退出码 %d）：%s"
        # The data folder held by another server: that server's refusal, exit code 0.
        run = WinShellRun(view="never")
        holder = None
        try:
            holder = HoldingServer()
            run.start()
            box = run.box("服务端未能启动")
            refusal = "已有岚跃进销存实例在使用该数据目录（PID %d），本次启动已退出。" % holder.pid
            self.assertTrue(box["text"].startswith(head % (0, refusal)), box["text"][:200])
            self.assertNotIn("常见原因", box["text"])
            run.press_ok(box)
            self.assertEqual(run.wait_exit(), 0)
            self.assertTrue(process_alive(holder.pid), "the other server keeps running")
        finally:
            run.close()
            if holder:
                holder.close()
        # A refusal longer than the box keeps: its last 1,200 bytes, exit code 1.
        run = WinShellRun(view="never", env={"VANTRI_WAL_LIMIT_MB": "9" * 1500}).start()
        try:
            box = run.box("服务端未能启动")
            # Written in text mode, with CR LF.
            self.assertEqual(box["text"], head % (1, "9" * 1198) + "\n\n最后输出：\n" + "9" * 1198 + "\r\n")
            run.press_ok(box)
            self.assertEqual(run.wait_exit(), 0)
        finally:
            run.close()

    def test_no_link_within_the_time_out_gives_the_box_and_stops_the_server(self):
        run = WinShellRun(view="never", server="silent", args=["--startup-timeout", "10"]).start()
        try:
            box = run.box("等待服务端启动超时")
            self.assertEqual(box["text"], "等待服务端启动超时（10 秒）。\n\n可用 --startup-timeout <秒> 或环境变量 "
                                          "VANTRI_SHELL_STARTUP_TIMEOUT 调整等待上限。\n\n最后输出：\n")
            server = run.server_pid()
            run.press_ok(box)
            self.assertEqual(run.wait_exit(), 0)
            self.assertFalse(process_alive(server))
        finally:
            run.close()

    def test_an_environment_that_fails_later_leaves_the_window_open(self):
        run = WinShellRun(view="fail-later").start()
        try:
            box = run.box("初始化 WebView2 失败")
            self.assertRegex(box["text"], r"\A初始化 WebView2 失败（HRESULT 0x80004005）。\n\n本机需要 WebView2 Runtime：\n"
                                          r"https://\S+\n安装后重新启动本程序。\Z")
            run.press_ok(box)
            self.assertEqual(len(run.main_windows()), 1)
            probe("close", "VantriShellWindow")
            self.assertEqual(run.wait_exit(), 0)
        finally:
            run.close()


PAGE_ENDED = ("页面已停止运行：显示页面的进程意外结束，重新载入后不久又结束了。\n\n"
              "点击“重新载入”再试一次；仍不行时请关闭并重新启动本程序。")
PAGE_UNRESPONSIVE = ("页面没有响应：显示页面的进程已有一段时间没有应答。\n\n"
                     "可以稍等它恢复，或点击“重新载入”；仍不行时请关闭并重新启动本程序。")
BROWSER_ENDED = "页面组件（WebView2）已退出，本窗口无法再显示页面。\n\n请关闭本窗口，再重新启动本程序。"
# COREWEBVIEW2_PROCESS_FAILED_KIND_*
BROWSER_PROCESS_EXITED, RENDER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE = "0", "1", "2"


def window_controls():
    return [c for c in probe("controls", "VantriShellWindow") if isinstance(c, dict)]


def notice():
    """What the main window shows in place of the view: its text and whether its
    重新载入 button shows; None when it shows no notice."""
    shown = [c for c in window_controls() if c["visible"]]
    text = next((c["text"] for c in shown if c["class"].lower() == "static"), None)
    if text is None:
        return None
    return text, any(c["class"].lower() == "button" and c["text"] == "重新载入" for c in shown)


class PageProcess(unittest.TestCase):
    """The view's ProcessFailed events, raised by the stand-in view: the window says in place
    of the page what happened, with its own controls."""

    def event(self, run, *fields):
        """Raises a view event and waits until the stand-in has delivered it."""
        before = len(run.view_lines())
        run.page(*fields)
        run.view_line("handled " + fields[0], before)

    def reloads(self, run):
        return run.view_lines().count("reload ")

    def press_reload(self, run):
        [button] = [c["id"] for c in window_controls() if c["class"].lower() == "button" and c["text"] == "重新载入"]
        before = self.reloads(run)
        probe("click", "VantriShellWindow", str(button))
        wait_for("the reload", lambda: self.reloads(run) > before)

    def test_an_ended_page_process_is_reloaded_once_and_an_end_before_that_reload_completes_is_said_in_the_window(self):
        run = WinShellRun(view="").start()
        try:
            self.event(run, "navigation-completed", "1")
            self.event(run, "process-failed", RENDER_PROCESS_EXITED)
            self.assertEqual(self.reloads(run), 1)
            self.assertIsNone(notice())
            self.event(run, "process-failed", RENDER_PROCESS_EXITED)
            self.assertEqual(notice(), (PAGE_ENDED, True))
            self.assertEqual(self.reloads(run), 1)
            self.assertEqual(run.view_lines()[-2:], ["visible 0", "handled process-failed"])
            self.press_reload(run)
            self.assertIsNone(notice())
            self.assertEqual(run.view_lines()[-2:], ["visible 1", "reload "])
            # An end just after the user's reload has completed is said too.
            self.event(run, "navigation-completed", "1")
            self.event(run, "process-failed", RENDER_PROCESS_EXITED)
            self.assertEqual(self.reloads(run), 2)
            self.assertEqual(notice(), (PAGE_ENDED, True))
            self.assertEqual(len(run.main_windows()), 1)
        finally:
            run.close()

    def test_a_page_process_that_ends_soon_after_its_reload_completed_is_said_instead_of_loading_again(self):
        run = WinShellRun(view="").start()
        try:
            self.event(run, "navigation-completed", "1")
            self.event(run, "process-failed", RENDER_PROCESS_EXITED)
            self.assertEqual(self.reloads(run), 1)
            self.event(run, "navigation-completed", "1")
            self.assertIsNone(notice())
            # The reloaded page's process ends too, as one that ends after every load would.
            self.event(run, "process-failed", RENDER_PROCESS_EXITED)
            self.assertEqual(notice(), (PAGE_ENDED, True))
            self.assertEqual(self.reloads(run), 1)
            self.assertIn("页面进程意外结束，重新载入后不久又结束了。", run.stderr())
            self.press_reload(run)
            self.assertIsNone(notice())
        finally:
            run.close()

    def test_a_page_that_stops_answering_is_shown_again_once_it_answers(self):
        """Whatever the page does once its process runs again takes the words away: a web
        message, a completed navigation, or the script the window asked of it."""
        run = WinShellRun(view="").start()
        try:
            self.event(run, "navigation-completed", "1")
            for times, answer in enumerate((["message-string", "hello"], ["navigation-completed", "1"],
                                            ["script-answered"]), 1):
                with self.subTest(answer=answer[0]):
                    self.event(run, "process-failed", RENDER_PROCESS_UNRESPONSIVE)
                    self.assertEqual(notice(), (PAGE_UNRESPONSIVE, True))
                    self.event(run, *answer)
                    self.assertIsNone(notice())
                    self.assertEqual(run.view_lines()[-2:], ["visible 1", "handled " + answer[0]])
                    self.assertEqual(run.stderr().count("页面恢复响应。"), times)
                    # The window asked the hung page for a script each time it said so.
                    self.assertEqual(run.view_lines().count("script 0"), times)
            self.assertEqual(self.reloads(run), 0)
        finally:
            run.close()

    def test_a_page_that_stops_answering_and_a_browser_process_that_ends_are_said_in_the_window(self):
        run = WinShellRun(view="").start()
        try:
            self.event(run, "navigation-completed", "1")
            self.event(run, "process-failed", RENDER_PROCESS_UNRESPONSIVE)
            self.assertEqual(notice(), (PAGE_UNRESPONSIVE, True))
            self.press_reload(run)
            self.assertIsNone(notice())
            self.event(run, "process-failed", BROWSER_PROCESS_EXITED)
            self.assertEqual(notice(), (BROWSER_ENDED, False))
            self.assertEqual(run.view_lines()[-2:], ["visible 0", "handled process-failed"])
            # The page's process ending with the browser's loads nothing into a view that is gone.
            self.event(run, "process-failed", RENDER_PROCESS_EXITED)
            self.assertEqual(notice(), (BROWSER_ENDED, False))
            self.assertEqual(self.reloads(run), 1)
        finally:
            run.close()


NO_ANSWER = ("服务端没有应答：页面已等待 15 秒，仍未收到服务端的回应。\n\n"
             "服务端可能正忙，可以继续等待，它一应答页面就会显示；也可以点击“重新载入”再试；仍不行时请关闭并重新启动本程序。")


def restoring_notice(percent):
    return ("正在恢复数据库（备份 big.db）：这是在恢复向导中安排的恢复，备份较大时需要较长时间。\n\n已复制 %d%%\n\n"
            "恢复完成后页面会自动打开。请勿关闭本窗口或关机，以免恢复中断。" % percent)


STEP_NOTICE = re.compile(r"服务端正在备份升级前的数据库：数据库较大时需要较长时间。\n\n已完成 (\d+)%\n\n"
                         r"完成后页面会自动打开。请勿关闭本窗口或关机，以免中断。\Z")


def step_percent():
    """The percent of the step the window shows without a button; None when it shows no step."""
    shown = notice()
    found = shown and not shown[1] and STEP_NOTICE.match(shown[0])
    return int(found.group(1)) if found else None


class Waiting(unittest.TestCase):
    """The window waits for the server with words in place of the page: a first navigation
    that gets no answer, a restore the server carries out before it serves, a long step of
    its start."""

    def refuse_close(self, run, box_text):
        """Asks the window to close; it answers with the box and stays, the server with it."""
        probe("close", "VantriShellWindow")
        run.press_ok(run.box(box_text))
        self.assertIsNone(run.proc.poll())
        self.assertTrue(process_alive(run.server_pid()))
        self.assertFalse(any(l.startswith("navigate ") for l in run.view_lines()))

    def go_on(self, run, go_file):
        """Lets the stand-in go on to its link: the view is navigated, the words go and the
        window closes when asked."""
        open(os.path.join(run.app, go_file), "w").close()
        self.assertEqual(run.view_line("navigate "), "navigate http://127.0.0.1:9/#t=00ff")
        wait_for("the words taken away", lambda: notice() is None)
        probe("close", "VantriShellWindow")
        self.assertEqual(run.wait_exit(), 0)

    def test_a_first_navigation_without_an_answer_is_said_in_the_window_until_it_completes(self):
        run = WinShellRun(view="").start()
        try:
            run.view_line("navigate ")
            self.assertIsNone(notice())
            wait_for("the window's words", lambda: notice() == (NO_ANSWER, True))
            [button] = [c["id"] for c in window_controls() if c["class"].lower() == "button" and c["text"] == "重新载入"]
            probe("click", "VantriShellWindow", str(button))
            wait_for("the navigation asked again", lambda: sum(l.startswith("navigate ") for l in run.view_lines()) == 2)
            self.assertEqual(notice(), (NO_ANSWER, True))
            before = len(run.view_lines())
            run.page("navigation-completed", "1")
            run.view_line("handled navigation-completed", before)
            self.assertIsNone(notice())
            self.assertIn("页面已收到服务端的应答。", run.stderr())
        finally:
            run.close()

    RESTORE_CLOSE = ("服务端正在恢复数据库（备份 big.db），正在复制备份（已完成 40%）。\n\n"
                     "要停止服务端并关闭本窗口吗？停止后数据库保持完整，这次恢复留到下次启动时再执行。选“否”继续等待。")

    def test_a_restore_past_the_start_up_time_out_is_waited_for_a_close_of_its_copy_asked_about_and_of_its_safety_copy_refused(self):
        """The database is untouched while the backup is copied in: a close asks, and on no
        the window waits on. The safety copy runs on into the rename into place under the
        same step, and a close of the window kills its server: a close then is refused."""
        started = time.monotonic()
        run = WinShellRun(view="", server="restoring", env={"VANTRI_STAND_IN_RESTORE": "big.db"},
                          args=["--startup-timeout", "10"]).start()
        try:
            wait_for("the restore in the window", lambda: notice() == (restoring_notice(40), False))
            server = run.server_pid()
            # Past the time-out.
            time.sleep(max(0.0, started + 12 - time.monotonic()))
            self.assertFalse([b for b in probe("boxes") if b.get("text", "").startswith("等待服务端启动超时")])
            probe("close", "VantriShellWindow")
            box = run.box(self.RESTORE_CLOSE[:20])
            self.assertEqual(box["text"], self.RESTORE_CLOSE)
            run.press_ok(box, "no")
            self.assertIsNone(run.proc.poll())
            self.assertTrue(process_alive(server))
            self.assertEqual(notice(), (restoring_notice(40), False))
            open(os.path.join(run.app, "restore-safety"), "w").close()
            wait_for("the safety copy in the window", lambda: "正在保存恢复前数据库的安全副本" in (notice() or ("",))[0])
            self.refuse_close(run, "正在恢复数据库，请等恢复完成、页面打开后再关闭本窗口。")
            self.assertEqual(run.server_pid(), server)
            self.go_on(run, "restore-go")
            self.assertIn("服务端正在恢复数据库，等待其完成。", run.stderr())
            self.assertIn("服务端的数据库恢复已结束。", run.stderr())
        finally:
            run.close()

    def test_a_close_while_the_backup_is_copied_in_ends_window_and_server_on_yes(self):
        run = WinShellRun(view="", server="restoring", env={"VANTRI_STAND_IN_RESTORE": "big.db"}).start()
        try:
            wait_for("the restore in the window", lambda: notice() == (restoring_notice(40), False))
            server = run.server_pid()
            probe("close", "VantriShellWindow")
            run.press_ok(run.box(self.RESTORE_CLOSE), "yes")
            self.assertEqual(run.wait_exit(), 0)
            self.assertFalse(process_alive(server))
            self.assertNotIn("请等恢复完成", run.stderr())
        finally:
            run.close()

    RESTORE_STALLED = ("服务端恢复数据库（备份 big.db）时复制备份已有 10 秒没有进展（停在 40%），可能是磁盘或网络驱动器没有响应。\n\n"
                       "要停止服务端并关闭本窗口吗？停止后数据库保持完整，这次恢复留到下次启动时再执行。选“否”继续等待。")

    def test_a_restore_that_stops_moving_is_asked_about_then_a_close_or_yes_ends_window_and_server(self):
        for answer in ("no", "yes"):
            with self.subTest(answer=answer):
                run = WinShellRun(view="", server="restoring",
                                  env={"VANTRI_STAND_IN_RESTORE": "big.db", "VANTRI_STAND_IN_RESTORE_STALLED": "1"},
                                  args=["--startup-timeout", "10"]).start()
                try:
                    wait_for("the restore in the window", lambda: notice() == (restoring_notice(40), False))
                    server = run.server_pid()
                    box = run.box(self.RESTORE_STALLED[:20])
                    self.assertEqual(box["text"], self.RESTORE_STALLED)
                    run.press_ok(box, answer)
                    if answer == "no":
                        self.assertIsNone(run.proc.poll())
                        self.assertTrue(process_alive(server))
                        probe("close", "VantriShellWindow")
                    self.assertEqual(run.wait_exit(), 0)
                    self.assertFalse(process_alive(server))
                    self.assertNotIn("请等恢复完成", run.stderr())
                finally:
                    run.close()

    # A long step of the server's start (the stand-in's backup before a migration) and a
    # start limit at its least, 10 s, counted from the server's last line that moved.
    def test_a_server_printing_its_step_past_the_limit_is_said_waited_for_and_not_closed(self):
        run = WinShellRun(view="", server="stepping", env={"VANTRI_STAND_IN_STEP": "lines"},
                          args=["--startup-timeout", "10"]).start()
        try:
            shown = wait_for("the step in the window", step_percent)
            self.refuse_close(run, "服务端正在备份升级前的数据库，请等这一步完成、页面打开后再关闭本窗口，以免中断。")
            # Eleven more lines a second apart after the one shown: past the limit since the
            # window read it.
            wait_for("the step's progress", lambda: (step_percent() or 0) >= shown + 11)
            self.assertFalse([b for b in probe("boxes") if b.get("text", "").startswith("等待服务端启动超时")])
            self.assertIsNone(run.proc.poll())
            self.go_on(run, "steps-go")
        finally:
            run.close()

    def test_a_server_silent_past_the_limit_in_a_step_times_out_naming_the_step_and_is_stopped(self):
        run = WinShellRun(view="", server="stepping", env={"VANTRI_STAND_IN_STEP": "silent"},
                          args=["--startup-timeout", "10"]).start()
        try:
            box = run.box("等待服务端启动超时")
            self.assertTrue(box["text"].startswith(
                "等待服务端启动超时（10 秒）。\n\n服务端在“正在备份升级前的数据库”这一步（已完成 40%）已有 10 秒没有任何输出，"
                "可能已停止响应。\n\n可用 --startup-timeout"), box["text"])
            server = run.server_pid()
            run.press_ok(box)
            self.assertEqual(run.wait_exit(), 0)
            self.assertFalse(process_alive(server))
        finally:
            run.close()

    # The stand-in's writes never return: it repeats its step's stalled line every second.
    STALLED = ("服务端在“正在备份升级前的数据库”这一步已有 10 秒没有进展（停在 25%），可能是磁盘或网络驱动器没有响应。\n\n"
               "要停止服务端并关闭本窗口吗？选“否”继续等待。")

    def stalled_run(self):
        run = WinShellRun(view="", server="stepping", env={"VANTRI_STAND_IN_STEP": "stalled"},
                          args=["--startup-timeout", "10"]).start()
        wait_for("the step in the window", lambda: step_percent() == 25)
        return run

    def test_a_step_that_stops_moving_is_asked_about_within_the_limit_and_the_server_stopped_on_yes(self):
        run = self.stalled_run()
        try:
            server = run.server_pid()
            box = run.box(self.STALLED[:20])
            self.assertEqual(box["text"], self.STALLED)
            run.press_ok(box, "yes")
            self.assertEqual(run.wait_exit(), 0)
            self.assertFalse(process_alive(server))
            self.assertNotIn("等待服务端启动超时", run.stderr())
        finally:
            run.close()

    def test_a_step_that_stops_moving_can_be_waited_on_then_a_close_ends_it_and_a_later_start_opens_a_window(self):
        run = self.stalled_run()
        later = None
        try:
            server = run.server_pid()
            run.press_ok(run.box(self.STALLED[:20]), "no")
            self.assertIsNone(run.proc.poll())
            self.assertTrue(process_alive(server))
            probe("close", "VantriShellWindow")
            # A start while the first ends: it opens a window of its own once the first has gone.
            later = WinShellRun(view="", server="stepping", env={"VANTRI_STAND_IN_STEP": "stalled"},
                                args=["--startup-timeout", "10"], fresh_data=False).start()
            self.assertEqual(run.wait_exit(), 0)
            self.assertFalse(process_alive(server))
            self.assertNotIn("请等这一步完成", run.stderr())
            later.server_pid()
            self.assertIsNone(later.proc.poll())
            wait_for("the later start's window", lambda: len(later.main_windows()) == 1)
        finally:
            if later:
                later.close()
            run.close()


class Window(unittest.TestCase):
    def test_the_placement_file_is_read_back_when_it_fits_a_monitor(self):
        cases = [  # file line, expected normal rectangle, maximized
            (b"\xef\xbb\xbf100 120 900 700 0\r\n", [100, 120, 900, 700], 0),
            (b"100 120 900 700 1\n", [100, 120, 900, 700], 1),
            (b"\xef\xbb\xbf100 120 399 700 0\r\n", None, 0),  # too narrow
            (b"\xef\xbb\xbf5000 5000 900 700 0\r\n", None, 0),  # on no monitor
            (b"100 120 900\r\n", None, 0),
        ]
        for line, normal, zoomed in cases:
            with self.subTest(line=line):
                run = WinShellRun(view="", data_files={"shell-window.txt": line}).start()
                try:
                    # Visible once shown, and then maximized or not for good.
                    window = wait_for("the main window shown",
                                      lambda: [w for w in run.main_windows() if w["visible"]])[0]
                    if normal is None:
                        self.assertEqual(window["normal"][2:], [1280, 840])
                    elif not zoomed:
                        # (Wine without a window manager reports a maximized window's own
                        # frame as its normal rectangle, so only the state is compared then.)
                        self.assertEqual(window["normal"], normal)
                    self.assertEqual(window["zoomed"], zoomed)
                    # Wine may also change that rectangle of a maximized window a while after
                    # it was shown: the file is compared with the placement just before closing.
                    window = [w for w in run.main_windows() if w["visible"]][0]
                    probe("close", "VantriShellWindow")
                    self.assertEqual(run.wait_exit(), 0)
                    written = read(os.path.join(run.data, "shell-window.txt"))
                    expected = "%d %d %d %d %d" % (*window["normal"], zoomed)
                    self.assertEqual(written, b"\xef\xbb\xbf" + expected.encode() + b"\r\n")
                finally:
                    run.close()

    def test_a_second_start_brings_the_first_window_forward_and_exits_0(self):
        first = WinShellRun(view="").start()
        second = None
        try:
            first.view_line("navigate ")
            wait_for("the window minimized", lambda: probe("minimize", "VantriShellWindow") == [] and
                     [w["iconic"] for w in first.main_windows()] == [1])
            # Without a server beside it, the second would say so and exit 1 had it gone on.
            second = WinShellRun(view="", server=None, fresh_data=False).start()
            self.assertEqual(second.wait_exit(), 0)
            self.assertEqual(probe("boxes"), [])
            wait_for("the first window restored", lambda: [w["iconic"] for w in first.main_windows()] == [0])
            self.assertEqual(len(first.main_windows()), 1)
        finally:
            if second:
                second.close()
            first.close()


class HostObjects(unittest.TestCase):
    def test_save_file_writes_the_chosen_file_through_the_save_dialog(self):
        run = WinShellRun(view="").start()
        try:
            target = os.path.join(run.root, "saved.txt")
            run.page("call", "native_io", "saveFile", "s:报表.txt", "s:YWJj")
            title = run.dialog()
            run.type_into_dialog(title, ["key:ctrl+a", windows_path(target), "key:Return"])
            self.assertEqual(run.view_line("result native_io.saveFile"), "result native_io.saveFile b:1")
            self.assertEqual(read(target), b"abc")
            # Refused without a dialog: no name, content that is not base64.
            for args in (["s:", "s:YWJj"], ["s:a.txt", "s:***"]):
                before = len(run.view_lines())
                run.page("call", "native_io", "saveFile", *args)
                self.assertEqual(run.view_line("result ", before), "result native_io.saveFile b:0")
        finally:
            run.close()

    def test_open_file_reads_the_chosen_file_and_cancel_answers_not_ok(self):
        run = WinShellRun(view="").start()
        try:
            source = os.path.join(run.root, "表.xlsx")
            with open(source, "wb") as f:
                f.write(b"abc")
            run.page("call", "native_io", "openFile", "s:Excel 文件", "s:*.xlsx")
            run.type_into_dialog(run.dialog(), ["key:ctrl+a", windows_path(source), "key:Return"])
            answer = run.view_line("result native_io.openFile")
            self.assertEqual(json.loads(answer.split(" s:", 1)[1]),
                             {"base64": "YWJj", "name": "表.xlsx", "ok": True, "size": 3})
            before = len(run.view_lines())
            run.page("call", "native_io", "openFile", "s:Excel 文件", "s:*.xlsx")
            run.type_into_dialog(run.dialog(), ["key:Escape"])
            self.assertEqual(run.view_line("result ", before), 'result native_io.openFile s:{"ok":false}')
        finally:
            run.close()

    def test_a_print_request_saves_a_pdf_where_the_dialog_says_and_replies(self):
        run = WinShellRun(view="").start()
        try:
            target = os.path.join(run.root, "out.pdf")
            run.page("message-json", '{"kind":"printPdf"}')
            run.type_into_dialog(run.dialog(), ["key:ctrl+a", windows_path(target), "key:Return"])
            self.assertEqual(run.view_line("pdf "), "pdf " + windows_path(target))
            self.assertEqual(run.view_line("event "), 'event {"code":"ok","event":"printPdf"}')
            self.assertTrue(read(target).startswith(b"%PDF"))
        finally:
            run.close()

    def test_a_print_request_to_a_view_without_pdf_printing_answers_no_wv7(self):
        run = WinShellRun(view="no-wv7").start()
        try:
            run.page("message-string", '{"kind":"printPdf","filename":"单据.pdf"}')
            run.type_into_dialog(run.dialog(), ["key:ctrl+a", windows_path(os.path.join(run.root, "x.pdf")),
                                                "key:Return"])
            self.assertEqual(run.view_line("event "), 'event {"code":"error","event":"printPdf","message":"no_wv7"}')
            self.assertFalse(any(line.startswith("pdf ") for line in run.view_lines()))
        finally:
            run.close()

    def test_the_updater_host_object_answers_and_posts_its_events(self):
        run = WinShellRun(view="").start()
        try:
            run.page("call", "updater_win", "setOptions", "b:0", "b:1")
            self.assertEqual(run.view_line("result updater_win.setOptions"), "result updater_win.setOptions s:")
            event = json.loads(run.view_line("event ")[len("event "):])
            self.assertEqual((event["event"], event["code"], event["detail"]), ("setOptions", "UPDATED", ""))
            self.assertEqual((event["status"]["auto_check"], event["status"]["prefetch"]), (False, True))
            before = len(run.view_lines())
            run.page("call", "updater_win", "setOptions", "b:1")
            self.assertEqual(run.view_line("result ", before), "result updater_win.setOptions hr:0x80070057")
            state = json.loads(read(os.path.join(run.data, "updater_win.json")))
            self.assertEqual((state["auto_check"], state["prefetch"]), (False, True))
            for method, answer in (("statusJson", lambda text: json.loads(text[2:])["auto_check"] is False),
                                   ("checkMinSupportedVersion", lambda text: text == "s:"),
                                   ("noSuchMethod", lambda text: text == "hr:0x80020006")):  # DISP_E_UNKNOWNNAME
                before = len(run.view_lines())
                run.page("call", "updater_win", method)
                line = run.view_line("result ", before)
                prefix = "result updater_win.%s " % method
                self.assertTrue(line.startswith(prefix), line)
                self.assertTrue(answer(line[len(prefix):]), line)
        finally:
            run.close()


class Updater(unittest.TestCase):
    """The updater's Windows calls (WinHTTP, CNG, ShellExecuteW) against a release server
    on 127.0.0.1, driven through the updater_win host object."""

    def event(self, run, name, before):
        def found():
            for line in run.view_lines()[before:]:
                if line.startswith("event "):
                    event = json.loads(line[len("event "):])
                    if event["event"] == name:
                        return event
            return None
        return wait_for("the event " + name, found)

    def call(self, run, method):
        before = len(run.view_lines())
        run.page("call", "updater_win", method)
        return self.event(run, method, before)

    @contextlib.contextmanager
    def shell(self, folder, below="", env=None):
        """A release server keeping its files in the folder, and the test build of the shell
        reading its updates from it, whose certificate the session trusts first (the probe
        says so once it has added it); the view's last lines and the shell's output go to
        standard error when the test fails."""
        run = None
        release = ReleaseServer(folder)
        try:
            self.assertEqual(probe("trust-cert", windows_path(release.cert_der), limit=LIMIT), [1])
            run = WinShellRun(view="", program="vantri-shell-test-settings.exe", local_below=below, env={
                "VANTRI_SHELL_UPDATE_HOST": release.host, "VANTRI_SHELL_UPDATE_PUBKEY": release.public_key,
                **(env or {})}).start()
            yield release, run
        except Exception:
            if run:
                print("the view's log:", *run.view_lines()[-12:], "the shell's standard error:", run.stderr()[-2000:],
                      sep="\n", file=sys.stderr)
            raise
        finally:
            if run:
                run.close()
            release.close()

    def test_a_check_that_gets_no_status_names_the_windows_error(self):
        with tempfile.TemporaryDirectory(prefix="vantri-winshell-release-") as folder, \
                self.shell(folder) as (release, run):
            release.publish(b"installer")
            # A connection closed as soon as it is accepted, and a certificate that no trusted
            # root vouches for: under Wine both end the TLS handshake with WinHTTP's secure
            # channel error (12157).
            for answer, detail in (("close", "HTTP_ERROR:HTTP 0 (Windows error 12157)"),
                                   ("untrusted", "HTTP_ERROR:HTTP 0 (Windows error 12157)")):
                with self.subTest(answer=answer):
                    release.answer = answer
                    event = self.call(run, "checkNow")
                    self.assertEqual((event["code"], event["detail"]), ("FETCH_FAILED", detail))
            release.answer = "serve"
            self.assertEqual(self.call(run, "checkNow")["code"], "UPDATE_AVAILABLE")

    def test_checks_downloads_refuses_a_wrong_digest_and_starts_the_installer_with_its_switches(self):
        # Also with the data folder under a Chinese name, in a Chinese session (code page
        # 936), where the folder's name has no single-byte spelling.
        for below, session in (("", {}), ("数据", {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"})):
            with self.subTest(below=below):
                self.check_update(below, session)

    def check_update(self, below, session):
        with open(os.path.join(WIN_BIN, "vantri-record-args.exe"), "rb") as f:
            installer = f.read()
        with tempfile.TemporaryDirectory(prefix="vantri-winshell-release-") as folder:
            record = os.path.join(folder, "installer-args.txt")
            with self.shell(folder, below, {"VANTRI_RECORD_ARGS": windows_path(record), **session}) as (release, run):
                installer_path = os.path.join(run.data, "downloads", "vantri-inventory-setup.exe")
                own_installer = "\\" + "\\".join(part for part in ("Local", below, "com.kavel.vantri", "downloads",
                                                                     "vantri-inventory-setup.exe") if part)

                release.publish(installer, key=ed25519.Ed25519PrivateKey.generate())
                self.assertEqual(self.call(run, "checkNow")["code"], "SIGNATURE_INVALID")

                wrong = hashlib.sha256(b"another installer").hexdigest()
                release.publish(installer, sha256=wrong)
                event = self.call(run, "checkNow")
                self.assertEqual((event["code"], event["detail"]), ("UPDATE_AVAILABLE", "1.0.3"))
                self.assertEqual(event["status"]["manifest_sha256"], wrong)
                before = len(run.view_lines())
                run.page("call", "updater_win", "downloadUpdate")
                event = self.event(run, "downloadUpdate", before)
                self.assertEqual((event["code"], event["detail"]), ("FAILED", hashlib.sha256(installer).hexdigest()))
                self.assertEqual(event["status"]["download_state"], "FAILED")
                self.assertFalse(os.path.exists(installer_path))
                self.assertEqual(self.call(run, "installUpdate")["code"], "NO_PENDING_UPDATE")

                release.publish(installer)
                self.assertEqual(self.call(run, "checkNow")["code"], "UPDATE_AVAILABLE")
                before = len(run.view_lines())
                run.page("call", "updater_win", "downloadUpdate")
                event = self.event(run, "downloadUpdate", before)
                self.assertEqual(event["code"], "DOWNLOADED")
                self.assertEqual(event["status"]["download_state"], "DONE")
                self.assertEqual(event["status"]["download_progress"], "%d/%d (100%%)" % (len(installer), len(installer)))
                self.assertEqual(read(installer_path), installer)
                # A later check of the same release keeps the downloaded installer.
                self.assertEqual(self.call(run, "checkNow")["code"], "UPDATE_AVAILABLE")
                state = json.loads(read(os.path.join(run.data, "updater_win.json")))
                self.assertTrue(state["pending_local_path"].endswith(own_installer), state["pending_local_path"])

                self.assertEqual(self.call(run, "installUpdate")["code"], "STARTED")
                line = wait_for("the installer's arguments", lambda: read(record)).decode().strip()
                self.assertTrue(line.endswith(" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /RESTARTAPPLICATIONS"), line)
                self.assertIn(own_installer, line)


class Program(unittest.TestCase):
    def test_the_program_carries_its_icon_version_and_an_as_invoker_manifest(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"^project\(vantri VERSION ([0-9.]+)", f.read(), re.M).group(1)
        [found] = probe("resources", windows_path(os.path.join(WIN_BIN, "vantri-shell.exe")))
        self.assertTrue(found["icon"])
        self.assertEqual(found["version"], {
            "file": version + ".0", "product": version + ".0", "language": "080404b0",
            "CompanyName": "ka_vel", "FileDescription": "岚跃进销存", "FileVersion": version,
            "InternalName": "vantri-shell", "OriginalFilename": "vantri-shell.exe", "ProductName": "岚跃进销存",
            "ProductVersion": version})
        self.assertRegex(found["manifest"], r'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>')
        self.assertIn('version="%s.0"' % version, found["manifest"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
