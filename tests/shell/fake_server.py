#!/usr/bin/python3
# Stands in for vantri-server beside a copy of vantri-shell. VANTRI_FAKE_MODE picks what
# it does: "page" (default) serves a test page at its access link that runs the test's
# commands against the page bridge; "stopped" does so too, but stops itself (SIGSTOP) right
# after it printed its link, until the test lets it go on; "silent" starts a child and
# never prints; "exit" prints VANTRI_FAKE_OUTPUT_BYTES bytes of Chinese and exits with 3;
# "steps" works through a long start step first, printing the step's line and then a
# progress line every second (1 %, 2 %, …) until the test writes "steps-go" into
# VANTRI_FAKE_DIR; "step-silent" prints the step's line and 40 %, then nothing more;
# "step-stalled" prints the step's line and 25 %, then a stalled line of 25 % every second,
# as a server whose writes never return does, and like it does not stop on SIGTERM;
# "restore-stalled" does the same in a staged restore's copy of the backup big.db (the
# restore's begin line and 40 %, then a stalled line of 40 % every second); "restore-moving"
# copies big.db in a staged restore for good, a percent more every second, and like a server
# that finishes its copy first does not stop on SIGTERM.
# It writes its pid (and its child's), its port, the host of the page loaded last and how
# it ended into VANTRI_FAKE_DIR. The test can hold the page itself ("page") or the script its body
# waits for ("script"): after a POST to /__test/hold-<name> every request for it waits
# (each one counted in <name>-held) until a POST to /__test/release-<name>; the one that
# VANTRI_FAKE_HOLD names is held from the start, the window's first load included.
import atexit
import http.server
import os
import signal
import subprocess
import sys
import threading
import time

from stand_in import PageAgent, note_end, write_state

mode = os.environ.get("VANTRI_FAKE_MODE", "page")
write_state("server.pid", str(os.getpid()))


def on_signal(signo, _frame):
    note_end("signal " + signal.Signals(signo).name)
    signal.signal(signo, signal.SIG_DFL)
    os.kill(os.getpid(), signo)


for signo in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
    signal.signal(signo, on_signal)
atexit.register(lambda: note_end("exit"))

if mode == "silent":
    child = subprocess.Popen(["/bin/sleep", "100000"])
    write_state("child.pid", str(child.pid))
    threading.Event().wait()

STEP = "启动步骤: 正在备份升级前的数据库"
if mode in ("steps", "step-silent", "step-stalled"):
    print(STEP, flush=True)
if mode == "step-silent":
    print("启动步骤进度: 40%", flush=True)
    threading.Event().wait()
if mode in ("step-stalled", "restore-stalled"):
    signal.signal(signal.SIGTERM, lambda *_: write_state("sigterm", "taken"))
    if mode == "step-stalled":
        print("启动步骤进度: 25%", flush=True)
    else:
        print("网页向导恢复开始: big.db\n网页向导恢复进度: 40%", flush=True)
    while True:
        time.sleep(1)
        print("启动步骤无进展: " + ("25%" if mode == "step-stalled" else "40%"), flush=True)
if mode == "restore-moving":
    signal.signal(signal.SIGTERM, lambda *_: write_state("sigterm", "taken"))
    print("网页向导恢复开始: big.db", flush=True)
    for percent in range(1, 100):
        print(f"网页向导恢复进度: {percent}%", flush=True)
        time.sleep(1)
    threading.Event().wait()
if mode == "steps":
    percent = 0
    while not os.path.exists(os.path.join(os.environ["VANTRI_FAKE_DIR"], "steps-go")):
        time.sleep(1)
        percent = min(percent + 1, 99)
        print(f"启动步骤进度: {percent}%", flush=True)

if mode == "exit":
    size = int(os.environ.get("VANTRI_FAKE_OUTPUT_BYTES", "1300"))
    text = ("启动失败" * size)[: size // 3].encode()
    sys.stdout.buffer.write(b"x" + text)  # one ASCII byte shifts every character's start
    sys.stdout.flush()
    sys.exit(3)

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>bridge test</title>
<style>
.print-only { display: none; }
@media print { .screen { display: none; } .print-only { display: block; } }
</style></head><body>
<div class="screen">SCREENTEXT</div><div class="print-only">PRINTVIEWTEXT</div>
<script src="/__test/agent.js"></script><script src="/held.js"></script></body></html>"""

agent = PageAgent()


class Hold:
    """A path whose requests wait while it is held."""

    def __init__(self, name):
        self.name = name
        self.free = threading.Event()
        if os.environ.get("VANTRI_FAKE_HOLD") != name:
            self.free.set()
        self.held = 0
        self.lock = threading.Lock()

    def wait(self):
        if not self.free.is_set():
            with self.lock:
                self.held += 1
                write_state(self.name + "-held", str(self.held))
            self.free.wait()


holds = {"/": Hold("page"), "/held.js": Hold("script")}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, content_type, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def answer(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        path = self.path.split("?")[0]
        if path in holds:
            holds[path].wait()
            if path == "/":
                self.reply(200, "text/html; charset=utf-8", PAGE)
            else:
                self.reply(200, "application/javascript", "0;")
            return
        what, _, name = path[len("/__test/"):].partition("-")
        hold = next((h for h in holds.values() if h.name == name), None)
        if self.command == "POST" and path.startswith("/__test/") and what in ("hold", "release") and hold:
            (hold.free.clear if what == "hold" else hold.free.set)()
            self.reply(200, "application/json", "{}")
            return
        answer = agent.answer(self.command, self.path, self.headers.get("Host", ""), body)
        self.reply(*(answer or (404, "text/plain", "")))

    do_GET = answer
    do_POST = answer


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
port = server.server_address[1]
write_state("port", str(port))
print(f"服务地址 http://127.0.0.1:{port}", flush=True)
print(f"访问链接 http://127.0.0.1:{port}/#t=0123456789abcdef", flush=True)
if mode == "stopped":
    os.kill(os.getpid(), signal.SIGSTOP)
server.serve_forever()
