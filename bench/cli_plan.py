#!/usr/bin/env python3
"""vexora-cli plan of a 10,000-record zone file against that zone, beside vexora-cli records of the
same zone, in one run against the sandbox: the median of several runs each, and their ratio."""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--cli", required=True)
parser.add_argument("--sandbox", required=True)
parser.add_argument("--dev", required=True, help="the dev script, which makes the test CA")
parser.add_argument("--records", type=int, default=10000)
parser.add_argument("--runs", type=int, default=7)
args = parser.parse_args()

with tempfile.TemporaryDirectory() as folder:
    subprocess.run([args.dev, "pki", folder], check=True, stdout=subprocess.DEVNULL)
    sandbox = subprocess.Popen([args.sandbox, "--cert", f"{folder}/server.pem", "--key", f"{folder}/server.key",
                                "--seed-records", str(args.records)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = ""
        while not url:
            line = sandbox.stdout.readline()
            if not line:
                raise SystemExit("the sandbox did not start")
            if line.startswith("listening on "):
                url = line.split()[2]
        env = {"PATH": os.environ.get("PATH", ""), "VEXORA_API_BASE_ADDRESS": url,
               "VEXORA_CA_BUNDLE": f"{folder}/ca.pem", "VEXORA_ACCOUNT": "demo@vexora.example",
               "VEXORA_PASSWORD": "vexora-demo"}
        zone = f"{folder}/large.zone"
        with open(zone, "w") as f:
            subprocess.run([args.cli, "export", "large-zone.example"], env=env, stdout=f, check=True)

        def median_ms(command):
            times = []
            for _ in range(args.runs):
                start = time.perf_counter()
                subprocess.run(command, env=env, stdout=subprocess.DEVNULL, check=True)
                times.append((time.perf_counter() - start) * 1000)
            return statistics.median(times)

        records = median_ms([args.cli, "records", "large-zone.example"])
        plan = median_ms([args.cli, "plan", "large-zone.example", zone])
    finally:
        sandbox.terminate()
        sandbox.wait()

print(f"vexora-cli plan, {args.records} records   {plan:8.1f} ms")
print(f"vexora-cli records (peer)      {records:8.1f} ms")
print(f"ratio plan / records            {plan / records:8.2f}   (goal at most 2)")
