#!/usr/bin/env python3
"""Ways for one client to hold the server for everyone, measured on a running server:
unread event streams, slow readers of a long answer, a flood of sign-ins from one address, and a shift
signing in at once. Arguments: base URL, server pid, session token, supplier id, database URL.
Prints one line per figure."""
import socket
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

BASE, PID, TOKEN, SUPPLIER, DB_URL = sys.argv[1:6]
PASSWORD = "bench-owner-pass"
host, port = urllib.parse.urlsplit(BASE).hostname, urllib.parse.urlsplit(BASE).port


def fds():
    import os
    return len(os.listdir(f"/proc/{PID}/fd"))


def clients():
    """The server's open connections with clients (its HTTP port's)."""
    out = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True).stdout
    return len([l for l in out.splitlines() if l.strip()])


def status(key):
    for line in open(f"/proc/{PID}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return -1


def conn(source="127.0.0.1", rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.connect((host, port))
    return s


def request(s, method, path, body=b"", headers=()):
    head = f"{method} {path} HTTP/1.1\r\nHost: bench\r\n"
    for h in headers:
        head += h + "\r\n"
    if body:
        head += f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
    s.sendall(head.encode() + b"\r\n" + body)


def status_of(s, limit=120):
    s.settimeout(limit)
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                return 0
            data += chunk
    except OSError:
        return 0
    return int(data.split(b" ", 2)[1])


def me_latencies(n=20):
    out = []
    for _ in range(n):
        s = conn()
        t = time.monotonic()
        request(s, "GET", "/api/v1/auth/me", headers=[f"Cookie: mrv_session={TOKEN}", "Connection: close"])
        code = status_of(s)
        out.append((time.monotonic() - t) * 1000 if code == 200 else float("inf"))
        s.close()
    out.sort()
    return out[len(out) // 2], out[min(len(out) - 1, int(len(out) * 0.99))]


def psql(sql):
    subprocess.run(["psql", DB_URL, "-qAtc", sql], check=True, stdout=subprocess.DEVNULL)


def streams():
    print(f"unread event streams: before {fds()} descriptors ({clients()} client connections), "
          f"{status('VmRSS') // 1024} MiB")
    held = []
    for _ in range(100):
        s = conn(rcvbuf=4096)
        request(s, "GET", "/api/v1/events", headers=[f"Cookie: mrv_session={TOKEN}"])
        held.append(s)
    time.sleep(1)
    payload = '{"pad": "' + "x" * 20000 + '"}'
    psql("INSERT INTO outbox_events (topic, aggregate_id, payload) "
         f"SELECT 'order.held', i::text, '{payload}'::jsonb FROM generate_series(1, 300) i")
    time.sleep(5)
    print(f"  100 streams held, 300 events of 20 KB written: {fds()} descriptors ({clients()} client "
          f"connections), {status('VmRSS') // 1024} MiB")
    for s in held:
        s.close()
    time.sleep(5)
    print(f"  5 s after every client closed: {fds()} descriptors ({clients()} client connections), "
          f"{status('VmRSS') // 1024} MiB")


def slow_readers():
    path = f"/api/v1/purchases/statement?supplier_id={SUPPLIER}"
    p50, p99 = me_latencies()
    print(f"GET /auth/me with no slow reader: p50 {p50:.1f} ms  p99 {p99:.1f} ms")
    for n in (10, 20, 40, 80):
        held = []
        for i in range(n):
            # A terminal each: one address holds only a share of the long answers.
            s = conn(f"127.0.2.{i + 1}", rcvbuf=4096)
            request(s, "GET", path, headers=[f"Cookie: mrv_session={TOKEN}"])
            held.append(s)
        time.sleep(2)
        p50, p99 = me_latencies()
        for s in held:
            s.close()
        print(f"GET /auth/me while {n} clients hold the supplier statement unread: "
              f"p50 {p50:.1f} ms  p99 {p99:.1f} ms")
        time.sleep(3)
        p50, p99 = me_latencies(5)
        print(f"  3 s after they closed: p50 {p50:.1f} ms")


def login(source, password):
    body = ('{"username":"admin","password":"%s"}' % password).encode()
    try:
        s = conn(source)
        request(s, "POST", "/api/v1/auth/login", body, ["Connection: close"])
        code = status_of(s)
        s.close()
        return code
    except OSError:
        return 0


def flood(connections):
    stop = threading.Event()
    garbage = b'{"username": "' + b"x" * 7000

    def run(i):
        while not stop.is_set():
            try:
                s = conn("127.0.0.2")
                body = garbage if i % 2 else b'{"username":"admin","password":"guess"}'
                request(s, "POST", "/api/v1/auth/login", body, ["Connection: close"])
                status_of(s, 30)
                s.close()
            except OSError:
                pass

    threads = [threading.Thread(target=run, args=(i,)) for i in range(connections)]
    for t in threads:
        t.start()
    time.sleep(2)
    codes = []
    staff = [threading.Thread(target=lambda i=i: codes.append(login(f"127.0.3.{i + 1}", PASSWORD)))
             for i in range(8)]
    for t in staff:
        t.start()
    for t in staff:
        t.join()
    stop.set()
    for t in threads:
        t.join()
    print(f"staff sign-ins during a {connections}-connection flood from another address: "
          f"{codes.count(200)} of 8 answered 200 (others: {sorted(c for c in codes if c != 200)})")


def shift(n):
    # The peak from here on, not the process's whole life.
    with open(f"/proc/{PID}/clear_refs", "w") as f:
        f.write("5")
    before = status("VmHWM")
    results = []

    def one(i):
        t = time.monotonic()
        code = login(f"127.0.{4 + i // 250}.{i % 250 + 1}", PASSWORD)
        results.append((code, time.monotonic() - t))

    threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ok = [d for c, d in results if c == 200]
    print(f"{n} concurrent sign-ins: {len(ok)} answered 200, slowest {max(d for _, d in results):.1f} s, "
          f"peak RSS {max(before, status('VmHWM')) // 1024} MiB")


if __name__ == "__main__":
    streams()
    slow_readers()
    for c in (64, 128):
        flood(c)
        time.sleep(61)  # the flooding address's minute passes
    for n in (32, 64):
        shift(n)
