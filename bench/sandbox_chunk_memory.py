#!/usr/bin/env python3
"""The sandbox's resident memory while 8 connections send chunks with 4000-byte extensions for the
5 s a body may take (each connection opened again when the sandbox closes it), and after them."""
import argparse
import os
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from sandbox_process import SandboxProcess  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--sandbox", required=True)
parser.add_argument("--connections", type=int, default=8)
parser.add_argument("--seconds", type=float, default=5)
args = parser.parse_args()


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def flood(port, context, until, sent):
    head = b"POST /Domain.List HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
    chunk = b"1;ext=" + b"e" * 4000 + b"\r\na\r\n"
    while time.monotonic() < until:
        try:
            with socket.create_connection(("127.0.0.1", port)) as raw:
                with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                    tls.sendall(head)
                    while time.monotonic() < until:
                        tls.sendall(chunk * 16)
                        sent[0] += len(chunk) * 16
        except (OSError, ssl.SSLError):
            continue  # refused and closed: come again


with SandboxProcess(args.sandbox) as sandbox:
    port = int(sandbox.address.rstrip("/").rsplit(":", 1)[1])
    context = ssl.create_default_context(cafile=sandbox.cli_environment()["VEXORA_CA_BUNDLE"])
    time.sleep(0.5)
    start = rss_mib(sandbox.pid)
    until = time.monotonic() + args.seconds
    sent = [0]
    threads = [threading.Thread(target=flood, args=(port, context, until, sent)) for _ in range(args.connections)]
    for thread in threads:
        thread.start()
    peak = start
    while any(thread.is_alive() for thread in threads):
        peak = max(peak, rss_mib(sandbox.pid))
        time.sleep(0.05)
    time.sleep(1)
    after = rss_mib(sandbox.pid)

print(f"sandbox RSS at start                 {start:8.1f} MiB")
print(f"peak while {args.connections} connections flood {args.seconds:g} s  {peak:8.1f} MiB"
      f"   ({sent[0] / 2**20:.0f} MiB sent)")
print(f"1 s after                            {after:8.1f} MiB")
print(f"peak above start                     {peak - start:8.1f} MiB   (goal under 32)")
