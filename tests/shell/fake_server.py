#!/usr/bin/python3
# Stands in for vantri-server beside a copy of vantri-shell. VANTRI_FAKE_MODE picks what
# it does: "page" (default) serves a test page at its access link that runs the test's
# commands against the page bridge; "silent" starts a child and never prints; "exit"
# prints VANTRI_FAKE_OUTPUT_BYTES bytes of Chinese and exits with 3. It writes its pid
# (and its child's), its port, the host of the page loaded last and how it ended into
# VANTRI_FAKE_DIR.
import atexit
import http.server
import json
import os
import signal
import subprocess
import sys
import threading

state_dir = os.environ["VANTRI_FAKE_DIR"]
mode = os.environ.get("VANTRI_FAKE_MODE", "page")


def write_state(name, text):
    tmp = os.path.join(state_dir, name + ".tmp")
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, os.path.join(state_dir, name))


write_state("server.pid", str(os.getpid()))


def note_end(what):
    """Leaves how the fake server ended in end.txt, for the test log of a failed run."""
    with open(os.path.join(state_dir, "end.txt"), "a") as f:
        f.write(what + "\n")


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
<script>
window.__events = [];
if (window.chrome && window.chrome.webview) {
  window.chrome.webview.addEventListener('message', (e) => window.__events.push(e.data));
}
(async () => {
  const load = String(Math.random()).slice(2);
  for (;;) {
    const cmd = await (await fetch('/next?load=' + load)).json();
    if (cmd.stop) return;
    let result;
    try { result = { ok: true, value: await (0, eval)(cmd.js) }; }
    catch (e) { result = { ok: false, error: String(e && e.message || e) }; }
    await fetch('/result', { method: 'POST', body: JSON.stringify(Object.assign({ id: cmd.id }, result)) });
  }
})();
</script></body></html>"""

# Commands go to the page loaded last: a page being left may still hold a /next request,
# and a command it took would be lost with it. Each load names itself; a request of an
# earlier load is told to stop.
commands = []
loads = set()
latest_load = [None]
commands_cv = threading.Condition()
results = {}
results_cv = threading.Condition()
next_id = [0]


def next_command(load, host):
    with commands_cv:
        if load not in loads:
            loads.add(load)
            latest_load[0] = load
            write_state("page-host", host)
            commands_cv.notify_all()
        commands_cv.wait_for(lambda: latest_load[0] != load or commands)
        return commands.pop(0) if latest_load[0] == load else {"stop": True}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, content_type="application/json"):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/":
            self.reply(PAGE, "text/html; charset=utf-8")
        elif path == "/next":
            load = self.path.split("load=", 1)[1]
            self.reply(json.dumps(next_command(load, self.headers.get("Host", ""))))
        elif path.startswith("/wait/"):
            wanted = int(path[len("/wait/"):])
            with results_cv:
                results_cv.wait_for(lambda: wanted in results)
                self.reply(json.dumps(results.pop(wanted)))
        else:
            self.send_response(404)
            self.end_headers()

    def do_POST(self):
        if self.path == "/cmd":
            js = self.body()
            with results_cv:
                next_id[0] += 1
                cid = next_id[0]
            with commands_cv:
                commands.append({"id": cid, "js": js})
                commands_cv.notify_all()
            self.reply(json.dumps({"id": cid}))
        elif self.path == "/result":
            result = json.loads(self.body())
            with results_cv:
                results[result["id"]] = result
                results_cv.notify_all()
            self.reply("{}")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
port = server.server_address[1]
write_state("port", str(port))
print(f"服务地址 http://127.0.0.1:{port}", flush=True)
print(f"访问链接 http://127.0.0.1:{port}/#t=0123456789abcdef", flush=True)
server.serve_forever()
