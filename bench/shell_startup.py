#!/usr/bin/python3
# Desktop shell start-up under Xvfb: from starting vantri-shell (beside a copy of the
# server, fresh data folder each round) to the server's first log line (its start), the
# page's first GET /api/me and the signed-in page (the first GET /api/me answered 200) in
# the server's log. Baseline in the same run: the server started alone, to its access
# link on standard output. Also timed: a second start until it exits, and kill -9 of the shell
# until the server is gone. Medians of the rounds.
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/shell_startup.py [rounds]
#
# Uses build/bench/bin (Release), else build/test/bin.
import datetime
import os
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
for tree in ("build/bench/bin", "build/test/bin"):
    if os.path.exists(os.path.join(ROOT, tree, "vantri-shell")):
        os.environ.setdefault("VANTRI_SHELL_BIN", os.path.join(ROOT, tree, "vantri-shell"))
        os.environ.setdefault("VANTRI_SERVER_BIN", os.path.join(ROOT, tree, "vantri-server"))
        break
sys.path.insert(0, os.path.join(ROOT, "tests", "shell"))
from shell_harness import ShellRun, alive, wait_for  # noqa: E402

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10


def first_line_seconds(run, started, text):
    """Seconds from started to the first line of the server's log holding text."""
    line = wait_for(text, lambda: next((l for l in run.app_log().splitlines() if text in l), None))
    stamp = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")
    return (stamp - started).total_seconds()


def server_alone_seconds():
    run = ShellRun(server="real")
    try:
        start = time.monotonic()
        proc = subprocess.Popen([os.path.join(run.app, "vantri-server")], env=run.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        for line in proc.stdout:
            if b"/#t=" in line:
                break
        elapsed = time.monotonic() - start
        proc.send_signal(signal.SIGTERM)
        proc.wait()
        return elapsed
    finally:
        run.close()


def shell_round():
    run = ShellRun(server="real")
    try:
        started = datetime.datetime.now()
        run.start()
        signed_in = first_line_seconds(run, started, " GET /api/me 200 ")
        to_me = first_line_seconds(run, started, " GET /api/me ")
        server_start = first_line_seconds(run, started, "[INFO]")
        server = int(wait_for("the server", run.server_pids)[0])
        start = time.monotonic()
        subprocess.run([os.path.join(run.app, "vantri-shell")], env=run.env, capture_output=True, check=True)
        second = time.monotonic() - start
        start = time.monotonic()
        run.proc.send_signal(signal.SIGKILL)
        run.proc.wait()
        while alive(server):
            time.sleep(0.001)
        killed = time.monotonic() - start
        return to_me, second, killed, server_start, signed_in
    finally:
        run.close()


baseline = statistics.median(server_alone_seconds() for _ in range(rounds))
results = [shell_round() for _ in range(rounds)]
to_me = statistics.median(r[0] for r in results)
second = statistics.median(r[1] for r in results)
killed = statistics.median(r[2] for r in results)
server_start = statistics.median(r[3] for r in results)
signed_in = statistics.median(r[4] for r in results)
print(f"rounds: {rounds}")
print(f"server alone, start to access link:   {baseline * 1000:8.1f} ms")
print(f"shell, start to the server's first log line: {server_start * 1000:8.1f} ms")
print(f"shell, start to the page's /api/me:    {to_me * 1000:8.1f} ms  ({to_me / baseline:.1f} x the server alone)")
print(f"shell, start to the signed-in page:    {signed_in * 1000:8.1f} ms  ({signed_in / baseline:.1f} x the server alone)")
print(f"second start, until it exits:          {second * 1000:8.1f} ms")
print(f"kill -9 of the shell, until server end: {killed * 1000:8.1f} ms")
