#!/usr/bin/python3
# vantri-shell.exe under Wine and Xvfb: a copy of the shell beside a stand-in for the
# server, watched through the Wine session's window tree (its boxes, its main window) and
# the files it leaves. Wine has no WebView2 runtime, so the real loader refuses at once.
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from win_harness import WinShellRun, end_session, probe, process_alive, read, start_session, wait_for  # noqa: E402

NO_RUNTIME = re.compile(r"无法创建 WebView2 环境（HRESULT 0x[0-9A-F]{8}）。\n\n本机需要 WebView2 Runtime：\nhttps://\S+\Z")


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
            self.assertIsNone(read(run.server_pid_file))
        finally:
            run.close()

    def test_a_bad_startup_timeout_is_named_in_a_warning_and_start_up_goes_on(self):
        run = WinShellRun(args=["--startup-timeout", "12x"], env={"VANTRI_SHELL_STARTUP_TIMEOUT": "45"}).start()
        try:
            box = run.box("--startup-timeout 参数无效")
            self.assertEqual(box["text"], "--startup-timeout 参数无效：12x\n应为 1–600 的秒数，已沿用当前值 45 秒。")
            run.press_ok(box)
            run.press_ok(run.box("无法创建 WebView2 环境"))
            self.assertEqual(run.wait_exit(), 1)
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
