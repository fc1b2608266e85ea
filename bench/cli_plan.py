#!/usr/bin/env python3
"""vexora-cli plan of a zone file against that zone (its own export: nothing to change), beside
vexora-cli records of the same zone, against the sandbox, for each size asked: the median wall time
and the largest peak memory of several runs each, and their ratios."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from sandbox_process import SandboxProcess  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--cli", required=True)
parser.add_argument("--sandbox", required=True)
parser.add_argument("--records", type=int, nargs="+", default=[10000, 100000, 200000])
parser.add_argument("--runs", type=int, default=3)
args = parser.parse_args()


def measured(command, env):
    """Wall time in ms and peak resident memory in MiB of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{command} failed")
    return elapsed, usage.ru_maxrss / 1024


def run_size(records, folder):
    extra = ["--seed-records", str(records), "--max-records", str(max(records + 2, 200000))]
    with SandboxProcess(args.sandbox, extra) as sandbox:
        env = dict(sandbox.cli_environment(), PATH=os.environ.get("PATH", ""))
        zone = os.path.join(folder, f"large-{records}.zone")
        with open(zone, "w") as f:
            subprocess.run([args.cli, "export", "large-zone.example"], env=env, stdout=f, check=True)
        results = {}
        for name, command in (("records", [args.cli, "records", "large-zone.example"]),
                              ("plan", [args.cli, "plan", "large-zone.example", zone])):
            runs = [measured(command, env) for _ in range(args.runs)]
            results[name] = (statistics.median(r[0] for r in runs), max(r[1] for r in runs))
        return results


with tempfile.TemporaryDirectory() as folder:
    print(f"{'vexora-cli plan against records':34} {'ms':>9} {'MiB':>8}   (goal: ratios at most 2)")
    for size in args.records:
        r = run_size(size, folder)
        for name in ("plan", "records"):
            print(f"  {name + ', ' + format(size, ',') + ' records':32} {r[name][0]:9.1f} {r[name][1]:8.1f}")
        print(f"  {'ratio plan / records':32} {r['plan'][0] / r['records'][0]:9.2f} "
              f"{r['plan'][1] / r['records'][1]:8.2f}")
