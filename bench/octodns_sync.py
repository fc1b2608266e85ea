#!/usr/bin/python3
"""octodns-sync's wall time with the octoDNS provider against the sandbox: a zone of 1,000 A records
created (--doit), then planned again (nothing to do)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "tests", "octodns"), os.path.join(here, "..", "tests", "support")]
from octodns_archives import unpack  # noqa: E402
from sandbox_process import SandboxProcess  # noqa: E402

import yaml  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--cli", required=True)
parser.add_argument("--sandbox", required=True)
parser.add_argument("--dev", required=True, help="the dev script, which makes the test CA")
parser.add_argument("--third-party", required=True, help="the folder of octodns.tar.gz and fqdn.tar.gz")
parser.add_argument("--records", type=int, default=1000)
args = parser.parse_args()

try:
    archives, paths = unpack(args.third_party)
except SystemExit:
    sys.exit(0)  # unpack said why
with archives, tempfile.TemporaryDirectory() as folder, SandboxProcess(args.sandbox, args.dev) as sandbox:
    zone = "octo-bench.example."
    os.mkdir(f"{folder}/zones")
    records = dict((f"h{i:06d}", {"type": "A", "ttl": 600, "value": f"10.{i // 250}.{i % 250}.1"})
                   for i in range(args.records))
    with open(f"{folder}/zones/{zone}yaml", "w") as out:
        yaml.safe_dump(records, out)
    with open(f"{folder}/config.yaml", "w") as out:
        yaml.safe_dump({"providers": {"config": {"class": "octodns.provider.yaml.YamlProvider", "directory": "zones"},
                                      "vexora": {"class": "octodns_vexora.VexoraProvider"}},
                        "zones": {zone: {"sources": ["config"], "targets": ["vexora"]}}}, out)
    env = dict(sandbox.cli_environment(), PATH=os.path.dirname(os.path.abspath(args.cli)) + os.pathsep +
               os.environ.get("PATH", ""), PYTHONPATH=os.pathsep.join(paths + [os.path.join(here, "..", "integrations",
                                                                                          "octodns")]))

    def sync_seconds(*extra):
        start = time.perf_counter()
        done = subprocess.run([sys.executable, "-m", "octodns.cmds.sync", "--config-file", "config.yaml", *extra],
                              cwd=folder, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(done.stderr[-3000:])
        return time.perf_counter() - start, done.stdout + done.stderr

    created, _ = sync_seconds("--doit")
    planned, plan = sync_seconds()
    if "No changes were planned" not in plan:
        raise SystemExit("the second sync planned changes:\n" + plan)

print(f"octodns-sync --doit, {args.records} records created   {created:7.2f} s")
print(f"octodns-sync again, nothing planned      {planned:7.2f} s")
