#!/usr/bin/env python3
"""A zone taken apart and put back: vexora-cli export of the sandbox's seeded zone, every record but
the NS records of @ removed in one remove-record, then apply of the export, which creates them all
again; the wall time of each step and whether the zone came back whole. The test suite does the same
on a small zone; the large one is measured here."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from sandbox_process import SandboxProcess  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--cli", required=True)
parser.add_argument("--sandbox", required=True)
parser.add_argument("--records", type=int, default=10000)
args = parser.parse_args()
zone_name = "large-zone.example"


def timed(command, env, **kwargs):
    start = time.perf_counter()
    done = subprocess.run(command, env=env, check=True, capture_output=True, text=True, **kwargs)
    return done.stdout, time.perf_counter() - start


extra = ["--seed-records", str(args.records), "--max-records", str(args.records + 2)]
with tempfile.TemporaryDirectory() as folder, SandboxProcess(args.sandbox, extra) as sandbox:
    env = dict(sandbox.cli_environment(), PATH=os.environ.get("PATH", ""), XDG_DATA_HOME=folder,
               XDG_CONFIG_HOME=folder)
    listed, _ = timed([args.cli, "records", zone_name], env)
    zone, exported = timed([args.cli, "export", zone_name], env)
    with open(f"{folder}/zone.zone", "w") as f:
        f.write(zone)
    ids = [line.split("\t")[0] for line in listed.splitlines() if "\t@\tns" not in line]
    _, removed = timed([args.cli, "remove-record", zone_name, *ids], env)
    _, applied = timed([args.cli, "apply", zone_name, f"{folder}/zone.zone", "--yes"], env, cwd=folder)
    again, _ = timed([args.cli, "records", zone_name], env)
    whole = len(again.splitlines()) == len(listed.splitlines())

print(f"zone taken apart and put back, {args.records + 2:,} records (s):")
print(f"  export {exported:8.2f}   remove-record of {len(ids):,} {removed:8.2f}   apply {applied:8.2f}   "
      f"{'whole again' if whole else 'NOT WHOLE AGAIN'}")
