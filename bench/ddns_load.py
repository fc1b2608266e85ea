#!/usr/bin/python3
"""vexora-ddns against the sandbox: an update of 1, 10 and 100 records beside vexora-cli apply of the
same change (wall time and the API requests each makes), SOA and AXFR queries per second, and its
memory under a bounded flood of updates with a wrong MAC (which must make no request at all)."""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

import dns.message
import dns.query
import dns.rcode
import dns.tsigkeyring
import dns.update

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from sandbox_process import SandboxProcess  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--ddns", required=True)
parser.add_argument("--cli", required=True)
parser.add_argument("--sandbox", required=True)
parser.add_argument("--seconds", type=float, default=3.0, help="for each queries-per-second figure")
parser.add_argument("--flood", type=int, default=20000, help="bad updates in the flood")
args = parser.parse_args()
args.ddns, args.cli, args.sandbox = map(os.path.abspath, (args.ddns, args.cli, args.sandbox))

SECRET = "YmVuY2htYXJrLXNlY3JldC1mb3ItdmV4b3JhLWRkbnM="
ZONE = "vexora-demo.com"
KEYRING = dns.tsigkeyring.from_text({"bench.key.": ("hmac-sha256", SECRET)})
WRONG = dns.tsigkeyring.from_text({"bench.key.": ("hmac-sha256", "d3Jvbmctc2VjcmV0LWZvci10aGUtZmxvb2Q=")})


def first_line(stream, pattern):
    while True:
        line = stream.readline()
        if not line:
            raise SystemExit(f"no line matching {pattern}")
        found = re.search(pattern, line)
        if found:
            return found.group(1)


def requests_in(log_path):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return sum(1 for line in log if " POST /" in line)


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


with tempfile.TemporaryDirectory() as folder, SandboxProcess(args.sandbox) as sandbox:
    sandbox_log = sandbox.log_file
    ddns = None
    try:
        env = dict(sandbox.cli_environment(), PATH=os.environ.get("PATH", ""), XDG_CONFIG_HOME=f"{folder}/config",
                   XDG_DATA_HOME=f"{folder}/data", HOME=folder)
        os.makedirs(f"{folder}/config/vexora")
        keys = f"{folder}/config/vexora/ddns-keys"
        with open(keys, "w") as f:
            f.write(f"bench.key hmac-sha256 {SECRET} zone=* transfer\n")
        os.chmod(keys, 0o600)
        ddns = subprocess.Popen([args.ddns, "--listen", "127.0.0.1:0"], env=env, stderr=subprocess.PIPE, text=True)
        port = int(first_line(ddns.stderr, r"^listening on 127\.0\.0\.1:(\d+)"))
        # The log is read no further: a thread of the kernel's pipe keeps it from blocking the server.
        drain = subprocess.Popen(["cat"], stdin=ddns.stderr, stdout=subprocess.DEVNULL)

        print(f"{'an update of N records':40} {'ms':>9} {'requests':>9}")
        for count in (1, 10, 100):
            update = dns.update.UpdateMessage(ZONE, keyring=KEYRING, keyname="bench.key.", keyalgorithm="hmac-sha256")
            for i in range(count):
                update.add(f"ddns-{count}-{i}", 600, "A", f"192.0.2.{i % 250 + 1}")
            before = requests_in(sandbox_log)
            start = time.perf_counter()
            answer = dns.query.tcp(update, "127.0.0.1", port=port, timeout=600)
            ddns_ms = (time.perf_counter() - start) * 1000
            if answer.rcode() != dns.rcode.NOERROR:
                raise SystemExit(f"the update of {count} was answered {dns.rcode.to_text(answer.rcode())}")
            ddns_requests = requests_in(sandbox_log) - before

            zone_file = f"{folder}/apply-{count}.zone"
            with open(zone_file, "w") as f:
                subprocess.run([args.cli, "export", ZONE], env=env, stdout=f, check=True)
                for i in range(count):
                    f.write(f"cli-{count}-{i} 600 IN A 192.0.2.{i % 250 + 1}\n")
            before = requests_in(sandbox_log)
            start = time.perf_counter()
            subprocess.run([args.cli, "apply", "--yes", ZONE, zone_file], env=env, cwd=folder, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cli_ms = (time.perf_counter() - start) * 1000
            cli_requests = requests_in(sandbox_log) - before
            print(f"  {'vexora-ddns, ' + str(count):38} {ddns_ms:9.1f} {ddns_requests:9d}")
            print(f"  {'vexora-cli apply, ' + str(count):38} {cli_ms:9.1f} {cli_requests:9d}")
            print(f"  {'ratio ddns / apply':38} {ddns_ms / cli_ms:9.2f} {ddns_requests / cli_requests:9.2f}")

        soa = dns.message.make_query(ZONE, "SOA").to_wire()
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.settimeout(5)
        udp.sendto(soa, ("127.0.0.1", port))
        udp.recv(65535)
        answered, end = 0, time.perf_counter() + args.seconds
        while time.perf_counter() < end:
            udp.sendto(soa, ("127.0.0.1", port))
            udp.recv(65535)
            answered += 1
        print(f"{'SOA queries over UDP, one at a time':40} {answered / args.seconds:9.0f} /s")
        transfers, end = 0, time.perf_counter() + args.seconds
        while time.perf_counter() < end:
            query = dns.message.make_query(ZONE, "AXFR")
            query.use_tsig(KEYRING, keyname="bench.key.")
            dns.query.tcp(query, "127.0.0.1", port=port, timeout=10)
            transfers += 1
        print(f"{'signed AXFR of ' + ZONE + ', one at a time':40} {transfers / args.seconds:9.0f} /s")

        before_requests = requests_in(sandbox_log)
        rss_before = memory_kib(ddns.pid, "VmRSS")
        bad = dns.update.UpdateMessage(ZONE, keyring=WRONG, keyname="bench.key.", keyalgorithm="hmac-sha256")
        bad.add("flood", 600, "A", "192.0.2.1")
        wire = bad.to_wire()
        start = time.perf_counter()
        for _ in range(args.flood):
            udp.sendto(wire, ("127.0.0.1", port))
            udp.recv(65535)
        flood_s = time.perf_counter() - start
        print(f"{'flood of ' + format(args.flood, ',') + ' updates with a wrong MAC':40} "
              f"{args.flood / flood_s:9.0f} /s answered")
        print(f"  memory before, after, peak (MiB): {rss_before / 1024:.1f}, "
              f"{memory_kib(ddns.pid, 'VmRSS') / 1024:.1f}, {memory_kib(ddns.pid, 'VmHWM') / 1024:.1f}; "
              f"requests to the service during it: {requests_in(sandbox_log) - before_requests}")
    finally:
        if ddns:
            ddns.terminate()
            ddns.wait()
