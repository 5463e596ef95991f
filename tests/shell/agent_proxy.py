#!/usr/bin/python3
# Stands in for vantri-server beside a copy of vantri-shell when a test drives the real
# client page. It runs the real server (vantri-server.real beside it) with the same
# arguments and environment and puts a proxy on another loopback port in front of it:
# the announced links name the proxy's port, so the shell shows the client through the
# proxy, and the page's origin is the proxy's. The proxy passes requests and answers on
# as they are, with two exceptions: the Host header names the server's own port (the
# server refuses any other), and the client's HTML page gets the page agent's script
# (stand_in.py), whose requests under /__test/ the proxy answers itself.
#
# The proxy's port follows the server's: it listens once the server has announced its own
# port, on the port it took the last time the server announced that one (remembered in
# VANTRI_FAKE_DIR) when it is free, so the page's origin stays the same across a restart
# exactly when the server's port does.
#
# It ends like the server: it passes the stop signals on, ends with the server's code
# or signal, and the server dies with it (as the shell arranges for its own server).
import ctypes
import http
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading

from stand_in import PREFIX, STATE_DIR, PageAgent, note_end, write_state

AGENT_TAG = b'<script src="/__test/agent.js"></script>'
PR_SET_PDEATHSIG = 1
LIMIT = 30.0  # for the last output after the server ended

upstream_port = [None]
upstream_known = threading.Event()
agent = PageAgent()


# ---- HTTP/1.1 messages, read from a buffered socket file and written as they came ----

def read_head(reader):
    """The request or status line and the header lines, each with its line end, up to and
    including the empty line; None when the peer closed before a message began."""
    lines = []
    while True:
        line = reader.readline(65536)
        if not line:
            if lines:
                raise ConnectionError("message head cut short")
            return None
        lines.append(line)
        if line in (b"\r\n", b"\n"):
            return lines


def header(lines, name):
    for line in lines[1:]:
        key, sep, value = line.partition(b":")
        if sep and key.strip().lower() == name:
            return value.strip()
    return None


def without(lines, name):
    return [line for line in lines if line.partition(b":")[0].strip().lower() != name]


def relay_body(reader, out, lines, to_close=False):
    """Passes on the body that the head announces: a length, chunks, or else, when
    to_close, everything until the peer closes."""
    if b"chunked" in (header(lines, b"transfer-encoding") or b"").lower():
        while True:
            size_line = reader.readline(65536)
            out.sendall(size_line)
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while True:
                    trailer = reader.readline(65536)
                    out.sendall(trailer)
                    if trailer in (b"\r\n", b"\n", b""):
                        return
            relay_exactly(reader, out, size + 2)
        return
    length = header(lines, b"content-length")
    if length is not None:
        relay_exactly(reader, out, int(length))
        return
    while to_close:
        data = reader.read1(65536)
        if not data:
            return
        out.sendall(data)


def relay_exactly(reader, out, count):
    while count > 0:
        data = reader.read1(min(count, 65536))
        if not data:
            raise ConnectionError("body cut short")
        out.sendall(data)
        count -= len(data)


def read_exactly(reader, count):
    data = reader.read(count)
    if len(data) != count:
        raise ConnectionError("body cut short")
    return data


def keeps_alive(lines):
    connection = (header(lines, b"connection") or b"").lower()
    if lines[0].startswith(b"HTTP/1.0"):
        return connection == b"keep-alive"
    return connection != b"close"


# ---- the proxy ----

def answer_agent(client, lines, reader):
    method, target = lines[0].decode("latin-1").split(" ")[:2]
    body = read_exactly(reader, int(header(lines, b"content-length") or b"0"))
    host = (header(lines, b"host") or b"").decode("latin-1")
    status, content_type, text = agent.answer(method, target, host, body)
    data = text.encode()
    head = (f"HTTP/1.1 {status} {http.HTTPStatus(status).phrase}\r\nContent-Type: {content_type}\r\n"
            f"Content-Length: {len(data)}\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n")
    client.sendall(head.encode() + data)


def with_agent(head, body):
    """The client's page with the agent's script at the end of its head."""
    at = body.find(b"</head>")
    if at < 0:
        raise ValueError("the client's page has no </head>")
    body = body[:at] + AGENT_TAG + body[at:]
    head = without(head, b"content-length")
    head.insert(-1, b"Content-Length: %d\r\n" % len(body))
    return head, body


def is_page(request, answer):
    content_type = (header(answer, b"content-type") or b"").lower()
    return (request[0].startswith(b"GET ") and answer[0].split(b" ")[1:2] == [b"200"]
            and content_type.startswith(b"text/html") and header(answer, b"content-length") is not None)


def forward(client, reader, upstream, upstream_reader, request):
    """Passes one request to the server and its answer back; whether both connections may
    carry another."""
    method = request[0].split(b" ")[0]
    sent = [request[0]] + without(request[1:], b"host")
    sent.insert(1, b"Host: 127.0.0.1:%d\r\n" % upstream_port[0])
    if b"text/html" in (header(request, b"accept") or b""):
        # A navigation: the page comes unencoded, so the agent's script can go into it.
        sent = without(sent, b"accept-encoding")
    upstream.sendall(b"".join(sent))
    relay_body(reader, upstream, request)
    while True:
        answer = read_head(upstream_reader)
        if answer is None:
            raise ConnectionError("the server closed without an answer")
        status = int(answer[0].split(b" ")[1])
        if status >= 200:
            break
        client.sendall(b"".join(answer))  # an interim answer; the final one follows
    page = is_page(request, answer)
    if page and header(answer, b"content-encoding") is None:
        body = read_exactly(upstream_reader, int(header(answer, b"content-length")))
        answer, body = with_agent(answer, body)
        client.sendall(b"".join(answer) + body)
    else:
        if page:
            note_end("proxy: an encoded HTML page passed without the agent")
        client.sendall(b"".join(answer))
        if method != b"HEAD" and status not in (204, 304):
            relay_body(upstream_reader, client, answer, to_close=True)
    return keeps_alive(request) and keeps_alive(answer)


def serve_connection(client):
    upstream = None
    try:
        reader = client.makefile("rb")
        upstream_known.wait()
        while True:
            request = read_head(reader)
            if request is None:
                return
            target = request[0].split(b" ")[1].decode("latin-1")
            if target.startswith(PREFIX):
                answer_agent(client, request, reader)
                return
            if upstream is None:
                upstream = socket.create_connection(("127.0.0.1", upstream_port[0]))
                upstream_reader = upstream.makefile("rb")
            if not forward(client, reader, upstream, upstream_reader, request):
                return
    except (OSError, ValueError) as e:
        note_end(f"proxy: {type(e).__name__}: {e}")
    finally:
        client.close()
        if upstream is not None:
            upstream.close()


def accept_loop(listener):
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve_connection, args=(client,), daemon=True).start()


# ---- the server's output: passed on, with the server's port turned into the proxy's ----

def listen_beside(upstream):
    """The proxy's listener: on the port it had for this server port before, when free."""
    ports_file = os.path.join(STATE_DIR, "proxy-ports.json")
    try:
        with open(ports_file) as f:
            ports = json.load(f)
    except (OSError, ValueError):
        ports = {}
    listener = None
    if str(upstream) in ports:
        try:
            listener = socket.create_server(("127.0.0.1", ports[str(upstream)]))
        except OSError:
            pass
    if listener is None:
        listener = socket.create_server(("127.0.0.1", 0))
    ports[str(upstream)] = listener.getsockname()[1]
    with open(ports_file, "w") as f:
        json.dump(ports, f)
    write_state("port", str(listener.getsockname()[1]))
    threading.Thread(target=accept_loop, args=(listener,), daemon=True).start()
    return listener.getsockname()[1]


def pass_output(source):
    pending = b""
    proxy_port = None
    while True:
        data = os.read(source, 65536)
        pending += data
        lines_end = len(pending) if not data else pending.rfind(b"\n") + 1
        out, pending = pending[:lines_end], pending[lines_end:]
        if upstream_port[0] is None:
            found = re.search(rb"http://127\.0\.0\.1:(\d+)", out)
            if found:
                upstream_port[0] = int(found.group(1))
                proxy_port = listen_beside(upstream_port[0])
                upstream_known.set()
        if upstream_port[0] is not None:
            out = out.replace(b"127.0.0.1:%d" % upstream_port[0], b"127.0.0.1:%d" % proxy_port)
        while out:
            out = out[os.write(1, out):]
        if not data:
            return


def main():
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    write_state("server.pid", str(os.getpid()))

    parent = os.getpid()
    libc = ctypes.CDLL(None, use_errno=True)

    def die_with_the_wrapper():
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != parent:
            os._exit(127)

    # Started before any thread of this process runs, so the fork copies no held lock.
    server = subprocess.Popen([sys.argv[0], *sys.argv[1:]], executable=os.path.join(here, "vantri-server.real"),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=die_with_the_wrapper)
    write_state("child.pid", str(server.pid))

    def on_signal(signo, _frame):
        note_end("signal " + signal.Signals(signo).name)
        if server.poll() is None:
            server.send_signal(signo)

    for signo in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signo, on_signal)

    output = threading.Thread(target=pass_output, args=(server.stdout.fileno(),))
    output.start()
    code = server.wait()
    output.join(LIMIT)
    note_end(f"server ended with {code}")
    if code < 0:
        signal.signal(-code, signal.SIG_DFL)
        os.kill(os.getpid(), -code)
    sys.exit(code)


main()
