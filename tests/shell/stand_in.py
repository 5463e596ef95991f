# What the two stand-ins for vantri-server share (the fake server and the agent proxy in
# front of the real one): their state files in VANTRI_FAKE_DIR and the page agent, a
# script in the page that runs the test's commands and posts back their results.
#
# Protocol, all under /__test/ of the page's origin: the test posts a script expression
# to cmd and gets its id, then waits at wait/<id> for {"ok", "value"} or {"ok", "error"};
# the page's agent.js fetches next?load=<its load> for the next command and posts the
# result to result.
import json
import os
import threading

PREFIX = "/__test/"
STATE_DIR = os.environ["VANTRI_FAKE_DIR"]


def write_state(name, text):
    tmp = os.path.join(STATE_DIR, name + ".tmp")
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, os.path.join(STATE_DIR, name))


def note_end(what):
    """Adds a line to end.txt, which the test log of a failed run shows: how the stand-in
    ended, or what went wrong in it."""
    with open(os.path.join(STATE_DIR, "end.txt"), "a") as f:
        f.write(what + "\n")


AGENT_JS = """(() => {
  window.__events = [];
  if (window.chrome && window.chrome.webview) {
    window.chrome.webview.addEventListener('message', (e) => window.__events.push(e.data));
  }
  const load = String(Math.random()).slice(2);
  (async () => {
    for (;;) {
      const cmd = await (await fetch('/__test/next?load=' + load)).json();
      if (cmd.stop) return;
      let result;
      try { result = { ok: true, value: await (0, eval)(cmd.js) }; }
      catch (e) { result = { ok: false, error: String(e && e.message || e) }; }
      await fetch('/__test/result', { method: 'POST', body: JSON.stringify(Object.assign({ id: cmd.id }, result)) });
    }
  })();
})();
"""


class PageAgent:
    """The commands waiting for the page and the results waiting for the test.

    Commands go to the page loaded last: a page being left may still hold a next request,
    and a command it took would be lost with it. Each load names itself; a request of an
    earlier load is told to stop. The host of the page loaded last goes to page-host, the
    number of loads so far to page-loads: a command sent while an ended page's request is
    still waiting here may go to that page, so a test that ends one waits for the next load."""

    def __init__(self):
        self.commands = []
        self.loads = set()
        self.latest_load = None
        self.commands_cv = threading.Condition()
        self.results = {}
        self.results_cv = threading.Condition()
        self.next_id = 0

    def add(self, js):
        with self.results_cv:
            self.next_id += 1
            cid = self.next_id
        with self.commands_cv:
            self.commands.append({"id": cid, "js": js})
            self.commands_cv.notify_all()
        return cid

    def next_command(self, load, host):
        with self.commands_cv:
            if load not in self.loads:
                self.loads.add(load)
                self.latest_load = load
                write_state("page-host", host)
                write_state("page-loads", str(len(self.loads)))
                self.commands_cv.notify_all()
            self.commands_cv.wait_for(lambda: self.latest_load != load or self.commands)
            return self.commands.pop(0) if self.latest_load == load else {"stop": True}

    def put_result(self, result):
        with self.results_cv:
            self.results[result["id"]] = result
            self.results_cv.notify_all()

    def take_result(self, cid):
        with self.results_cv:
            self.results_cv.wait_for(lambda: cid in self.results)
            return self.results.pop(cid)

    def answer(self, method, target, host, body):
        """The answer (status, content type, text) to a request for target under /__test/,
        or None for any other target."""
        if not target.startswith(PREFIX):
            return None
        path, _, query = target[len(PREFIX):].partition("?")
        if method == "GET" and path == "agent.js":
            return 200, "application/javascript; charset=utf-8", AGENT_JS
        if method == "GET" and path == "next":
            return 200, "application/json", json.dumps(self.next_command(query.split("load=", 1)[1], host))
        if method == "GET" and path.startswith("wait/"):
            return 200, "application/json", json.dumps(self.take_result(int(path[len("wait/"):])))
        if method == "POST" and path == "cmd":
            return 200, "application/json", json.dumps({"id": self.add(body.decode())})
        if method == "POST" and path == "result":
            self.put_result(json.loads(body))
            return 200, "application/json", "{}"
        return 404, "text/plain", "no such test path"
