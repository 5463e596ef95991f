# What every shell test waits and reads with: a condition polled until it holds or a
# generous limit passes (never a fixed sleep), and a file's bytes or None.
import time

LIMIT = 60.0


def wait_for(what, condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None
