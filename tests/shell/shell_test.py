#!/usr/bin/python3
# vantri-shell under Xvfb: a copy of the shell beside the real server or a fake one,
# driven through its window, its boxes, its dialogs and the page agent (in the fake
# server's test page, or in the real client behind the agent proxy).
import base64
import fcntl
import hashlib
import html
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shell_harness import LIMIT, ShellRun, alive, ask_to_close, read, wait_for  # noqa: E402

IO = "(await window.chrome.webview.hostObjects.native_io)"


def io_call(call):
    return "(async () => { const io = " + IO + "; return await io." + call + "; })()"


def check_pdf_export(test, run):
    """Asks the page for a PDF of a 80 × 200 mm print view, takes the proposed name in a
    folder of the test, and checks the reply, the paper and the text."""
    run.page_value("(() => { const s = document.createElement('style');"
                   " s.textContent = '@page { size: 80mm 200mm; margin: 0mm; }';"
                   " document.head.appendChild(s); window.__events = []; return 0; })()")
    folder = os.path.join(run.root, "pdf")
    os.makedirs(folder, exist_ok=True)
    run.page_value("window.chrome.webview.postMessage({kind: 'printPdf'}); 0")
    run.type_into_dialog("保存文件", ["Home"], folder + "/")
    events = wait_for("the reply", lambda: run.page_value("window.__events"))
    test.assertEqual(events, [{"code": "ok", "event": "printPdf"}])
    pdf = os.path.join(folder, "导出.pdf")
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    width, height = map(float, re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info).groups())
    test.assertAlmostEqual(width, 226.8, delta=2)
    test.assertAlmostEqual(height, 566.9, delta=2)
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    test.assertIn("PRINTVIEWTEXT", text)
    test.assertNotIn("SCREENTEXT", text)


def wait_for_first_me(run):
    """Waits for the page's first /api/me; when it never comes, or the shell ends first (a
    second instance handing over, no display), prints what became of the shell, its server
    and the web view's processes for the test log."""
    def first_me():
        if run.proc.poll() is not None:
            raise AssertionError(f"vantri-shell ended with {run.proc.returncode} before the page's first /api/me")
        return "GET /api/me " in run.app_log()

    try:
        wait_for("the page's first /api/me", first_me)
    except AssertionError:
        run.report_state()
        print("the server's log:\n" + run.app_log()[-3000:], file=sys.stderr)
        raise


class RealServer(unittest.TestCase):
    def test_shows_the_client_remembers_its_placement_and_stops_the_server(self):
        run = ShellRun(server="real").start()
        try:
            wait_for_first_me(run)
            wait_for("the signed-in page", lambda: "GET /api/me 200" in run.app_log())
            shot = os.path.join(run.root, "shot.png")

            def client_painted():
                subprocess.run(["import", "-window", run.main_window(), shot], check=True)
                colours = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True).stdout
                return int(colours or "0") > 16

            wait_for("the client on screen", client_painted)
            db = os.path.join(run.data, "app.db")
            logins = subprocess.run(["sqlite3", db, "SELECT count(*) FROM audit_log WHERE action LIKE '%login%'"],
                                    capture_output=True, text=True).stdout.strip()
            self.assertNotEqual(logins, "0")
            children = subprocess.run(["pgrep", "-P", str(run.proc.pid)], capture_output=True, text=True).stdout.split()
            # The window marks its own server, whose install route then points to the window's updater.
            servers = [pid for pid in children if (read(f"/proc/{pid}/cmdline") or b"").split(b"\0")[0].endswith(b"/vantri-server")]
            self.assertEqual(len(servers), 1, children)
            self.assertIn(b"VANTRI_DESKTOP_WINDOW=1", read(f"/proc/{servers[0]}/environ").split(b"\0"))
            run.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait_exit(), 0)
            placement = read(os.path.join(run.data, "shell-window.txt"))
            self.assertRegex(placement, rb"^\xef\xbb\xbf-?\d+ -?\d+ 1280 840 0\n$")
            for pid in children:
                wait_for("the server's end", lambda: not alive(int(pid)))
        finally:
            run.close()

    def test_killed_shell_takes_the_server_along_and_a_second_start_only_presents_the_first(self):
        run = ShellRun(server="real").start()
        try:
            wait_for_first_me(run)
            server = wait_for("the server", run.server_pids)[0]
            second = subprocess.run([os.path.join(run.app, "vantri-shell")], env=run.env, capture_output=True,
                                    timeout=60)
            self.assertEqual(second.returncode, 0)
            self.assertEqual(run.server_pids(), [server])
            run.proc.send_signal(signal.SIGKILL)
            run.wait_exit()
            wait_for("the server's end", lambda: not alive(int(server)))
        finally:
            run.close()

    def test_a_page_process_that_ends_is_replaced_and_the_page_signs_in_again(self):
        run = ShellRun(server="real").start()
        try:
            wait_for_first_me(run)
            wait_for("the signed-in page", lambda: "GET /api/me 200" in run.app_log())
            signed_in = run.app_log().count("GET /api/me 200")
            page = wait_for("the page's process", lambda: subprocess.run(
                ["pgrep", "-P", str(run.proc.pid), "-f", "WebKitWebProcess"], capture_output=True,
                text=True).stdout.split())
            os.kill(int(page[0]), signal.SIGKILL)
            wait_for("the page signed in again", lambda: run.app_log().count("GET /api/me 200") > signed_in)
            self.assertIn("页面进程意外结束（崩溃），重新载入页面。", run.stderr())
            self.assertIsNone(run.proc.poll())
        finally:
            run.close()


# The real client's 软件更新 card on the page shown, once it is drawn: its head, its rows by
# name and the notice line.
UPDATE_CARD = """(() => {
  const card = document.querySelector('section.page [data-role="update"]');
  if (!card || !card.querySelector('table')) return null;
  const rows = {};
  for (const tr of card.querySelectorAll('tr')) rows[tr.querySelector('th').textContent] = tr.querySelector('td').textContent;
  const notice = document.getElementById('notice');
  return { title: card.querySelector('h3').textContent, subtitle: card.querySelector('.page-sub').textContent, rows,
           notice: notice.hidden ? null : [notice.className, notice.textContent] };
})()"""

# Chooses 关于与诊断 in the client's navigation, opening its group first when it is closed.
OPEN_ABOUT = """(() => {
  const button = document.querySelector('#nav button[data-key="about"]');
  const group = button.getAttribute('data-group');
  if (!button.offsetParent) document.querySelector(`#nav [data-group-toggle="${group}"]`).click();
  button.click();
  return 0;
})()"""


# Records a purchase receipt of one line (2 × 10.00, 13 % tax: 20.00, 2.60, 22.60) through the
# API with the page's session; answers the print model's layout.
ONE_LINE_RECEIPT = """(async () => {
  const me = await (await fetch('/api/me')).json();
  const api = async (method, path, body) => {
    const r = await fetch(path, { method, headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': me.csrf },
                                  body: body ? JSON.stringify(body) : undefined });
    const answer = await r.json();
    if (!r.ok) throw new Error(path + ' ' + JSON.stringify(answer));
    return answer;
  };
  const [warehouse] = await api('GET', '/api/warehouses');
  const unit = (await api('GET', '/api/units')).find((u) => u.code === 'KG');
  const item = await api('POST', '/api/items', { code: 'I001', name: '螺丝', unit_id: unit.id, tax_rate_bp: 1300, status: true });
  const supplier = await api('POST', '/api/suppliers', { code: 'S001', name: '五金批发', status: true });
  const doc = await api('POST', '/api/documents', {
    doc_type: 'PUR_IN', warehouse_id: warehouse.id, target_warehouse_id: 0,
    doc_date: new Date().toLocaleDateString('sv-SE'), partner_id: supplier.id, partner: supplier.name,
    biz_category: '', salesperson_id: 0, remark: '', save_as_draft: false, confirm_credit: true,
    request_id: 'shell-pdf-' + Date.now(),
    lines: [{ item_id: item.id, qty: '2', price_cents: 1000, tax_rate_bp: 1300, price_includes_tax: false }] });
  const model = await api('GET', '/api/print/render?target_type=DOC&target_key=PUR_IN&doc_id=' + doc.id);
  return { doc_no: doc.doc_no, layout: model.layout };
})()"""


def open_page(run, key):
    """Chooses a page in the client's navigation, opening its group first when it is closed."""
    run.page_value("""(() => {
      const button = document.querySelector('#nav button[data-key="%s"]');
      const group = button.getAttribute('data-group');
      if (!button.offsetParent) document.querySelector(`#nav [data-group-toggle="${group}"]`).click();
      button.click();
      return 0;
    })()""" % key)


class RealClient(unittest.TestCase):
    """The real client page from the real server in the shell, reached through the agent proxy."""

    def test_a_one_line_receipt_exported_as_pdf_holds_every_column_of_its_print_view(self):
        run = ShellRun(server="real", agent=True).start()
        try:
            wait_for("the signed-in page", lambda: "GET /api/me 200" in run.app_log())
            wait_for("the navigation", lambda: run.page_value("!!document.querySelector('#nav button[data-key=\"purchase\"]')"))
            receipt = run.page_value(ONE_LINE_RECEIPT)
            layout = receipt["layout"]
            self.assertEqual((layout["width_mm"], layout["printable_width_mm"], layout["scale_percent"]), (210, 186, 88))
            open_page(run, "purchase")
            pdf_button = ("document.querySelector('[data-role=\"list-table\"] tbody tr[data-id] [data-act=\"pdf\"]')")
            wait_for("the receipt in the list", lambda: run.page_value("!!" + pdf_button))
            run.page_value(pdf_button + ".click(); 0")
            folder = os.path.join(run.root, "pdf")
            os.makedirs(folder)
            run.type_into_dialog("保存文件", ["Home"], folder + "/")
            pdf = os.path.join(folder, receipt["doc_no"] + ".pdf")
            wait_for("the PDF", lambda: run.page_value("document.getElementById('notice').textContent") == "PDF 已导出")
            # The line's cells in the order of the columns; the text extraction of this PDF
            # keeps only some Chinese characters, so the cells in ASCII are compared.
            boxes = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
            words = [(float(x0) * 25.4 / 72, float(y0) * 25.4 / 72, float(x1) * 25.4 / 72, html.unescape(word))
                     for x0, y0, x1, word in re.findall(
                         r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)"[^>]*>([^<]*)</word>', boxes)]
            row = next(y for _, y, _, word in words if word == "I001")
            cells = sorted((x0, word) for x0, y, _, word in words if abs(y - row) < 1 and word.isascii())
            self.assertEqual([word for _, word in cells], ["1", "I001", "2", "10.00", "20.00", "13%", "2.60", "22.60"])
            self.assertLessEqual(max(x1 for _, _, x1, _ in words), 198.0)  # within the right margin of 12 mm
        finally:
            run.close()

    def test_the_about_page_shows_the_shells_update_card_and_a_check_finds_no_update_source(self):
        run = ShellRun(server="real", agent=True).start()
        try:
            wait_for("the signed-in page", lambda: "GET /api/me 200" in run.app_log())
            wait_for("the navigation", lambda: run.page_value("!!document.querySelector('#nav button[data-key=\"about\"]')"))
            run.page_value(OPEN_ABOUT)
            card = wait_for("the update card", lambda: run.page_value(UPDATE_CARD))
            self.assertEqual(card["title"], "软件更新")
            self.assertEqual(card["subtitle"], "检查与下载均通过签名校验；安装前会再次确认并关闭程序")
            self.assertEqual(card["rows"]["检查通道"], "stable")
            self.assertEqual(card["rows"]["检查结果"], "尚未检查")

            run.page_value("window.__events = []; document.querySelector("
                           "'section.page [data-role=\"update\"] [data-action=\"check\"]').click(); 0")

            def checked():
                card = run.page_value(UPDATE_CARD)
                return card if card["rows"]["检查结果"] != "尚未检查" else None

            card = wait_for("the check's result", checked)
            self.assertEqual(card["rows"]["检查结果"], "未配置更新源")
            self.assertEqual(card["rows"]["检查通道"], "stable")
            self.assertEqual(card["notice"], ["notice error", "未配置更新源"])
            events = run.page_value("window.__events")
            self.assertEqual([(e["code"], e["detail"], e["event"]) for e in events],
                             [("UPDATE_UNAVAILABLE", "未配置清单地址", "checkNow")])

            # The shell stops the server behind the proxy like its own.
            server, proxy = run.fake_state("child.pid"), run.fake_state("server.pid")
            run.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait_exit(), 0)
            for pid in (server, proxy):
                wait_for("the server's end", lambda: not alive(pid))
        finally:
            run.close()


class StartupFailures(unittest.TestCase):
    def test_missing_server_is_reported_and_nothing_starts(self):
        run = ShellRun(server=None).start()
        try:
            run.acknowledge_box("与 vantri-shell 同目录下找不到 vantri-server。")
            self.assertEqual(run.wait_exit(), 1)
            self.assertFalse(os.path.exists(os.path.join(run.fake, "server.pid")))
        finally:
            run.close()

    def test_silent_server_times_out_and_is_stopped_with_its_children(self):
        run = ShellRun(env={"VANTRI_FAKE_MODE": "silent", "VANTRI_SHELL_STARTUP_TIMEOUT": "10"}).start()
        try:
            child = run.fake_state("child.pid")
            server = run.fake_state("server.pid")
            run.acknowledge_box("等待服务端启动超时（10 秒）。")
            self.assertIn("最后输出：", run.stderr())
            self.assertEqual(run.wait_exit(), 0)
            wait_for("the fake server's end", lambda: not alive(server))
            wait_for("its child's end", lambda: not alive(child))
        finally:
            run.close()

    def test_server_ending_without_a_link_shows_its_code_and_a_tail_on_whole_characters(self):
        run = ShellRun(env={"VANTRI_FAKE_MODE": "exit", "VANTRI_FAKE_OUTPUT_BYTES": "1300"}).start()
        try:
            run.acknowledge_box("服务端未能启动（退出码 3）")
            self.assertEqual(run.wait_exit(), 0)
            tail = run.stderr().split("最后输出：\n", 1)[1].split("\n", 1)[0]
            self.assertTrue(tail.startswith("启动失败") or tail.startswith("动失败") or tail.startswith("失败")
                            or tail.startswith("败"), tail[:10])
            self.assertNotIn("\ufffd", tail)
        finally:
            run.close()

    def test_a_server_waiting_for_an_install_of_its_program_leads_the_box_with_its_own_reason(self):
        """Another data folder's server installs an update of the same program and holds the
        installation's lock beside it (held here with flock, as the server holds it). The
        server the window starts waits for that install and ends; the box leads with what it
        said, not with the usual causes."""
        run = ShellRun(server="real")
        lock = open(os.path.join(run.app, "vantri-server.update.lock"), "a+b")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            run.start()
            wait_for("the server waiting for the install", lambda: "vantri-server.update.lock" in run.app_log())
            lock.close()
            run.acknowledge_box("服务端未能启动（退出码")
            first = run.stderr().split("服务端未能启动", 1)[1].split("\n", 1)[0]
            self.assertRegex(first, r"^（退出码 \d+）：.*安装")
            self.assertNotIn("常见原因", run.stderr())
            self.assertEqual(run.wait_exit(), 0)
        finally:
            lock.close()
            run.close()

    def test_invalid_startup_timeouts_warn_with_the_value_and_the_current_seconds(self):
        cases = [("0", {}, 30), ("9", {}, 30), ("601", {}, 30), ("12x", {}, 30), ("", {}, 30),
                 ("0", {"VANTRI_SHELL_STARTUP_TIMEOUT": "45"}, 45)]
        for value, env, seconds in cases:
            with self.subTest(value=value, env=env):
                run = ShellRun(server=None, env=env, args=["--startup-timeout", value]).start()
                try:
                    run.acknowledge_box(f"--startup-timeout 参数无效：{value}\n应为 10–600 的秒数，已沿用当前值 {seconds} 秒。")
                    run.acknowledge_box("找不到 vantri-server")
                    self.assertEqual(run.wait_exit(), 1)
                finally:
                    run.close()

    def test_a_valid_startup_timeout_shows_no_box(self):
        run = ShellRun(server=None, args=["--startup-timeout", "600"]).start()
        try:
            run.acknowledge_box("找不到 vantri-server")
            self.assertEqual(run.wait_exit(), 1)
            self.assertNotIn("参数无效", run.stderr())
        finally:
            run.close()

    def test_rejected_placements_give_the_default_size(self):
        for line in ["10 10 399 600 0", "-5000 -5000 800 600 0"]:
            with self.subTest(line=line):
                run = ShellRun()
                try:
                    os.makedirs(run.data)
                    with open(os.path.join(run.data, "shell-window.txt"), "wb") as f:
                        f.write(b"\xef\xbb\xbf" + line.encode() + b"\r\n")
                    run.start()
                    geometry = subprocess.run(["xdotool", "getwindowgeometry", run.main_window()],
                                              capture_output=True, text=True).stdout
                    self.assertIn("1280x840", geometry)
                finally:
                    run.close()


class PageBridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_ = ShellRun().start()

    @classmethod
    def tearDownClass(cls):
        cls.run_.close()

    def page(self, js):
        return self.run_.page_value(js)

    def test_the_page_sees_the_host_objects_but_not_the_handler(self):
        self.assertEqual(self.page("typeof window.webkit"), "undefined")
        self.assertEqual(self.page(io_call("saveFile('', 'YWJj')")), False)
        status = json.loads(self.page("(async () => (await (await window.chrome.webview.hostObjects.updater_win)"
                                      ".statusJson()))()"))
        self.assertEqual(len(status), 17)
        self.assertEqual(status["channel"], "stable")

    def test_unknown_names_are_refused(self):
        for js in ["(async () => { await window.chrome.webview.hostObjects.nothing; })()",
                   io_call("savefile('a', 'YWJj')")]:
            with self.subTest(js=js):
                result = self.run_.page(js)
                self.assertFalse(result["ok"])
                self.assertEqual(result["error"], "DISP_E_UNKNOWNNAME")

    def test_updater_without_an_update_host_answers_unavailable(self):
        self.page("window.__events = []; 0")
        self.page("(async () => { const u = await window.chrome.webview.hostObjects.updater_win;"
                  " return await u.checkNow(); })()")
        events = wait_for("the event", lambda: self.page("window.__events"))
        self.assertEqual([(e["code"], e["detail"], e["event"]) for e in events],
                         [("UPDATE_UNAVAILABLE", "未配置清单地址", "checkNow")])

    def test_save_requests_refused_without_a_dialog(self):
        for args in ["'', 'YWJj'", "'a.txt', '***'"]:
            with self.subTest(args=args):
                self.assertEqual(self.page(io_call(f"saveFile({args})")), False)

    def test_saved_bytes_come_back_identical(self):
        content = bytes(range(256))
        target = os.path.join(self.run_.root, "saved.bin")
        self.run_.page_async(io_call(f"saveFile('a.bin', '{base64.b64encode(content).decode()}')"))
        self.run_.type_into_dialog("保存文件", ["ctrl+a"], target)
        self.assertEqual(self.page("window.__pending"), True)
        self.assertEqual(read(target), content)

    def test_open_file_answers(self):
        folder = os.path.join(self.run_.root, "open")
        os.makedirs(folder, exist_ok=True)
        files = {"T.XLSX": b"abc", "empty.xlsx": b"", "big.xlsx": None}
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                if content is None:
                    f.truncate(104857601)
                else:
                    f.write(content)
        cases = [("T.XLSX", {"base64": "YWJj", "name": "T.XLSX", "ok": True, "size": 3},
                  '{"base64":"YWJj","name":"T.XLSX","ok":true,"size":3}'),
                 ("empty.xlsx", {"error": "read_failed", "ok": False}, '{"error":"read_failed","ok":false}'),
                 ("big.xlsx", {"error": "read_failed", "ok": False}, '{"error":"read_failed","ok":false}')]
        for name, parsed, text in cases:
            with self.subTest(name=name):
                self.run_.page_async(io_call("openFile('Excel 文件', '*.xlsx')"))
                self.run_.type_into_dialog("打开文件", ["ctrl+l", "ctrl+a"], os.path.join(folder, name))
                answer = self.page("window.__pending")
                self.assertEqual(answer, text)
                self.assertEqual(json.loads(answer), parsed)

    def test_cancelled_open_answers_not_ok(self):
        self.run_.page_async(io_call("openFile('Excel 文件', '*.xlsx')"))
        self.run_.type_into_dialog("打开文件", [], "", finish="Escape")
        self.assertEqual(self.page("window.__pending"), '{"ok":false}')

    def test_print_pdf_carries_the_page_rule_and_prints_the_print_view_only(self):
        check_pdf_export(self, self.run_)

    def test_other_messages_get_no_dialog_and_no_reply(self):
        self.page("window.__events = []; 0")
        self.page("window.chrome.webview.postMessage(JSON.stringify({kind: 'printPdf', filename: null}));"
                  " window.chrome.webview.postMessage({kind: 'print'}); 0")
        # A round trip through the shell after both posts: had either opened a dialog, this
        # call would wait behind it.
        self.assertEqual(self.page(io_call("saveFile('', '')")), False)
        self.assertEqual(self.run_.windows("保存文件"), [])
        self.assertEqual(self.page("window.__events"), [])


class ChineseLocale(unittest.TestCase):
    def test_pdf_export_finds_the_file_printer_by_its_translated_name(self):
        run = ShellRun(env={"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"}).start()
        try:
            check_pdf_export(self, run)
        finally:
            run.close()


def reaped(pid, parent):
    """Whether pid is no longer a child (zombie or not) of parent."""
    stat = read(f"/proc/{pid}/stat")
    return not stat or int(stat.split(b") ")[1].split()[1]) != parent


class ServerEnd(unittest.TestCase):
    def test_a_server_killed_under_the_shown_page_is_reaped_at_once_and_the_window_stays(self):
        run = ShellRun().start()
        try:
            run.page_value("0")
            server = run.fake_state("server.pid")
            os.kill(server, signal.SIGKILL)
            wait_for("the server reaped", lambda: reaped(server, run.proc.pid))
            self.assertIsNone(run.proc.poll())
            self.assertEqual(len(run.windows("岚跃进销存")), 1)
            run.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait_exit(), 0)
        finally:
            run.close()


PAGE_ENDED = "页面已停止运行：显示页面的进程意外结束，重新载入后不久又结束了。"
PAGE_UNRESPONSIVE = "页面没有响应：显示页面的进程已有一段时间没有应答。"
RELOAD_ASKED = "按“重新载入”，重新载入页面。"


def page_processes(run):
    return [int(pid) for pid in subprocess.run(["pgrep", "-P", str(run.proc.pid), "-f", "WebKitWebProcess"],
                                               capture_output=True, text=True).stdout.split()]


def tell_fake_server(run, what):
    request = urllib.request.Request(f"http://127.0.0.1:{run.fake_state('port')}/__test/{what}", data=b"",
                                     method="POST")
    urllib.request.urlopen(request, timeout=60).read()


def window_picture(run):
    return subprocess.run(["import", "-window", run.main_window(), "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout


def page_loads(run):
    return int(read(os.path.join(run.fake, "page-loads")) or b"0")


def press_reload(run):
    """Presses Return in the main window, whose focus the notice gives to its 重新载入
    button, until the shell says it reloads."""
    before = run.stderr().count(RELOAD_ASKED)

    def pressed():
        if run.stderr().count(RELOAD_ASKED) > before:
            return True
        subprocess.run(["xdotool", "windowfocus", run.main_window(), "key", "--clearmodifiers", "Return"],
                       capture_output=True)
        return False

    wait_for("the 重新载入 button pressed", pressed)


def page_loaded(run):
    """Waits until the page loaded last has finished loading: its load event has run
    (the answer comes from a task after it)."""
    wait_for("the page loaded", lambda: run.page_value(
        "new Promise((done) => setTimeout(() => done(document.readyState), 0))") == "complete")


class PageProcess(unittest.TestCase):
    """The page's own process ends or hangs under the shown page: the window says so in
    place of the page, and its 重新载入 button brings the page back."""

    def test_a_page_process_that_ends_soon_after_its_reload_completed_is_said_instead_of_loading_again(self):
        run = ShellRun().start()
        try:
            page_loaded(run)
            loads = page_loads(run)
            first = wait_for("the page's process", lambda: page_processes(run))
            for pid in first:
                os.kill(pid, signal.SIGKILL)
            wait_for("the page loaded again", lambda: page_loads(run) > loads)
            page_loaded(run)
            loads = page_loads(run)
            # The reloaded page's process ends too, as one that ends after every load would.
            second = wait_for("the reload's process", lambda: [p for p in page_processes(run) if p not in first])
            for pid in second:
                os.kill(pid, signal.SIGKILL)
            wait_for("the window's words", lambda: PAGE_ENDED in run.stderr())
            self.assertIn("页面进程意外结束（崩溃），重新载入后不久又结束了。", run.stderr())
            self.assertEqual(run.stderr().count("，重新载入页面。"), 1)
            self.assertEqual(page_loads(run), loads)
            press_reload(run)
            wait_for("the page loaded by the button", lambda: page_loads(run) > loads)
            self.assertEqual(run.page_value("1 + 1"), 2)
            self.assertIsNone(run.proc.poll())
        finally:
            run.close()

    def test_a_page_process_that_hangs_while_a_load_is_under_way_is_said_like_a_hang_after_it(self):
        """The window's first load, and a reload after it, wait at the server for the page
        itself or for the script its body waits for, while the page's process hangs: the
        window says so, and takes the words away when the process runs again."""
        for held in ("page", "script"):
            with self.subTest(held=held):
                run = ShellRun(env={"VANTRI_FAKE_HOLD": held}).start()
                stopped = []
                try:
                    for load, reload in ((1, None), (2, "location.reload()")):
                        if reload:
                            tell_fake_server(run, "hold-" + held)
                            run.page_async(reload)
                        wait_for("the load waiting at the server",
                                 lambda: int(read(os.path.join(run.fake, held + "-held")) or b"0") == load)
                        [pid] = wait_for("the page's process", lambda: page_processes(run))
                        os.kill(pid, signal.SIGSTOP)
                        stopped.append(pid)
                        wait_for(f"the window's words in load {load}",
                                 lambda: run.stderr().count(PAGE_UNRESPONSIVE) == load)
                        os.kill(pid, signal.SIGCONT)
                        stopped.remove(pid)
                        wait_for("the words taken away", lambda: run.stderr().count("页面恢复响应。") == load)
                        tell_fake_server(run, "release-" + held)
                        wait_for("the page shown", lambda: page_loads(run) == load)
                        page_loaded(run)
                finally:
                    for pid in stopped:
                        os.kill(pid, signal.SIGCONT)
                    run.close()

    def test_a_page_process_that_ends_again_before_its_reload_finishes_is_said_in_the_window(self):
        run = ShellRun().start()
        try:
            run.page_value("0")
            loads = page_loads(run)
            first = wait_for("the page's process", lambda: page_processes(run))
            # The page's reload waits at the server, so its process ends before it finishes.
            tell_fake_server(run, "hold-page")
            for pid in first:
                os.kill(pid, signal.SIGKILL)
            wait_for("the reload asking for the page", lambda: read(os.path.join(run.fake, "page-held")) == b"1")
            second = wait_for("the reload's process", lambda: [p for p in page_processes(run) if p not in first])
            for pid in second:
                os.kill(pid, signal.SIGKILL)
            wait_for("the window's words", lambda: PAGE_ENDED in run.stderr())
            self.assertIn("页面进程意外结束（崩溃），重新载入后仍未完成。", run.stderr())
            self.assertIsNone(run.proc.poll())
            self.assertEqual(len(run.windows("岚跃进销存")), 1)
            tell_fake_server(run, "release-page")
            press_reload(run)
            wait_for("the page loaded again", lambda: page_loads(run) > loads)
            self.assertEqual(run.page_value("1 + 1"), 2)
        finally:
            run.close()

    def test_a_page_process_that_stops_answering_is_said_in_the_window_until_it_answers_or_is_reloaded(self):
        run = ShellRun().start()
        stopped = []
        try:
            run.page_value("0")
            page = window_picture(run)
            [pid] = wait_for("the page's process", lambda: page_processes(run))
            os.kill(pid, signal.SIGSTOP)
            stopped.append(pid)
            wait_for("the window's words", lambda: PAGE_UNRESPONSIVE in run.stderr())
            wait_for("the words drawn in place of the page", lambda: window_picture(run) != page)
            os.kill(pid, signal.SIGCONT)
            stopped.remove(pid)
            wait_for("the words taken away", lambda: "页面恢复响应。" in run.stderr())
            self.assertEqual(run.page_value("1 + 1"), 2)

            # Hung again: the button ends the process and shows the page in a new one.
            os.kill(pid, signal.SIGSTOP)
            stopped.append(pid)
            wait_for("the words again", lambda: run.stderr().count(PAGE_UNRESPONSIVE) == 2)
            loads = page_loads(run)
            press_reload(run)
            wait_for("the hung process ended", lambda: pid not in page_processes(run))
            stopped.remove(pid)
            wait_for("the page loaded again", lambda: page_loads(run) > loads)
            self.assertEqual(run.page_value("1 + 1"), 2)
            self.assertIsNone(run.proc.poll())
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
            run.close()


NO_ANSWER = "服务端没有应答：页面已等待 15 秒，仍未收到服务端的回应。"


def window_colours(run):
    shot = os.path.join(run.root, "shot.png")
    subprocess.run(["import", "-window", run.main_window(), shot], check=True)
    return int(subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True).stdout or "0")


def stopped(pid):
    stat = read(f"/proc/{pid}/stat")
    return bool(stat) and stat.split(b") ")[1][:1] == b"T"


class ServerNotAnswering(unittest.TestCase):
    def test_a_first_load_the_server_does_not_answer_is_said_in_the_window_until_the_page_comes(self):
        """The server announces its link and stops (SIGSTOP) before it answers the page."""
        run = ShellRun(env={"VANTRI_FAKE_MODE": "stopped"}).start()
        server = None
        try:
            server = run.fake_state("server.pid")
            wait_for("the server stopped", lambda: stopped(server))
            wait_for("the window's words", lambda: NO_ANSWER in run.stderr())
            # Words drawn in the window, not one colour.
            wait_for("the words drawn", lambda: window_colours(run) > 2)
            # Its 重新载入 asks again; the words stay while the server still does not answer.
            press_reload(run)
            self.assertEqual(run.stderr().count(NO_ANSWER), 1)
            self.assertNotIn("页面已收到服务端的应答。", run.stderr())
            os.kill(server, signal.SIGCONT)
            wait_for("the words taken away", lambda: "页面已收到服务端的应答。" in run.stderr())
            self.assertEqual(run.page_value("1 + 1"), 2)
            self.assertIsNone(run.proc.poll())
        finally:
            if server:
                os.kill(server, signal.SIGCONT)
            run.close()


def prepare_staged_restore(run, filler_mib=0):
    """A database in the shell's data folder (with filler_mib MiB of random blobs), a backup
    of it, and a restore of that backup staged as the restore wizard stages one; the
    backup's path."""
    server = os.path.join(run.app, "vantri-server")
    first = subprocess.Popen([server], env=run.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    for line in first.stdout:
        if b"/#t=" in line:
            break
    first.terminate()
    first.wait(60)
    first.stdout.close()
    if filler_mib:
        with sqlite3.connect(os.path.join(run.data, "app.db")) as db:
            db.execute("CREATE TABLE filler (b BLOB)")
            db.executemany("INSERT INTO filler (b) VALUES (?)", ((os.urandom(65536),) for _ in range(filler_mib * 16)))
        db.close()
    backup = subprocess.run([server, "--backup"], env=run.env, capture_output=True, text=True, timeout=120)
    path = re.search(r"备份完成: (.+) \(\d+ 字节\)", backup.stdout).group(1)
    with open(os.path.join(run.data, ".restore-request.json"), "w") as f:
        json.dump({"file": os.path.basename(path), "source": path, "actor": "admin", "origin": "网页向导",
                   "requested_at": "2026-01-01 00:00:00"}, f, ensure_ascii=False)
    return path


# What the window asks of a restore that has not moved for its limit, before the words of where it stopped.
RESTORE_STALLED = "服务端恢复数据库（备份 "
RESTORE_STOP = ("，可能是磁盘或网络驱动器没有响应。\n\n要停止服务端并关闭本窗口吗？停止后数据库保持完整，这次恢复留到下次启动时再执行。"
                "选“否”继续等待。")


def sha256_of(path):
    return hashlib.sha256(read(path)).hexdigest()


def mark_database(path, code):
    """Adds a unit whose code marks the database, which a restore then takes away."""
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO unit (code, name, created_at, updated_at) VALUES (?, ?, '', '')", (code, code))
    db.close()


def database_marks(path):
    """The database's integrity check and the unit codes of mark_database it holds."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        check = db.execute("PRAGMA integrity_check").fetchone()[0]
        return check, [row[0] for row in db.execute("SELECT code FROM unit WHERE code = 'OLD'")]
    finally:
        db.close()


def slow_server_writes(run, suffix, report):
    """Puts a script in the server's place that runs it with the library preloaded that
    makes each of its writes into a file whose name ends with suffix wait (a slow USB stick
    or share) and, as it ends, writes into report how many bytes went into such files; the
    script execs the server, which keeps its pid and group. Undone by restore_server."""
    server = os.path.join(run.app, "vantri-server")
    os.rename(server, server + ".real")
    with open(server, "w") as f:
        f.write("#!/bin/sh\nLD_PRELOAD='%s' VANTRI_SLOW_WRITES_SUFFIX='%s' VANTRI_SLOW_WRITES_REPORT='%s' "
                "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" exec '%s.real'\n"
                % (os.environ["VANTRI_SLOW_WRITES_LIB"], suffix, report, server))
    os.chmod(server, 0o755)


def restore_server(run):
    server = os.path.join(run.app, "vantri-server")
    os.replace(server + ".real", server)


class StartupRestore(unittest.TestCase):
    def test_a_restore_waiting_past_the_limit_is_asked_about_and_waited_for_on_no_until_it_finishes(self):
        """The start-up time-out is 10 s (time enough to reach the restore); the restore copies
        the backup in, then waits for the backups folder's lock, which the test holds (as a
        backup of another process would): its safety copy's step does not move for longer
        than that."""
        run = ShellRun(server="real", env={"VANTRI_SHELL_STARTUP_TIMEOUT": "10"})
        backup = prepare_staged_restore(run)
        lock = open(os.path.join(os.path.dirname(backup), ".backup.lock.owner"), "a+b")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            run.start()
            wait_for("the window waiting for the restore", lambda: "服务端正在恢复数据库，等待其完成。" in run.stderr())
            # The copy is in; the wait for the lock is told as the safety copy's step, not as
            # a copy standing at 100 %.
            wait_for("the safety copy's step in the window", lambda: "正在保存恢复前数据库的安全副本" in run.stderr())
            self.assertIn("正在恢复数据库（备份 " + os.path.basename(backup) + "）", run.stderr())
            wait_for("the words drawn", lambda: window_colours(run) > 2)
            run.dismiss_box(RESTORE_STALLED + os.path.basename(backup) + "）时在“正在保存恢复前数据库的安全副本”这一步已有 10 秒没有进展",
                            "Escape")
            self.assertNotIn("等待服务端启动超时", run.stderr())
            self.assertIsNone(run.proc.poll())
            self.assertEqual(len(run.server_pids()), 1)
            self.assertTrue(os.path.exists(os.path.join(run.data, ".restore-request.json")))
            lock.close()
            wait_for_first_me(run)
            self.assertIn("服务端的数据库恢复已结束。", run.stderr())
            result = json.loads(read(os.path.join(run.data, ".restore-result.json")))
            self.assertEqual((result["ran"], result["ok"]), (True, True), result)
            self.assertFalse(os.path.exists(os.path.join(run.data, ".restore-request.json")))
            self.assertNotIn("等待服务端启动超时", run.stderr())
        finally:
            lock.close()
            run.close()

    def test_a_restore_that_stops_moving_is_asked_about_then_a_close_ends_window_and_server(self):
        run = ShellRun(env={"VANTRI_FAKE_MODE": "restore-stalled"}, args=["--startup-timeout", "10"]).start()
        try:
            server = run.fake_state("server.pid")
            wait_for("the window waiting for the restore", lambda: "服务端正在恢复数据库，等待其完成。" in run.stderr())
            run.dismiss_box(RESTORE_STALLED + "big.db）时复制备份已有 10 秒没有进展（停在 40%）" + RESTORE_STOP, "Escape")
            self.assertTrue(alive(server))
            ask_to_close(run.main_window())
            self.assertEqual(run.wait_exit(), 0)
            wait_for("the fake server's end", lambda: not alive(server))
            self.assertNotIn("请等恢复完成", run.stderr())
        finally:
            run.close()

    def test_sigterm_over_a_restore_whose_copy_never_writes_ends_window_and_server_and_the_restore_stays_staged(self):
        """strace stands between the window and the server and holds every write of the
        copy of the backup, as a disk that does not answer would."""
        run = ShellRun(server="real", args=["--startup-timeout", "10"])
        prepare_staged_restore(run)
        database = os.path.join(run.data, "app.db")
        before = sha256_of(database)
        server = os.path.join(run.app, "vantri-server")
        os.rename(server, server + ".real")
        with open(server, "w") as f:
            f.write("#!/bin/sh\nexec strace -f -qq -o /dev/null -P '%s.restore-tmp' -e trace=pwrite64,write "
                    "-e inject=pwrite64,write:delay_enter=600s '%s.real'\n" % (database, server))
        os.chmod(server, 0o755)
        try:
            run.start()
            wait_for("the window waiting for the restore", lambda: "服务端正在恢复数据库，等待其完成。" in run.stderr())
            wait_for("the question", lambda: "时复制备份已有 10 秒没有进展" in run.stderr())
            # strace and the server it runs.
            group = [int(pid) for pid in subprocess.run(["pgrep", "-f", run.app], capture_output=True,
                                                        text=True).stdout.split() if int(pid) != run.proc.pid]
            self.assertEqual(len(group), 2, group)
            run.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait_exit(), 0)
            for pid in group:
                wait_for("the server's end", lambda: not alive(pid))
            self.assertEqual(sha256_of(database), before)
            self.assertTrue(os.path.exists(os.path.join(run.data, ".restore-request.json")))
            # The next start carries the restore out.
            os.replace(server + ".real", server)
            run.start()
            wait_for_first_me(run)
            result = json.loads(read(os.path.join(run.data, ".restore-result.json")))
            self.assertEqual((result["ran"], result["ok"]), (True, True), result)
        finally:
            run.close()


    def end_during_a_slow_copy_of_the_backup(self, end):
        """The copy of a backup of 64 MiB onto a slow disk (each write into it waits, a minute
        or more in all), the database untouched meanwhile: once the window shows the copy's
        progress, end(run, server pid, backup) ends the window. Window and server end long
        before the copy was made; the database is the old one, whole, and the next start
        carries the restore out."""
        run = ShellRun(server="real", args=["--startup-timeout", "10"])
        backup = prepare_staged_restore(run, filler_mib=64)
        database = os.path.join(run.data, "app.db")
        mark_database(database, "OLD")
        report = os.path.join(run.root, "slowed-bytes.txt")
        slow_server_writes(run, ".restore-tmp", report)
        try:
            run.start()
            wait_for("the copy's progress in the window", lambda: re.search(r"已复制 \d+%", run.stderr()))
            server = [int(pid) for pid in run.server_pids()]
            self.assertEqual(len(server), 1, server)
            end(run, server[0], backup)
            self.assertEqual(run.wait_exit(), 0)
            wait_for("the server's end", lambda: not alive(server[0]))
            # The copy went no further than its steps under way as the stop came (the server
            # ends by itself between two steps, or is killed by the window 3 s after it asked).
            self.assertLess(int(read(report)), os.path.getsize(backup) // 2)
            self.assertEqual(database_marks(database), ("ok", ["OLD"]))
            self.assertTrue(os.path.exists(os.path.join(run.data, ".restore-request.json")))
            restore_server(run)
            run.start()
            wait_for_first_me(run)
            result = json.loads(read(os.path.join(run.data, ".restore-result.json")))
            self.assertEqual((result["ran"], result["ok"]), (True, True), result)
            self.assertEqual(database_marks(database), ("ok", []))
            self.assertFalse(os.path.exists(database + ".restore-tmp"))
        finally:
            run.close()

    def test_sigterm_during_a_slow_copy_of_the_backup_ends_window_and_server_before_the_copy_ends(self):
        self.end_during_a_slow_copy_of_the_backup(lambda run, server, backup: run.proc.send_signal(signal.SIGTERM))

    def test_a_close_during_a_slow_copy_of_the_backup_asks_and_on_yes_ends_window_and_server_leaving_the_restore_staged(self):
        """A close asks whether to stop: on no the window and the copy go on, on yes both end."""

        def close(run, server, backup):
            question = "服务端正在恢复数据库（备份 " + os.path.basename(backup) + "），正在复制备份（已完成 "
            ask_to_close(run.main_window())
            run.dismiss_box(question, "Escape")
            self.assertTrue(alive(server))
            self.assertIsNone(run.proc.poll())
            ask_to_close(run.main_window())
            run.dismiss_box(question, "Return", times=2)
            self.assertNotIn("请等恢复完成", run.stderr())
            self.assertIn(RESTORE_STOP[RESTORE_STOP.index("要停止"):], run.stderr())

        self.end_during_a_slow_copy_of_the_backup(close)

    def test_sigterm_over_a_restores_copy_that_moves_kills_a_server_that_goes_on_and_a_later_start_opens_a_window(self):
        """A server that goes on copying the backup in after SIGTERM (as one did that looked at
        no stop before its copy was made): the database is untouched while it copies, so the
        window kills it 3 s after it asked, waiting on its main loop, which answers a later
        start meanwhile; that start opens a window of its own once the first has gone."""
        run = ShellRun(env={"VANTRI_FAKE_MODE": "restore-moving"}, args=["--startup-timeout", "10"]).start()
        first, server = run.proc, run.fake_state("server.pid")
        try:
            wait_for("the window waiting for the restore", lambda: "服务端正在恢复数据库，等待其完成。" in run.stderr())
            first.send_signal(signal.SIGTERM)
            run.start()
            self.assertEqual(first.wait(LIMIT), 0)
            wait_for("the first fake server's end", lambda: not alive(server))
            self.assertEqual(read(os.path.join(run.fake, "sigterm")), b"taken")
            wait_for("the later start's own server", lambda: run.fake_state("server.pid") != server)
            self.assertIsNone(run.proc.poll())
            run.main_window()  # the later start's window
            self.assertNotIn("但它的窗口没有响应", run.stderr())
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
            run.close()


class StartupSteps(unittest.TestCase):
    """A server working through a long step of its start (the fake server's backup before a
    migration) and the window's start limit at its least, 10 s, counted from the server's
    last line that moved."""

    STEP = "服务端正在备份升级前的数据库：数据库较大时需要较长时间。\n\n已完成 "

    def test_a_server_printing_its_step_past_the_limit_is_shown_waited_for_and_not_closed(self):
        run = ShellRun(env={"VANTRI_FAKE_MODE": "steps"}, args=["--startup-timeout", "10"]).start()
        try:
            shown = wait_for("the step in the window", lambda: re.search(re.escape(self.STEP) + r"(\d+)%", run.stderr()))
            wait_for("the words drawn", lambda: window_colours(run) > 2)
            ask_to_close(run.main_window())
            run.dismiss_box("服务端正在备份升级前的数据库，请等这一步完成、页面打开后再关闭本窗口，以免中断。")
            # Eleven more lines a second apart after the one shown: past the limit since the
            # window read it.
            wait_for("the step's progress", lambda: f"{self.STEP}{int(shown.group(1)) + 11}%" in run.stderr())
            self.assertNotIn("等待服务端启动超时", run.stderr())
            self.assertIsNone(run.proc.poll())
            open(os.path.join(run.fake, "steps-go"), "w").close()
            self.assertEqual(run.page_value("1 + 1"), 2)
            self.assertNotIn("等待服务端启动超时", run.stderr())
        finally:
            run.close()

    def test_a_server_silent_past_the_limit_in_a_step_times_out_naming_the_step_and_is_stopped(self):
        run = ShellRun(env={"VANTRI_FAKE_MODE": "step-silent", "VANTRI_SHELL_STARTUP_TIMEOUT": "10"}).start()
        try:
            server = run.fake_state("server.pid")
            run.acknowledge_box("等待服务端启动超时（10 秒）。\n\n服务端在“正在备份升级前的数据库”这一步（已完成 40%）"
                                "已有 10 秒没有任何输出，可能已停止响应。\n\n可用 --startup-timeout")
            self.assertEqual(run.wait_exit(), 0)
            wait_for("the fake server's end", lambda: not alive(server))
        finally:
            run.close()

    # The fake server's writes never return: it repeats its step's stalled line every second.
    STALLED = "服务端在“正在备份升级前的数据库”这一步已有 10 秒没有进展（停在 25%），可能是磁盘或网络驱动器没有响应。"

    def stalled_run(self):
        run = ShellRun(env={"VANTRI_FAKE_MODE": "step-stalled"}, args=["--startup-timeout", "10"]).start()
        wait_for("the step in the window", lambda: f"{self.STEP}25%" in run.stderr())
        return run

    def test_a_step_that_stops_moving_is_told_within_the_limit_and_the_server_stopped_on_the_answer(self):
        run = self.stalled_run()
        try:
            server = run.fake_state("server.pid")
            run.acknowledge_box(self.STALLED + "\n\n要停止服务端并关闭本窗口吗？选“否”继续等待。")
            self.assertEqual(run.wait_exit(), 0)
            wait_for("the fake server's end", lambda: not alive(server))
            self.assertNotIn("等待服务端启动超时", run.stderr())
        finally:
            run.close()

    def test_a_step_that_stops_moving_can_be_waited_on_and_then_the_window_closes_with_its_server(self):
        run = self.stalled_run()
        try:
            server = run.fake_state("server.pid")
            run.dismiss_box(self.STALLED, "Escape")
            self.assertIsNone(run.proc.poll())
            self.assertTrue(alive(server))
            # Asked again once the limit has run out once more.
            run.dismiss_box(self.STALLED, "Escape", 2)
            ask_to_close(run.main_window())
            self.assertEqual(run.wait_exit(), 0)
            wait_for("the fake server's end", lambda: not alive(server))
            self.assertNotIn("请等这一步完成", run.stderr())
        finally:
            run.close()

    def test_sigterm_over_a_step_that_stops_moving_ends_window_and_server_and_a_later_start_opens_a_window(self):
        run = self.stalled_run()
        first, server = run.proc, run.fake_state("server.pid")
        try:
            first.send_signal(signal.SIGTERM)
            # A start while the first ends: it opens a window of its own once the first has gone.
            run.start()
            self.assertEqual(first.wait(LIMIT), 0)
            wait_for("the first fake server's end", lambda: not alive(server))
            self.assertEqual(read(os.path.join(run.fake, "sigterm")), b"taken")
            wait_for("the later start's own server", lambda: run.fake_state("server.pid") != server)
            self.assertIsNone(run.proc.poll())
            run.main_window()  # the later start's window
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
            run.close()


class LaterStarts(unittest.TestCase):
    def test_every_later_start_over_a_hung_window_says_so_and_exits_1_however_many_wait(self):
        """The first window is stopped (SIGSTOP): it takes no later start's connection, so
        after the first few the later starts find its queue full."""
        run = ShellRun().start()
        later = []
        try:
            run.page_value("0")
            os.kill(run.proc.pid, signal.SIGSTOP)
            for i in range(6):
                path = os.path.join(run.root, "later-%d.txt" % i)
                with open(path, "wb") as stderr:
                    later.append((subprocess.Popen([os.path.join(run.app, "vantri-shell")], env=run.env,
                                                   stdout=subprocess.DEVNULL, stderr=stderr), path))
            wait_for("every later start's box", lambda: all(
                "岚跃进销存已经在运行，但它的窗口没有响应".encode() in (read(path) or b"") for _, path in later))

            def ended():
                run.press_on_windows("Return")
                return all(proc.poll() is not None for proc, _ in later)

            wait_for("the later starts' end", ended)
            self.assertEqual([proc.returncode for proc, _ in later], [1] * 6)
        finally:
            os.kill(run.proc.pid, signal.SIGCONT)
            for proc, _ in later:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            run.close()


class KeptStorage(unittest.TestCase):
    def test_what_the_page_keeps_in_its_storage_is_found_after_the_window_starts_again(self):
        run = ShellRun(server="real", agent=True).start()
        try:
            wait_for("the signed-in page", lambda: "GET /api/me 200" in run.app_log())
            origin = run.page_value("localStorage.setItem('vantri.test.kept', '草稿 1'), location.origin")
            run.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait_exit(), 0)
            signed_in = run.app_log().count("GET /api/me 200")
            run.start()
            wait_for("the page signed in again", lambda: run.app_log().count("GET /api/me 200") > signed_in)
            self.assertEqual(run.page_value("[location.origin, localStorage.getItem('vantri.test.kept')]"),
                             [origin, "草稿 1"])
        finally:
            run.close()


class OtherOrigin(unittest.TestCase):
    def test_no_bridge_on_another_origin(self):
        run = ShellRun().start()
        try:
            port = run.fake_state("port")
            run.page_async(f"location.href = 'http://localhost:{port}/'")
            wait_for("the page on the other origin", lambda: read(os.path.join(run.fake, "page-host")) ==
                     f"localhost:{port}".encode())
            self.assertEqual(run.page_value("location.hostname + ' ' + typeof window.chrome"),
                             "localhost undefined")
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
