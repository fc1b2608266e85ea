#!/usr/bin/python3
"""octodns-sync's wall time with the octoDNS provider against the sandbox, beside vexora-cli doing the
same: a zone of 1,000 A records created (sync --doit against vexora-cli apply of the same records
into a zone of its own), then planned again with nothing to do (sync against vexora-cli plan of the
same zone). Rounds interleave the two, each in fresh zones; the medians and their ratios. octoDNS's
own part of the second is measured too: octodns-validate of the same config, which starts octoDNS and
reads the YAML without asking any target."""
import argparse
import os
import statistics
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
parser.add_argument("--third-party", required=True, help="the folder of octodns.tar.gz and fqdn.tar.gz")
parser.add_argument("--records", type=int, default=1000)
parser.add_argument("--rounds", type=int, default=3)
parser.add_argument("--provider", default=os.path.join(here, "..", "integrations", "octodns"),
                    help="the folder of the provider's package")
args = parser.parse_args()

try:
    archives, paths = unpack(args.third_party)
except SystemExit:
    sys.exit(0)  # unpack said why


def values():
    return [(f"h{i:06d}", f"10.{i // 250}.{i % 250}.1") for i in range(args.records)]


with archives, tempfile.TemporaryDirectory() as folder, SandboxProcess(args.sandbox) as sandbox:
    env = dict(sandbox.cli_environment(), PATH=os.path.dirname(os.path.abspath(args.cli)) + os.pathsep +
               os.environ.get("PATH", ""), PYTHONPATH=os.pathsep.join(paths + [os.path.abspath(args.provider)]),
               XDG_DATA_HOME=os.path.join(folder, "data"))

    def seconds(command):
        start = time.perf_counter()
        done = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise SystemExit(f"{command[:4]} failed:\n" + done.stderr[-3000:])
        return elapsed, done.stdout + done.stderr

    def sync(config, *extra):
        return seconds([sys.executable, "-m", "octodns.cmds.sync", "--config-file", config, *extra])

    created, replanned, applied, planned, alone = [], [], [], [], []
    for round in range(args.rounds):
        zone = f"octo-bench-{round}.example."
        os.makedirs(f"{folder}/zones", exist_ok=True)
        with open(f"{folder}/zones/{zone}yaml", "w") as out:
            yaml.safe_dump(dict((host, {"type": "A", "ttl": 600, "value": value}) for host, value in values()), out)
        config = f"{folder}/config-{round}.yaml"
        with open(config, "w") as out:
            yaml.safe_dump({"providers": {"config": {"class": "octodns.provider.yaml.YamlProvider",
                                                     "directory": "zones"},
                                          "vexora": {"class": "octodns_vexora.VexoraProvider"}},
                            "zones": {zone: {"sources": ["config"], "targets": ["vexora"]}}}, out)
        cli_zone = f"cli-bench-{round}.example"
        seconds([args.cli, "add-domain", cli_zone])
        zone_file = f"{folder}/{cli_zone}.zone"
        with open(zone_file, "w") as out:
            out.write(f"$ORIGIN {cli_zone}.\n" + "".join(f"{host} 600 IN A {value}\n" for host, value in values()))

        created.append(sync(config, "--doit")[0])
        applied.append(seconds([args.cli, "apply", cli_zone, zone_file, "--yes"])[0])
        exported = f"{folder}/{zone}zone"
        with open(exported, "w") as out:
            out.write(seconds([args.cli, "export", zone.rstrip(".")])[1])
        for _ in range(3):
            elapsed, plan = sync(config)
            if "No changes were planned" not in plan:
                raise SystemExit("the second sync planned changes:\n" + plan)
            replanned.append(elapsed)
            planned.append(seconds([args.cli, "plan", zone.rstrip("."), exported])[0])
            alone.append(seconds([sys.executable, "-m", "octodns.cmds.validate", "--config-file", config])[0])

for name, times in (("octodns-sync --doit, records created", created), ("vexora-cli apply, same records", applied),
                    ("octodns-sync again, nothing planned", replanned), ("vexora-cli plan, same zone", planned),
                    ("octodns-validate, same config (octoDNS alone)", alone)):
    print(f"{name + ' (' + format(args.records, ',') + ')':48} {statistics.median(times):7.2f} s")
print(f"{'ratio sync --doit / apply':48} {statistics.median(created) / statistics.median(applied):7.2f}"
      "   (goal: at most 1.5)")
print(f"{'ratio sync with nothing to do / plan':48} {statistics.median(replanned) / statistics.median(planned):7.2f}"
      "   (goal: at most 2)")
print(f"{'ratio (that sync - octoDNS alone) / plan':48} "
      f"{(statistics.median(replanned) - statistics.median(alone)) / statistics.median(planned):7.2f}"
      "   (the provider's own part)")
