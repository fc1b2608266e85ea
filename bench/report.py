#!/usr/bin/env python3
"""Reads the benchmark results of ./dev bench, measures the start-up of the client against its
peers (offscreen, and on an X server with a window manager), and prints the table of figures,
ratios and goals."""
import argparse
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import time


# The counters a benchmark reports beside its time (e.g. the slowest keystroke), by name.
counters = {}
STANDARD_KEYS = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
                 "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
                 "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label"}


def load_benchmarks(path):
    """Milliseconds per benchmark: the median of the repetitions when there were several."""
    with open(path) as f:
        data = json.load(f)
    runs, medians = {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        name = b.get("run_name", b["name"])
        # Manual-time runs carry the suffix in their name; the table knows them without it.
        name = name.replace("/manual_time", "")
        extra = {k: v for k, v in b.items() if k not in STANDARD_KEYS and isinstance(v, (int, float))}
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b["real_time"] * scale
                counters.setdefault(name, {}).update(extra)
        else:
            runs.setdefault(name, []).append(b["real_time"] * scale)
            for k, v in extra.items():
                counters.setdefault(name, {}).setdefault(k, []).append(v)
    for values in counters.values():
        for k, v in values.items():
            if isinstance(v, list):
                values[k] = statistics.median(v)
    times = {name: statistics.median(values) for name, values in runs.items()}
    times.update(medians)
    return times


def start_once(program, env):
    """Milliseconds from spawn to the window shown, the CPU milliseconds spent until then (the
    program prints both) and the peak resident set in MiB."""
    start = time.monotonic()
    child = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0 or not out.startswith("shown "):
        raise SystemExit(f"{program} did not start: status {status}, output {out!r}")
    shown, cpu = (float(v) for v in out.split()[1:3])
    return (shown - start) * 1000.0, cpu * 1000.0, usage.ru_maxrss / 1024.0


def start_ups(programs, runs, env):
    """Median start time, CPU time and peak memory of each program. The programs take turns, so
    that a change in the machine's load falls on all of them alike."""
    samples = {program: [] for program in programs}
    for _ in range(runs):
        for program in programs:
            samples[program].append(start_once(program, env))
    return {program: tuple(statistics.median(v) for v in zip(*values)) for program, values in samples.items()}


@contextlib.contextmanager
def x_display():
    """A display of its own as a desktop has one: an X server (Xvfb) with a window manager
    (openbox), which the client's start meets and the offscreen platform skips. None when a
    program is missing or the server does not start."""
    if not all(shutil.which(program) for program in ("Xvfb", "openbox", "xprop")):
        yield None
        return
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    manager = None
    try:
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            yield None
            return
        display = ":" + number
        env = dict(os.environ, DISPLAY=display)
        manager = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The manager has taken the screen once the root window names its check window.
        for _ in range(100):
            check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
            if "window id" in check.stdout:
                break
            time.sleep(0.05)
        yield display
    finally:
        for process in (manager, server):
            if process:
                process.terminate()
                process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True)
    parser.add_argument("--client")
    parser.add_argument("--peer")
    parser.add_argument("--label-peer")
    parser.add_argument("--memory")
    parser.add_argument("--runs", type=int, default=31)
    args = parser.parse_args()

    t = load_benchmarks(os.path.join(args.results, "core.json"))
    ui_path = os.path.join(args.results, "ui.json")
    if os.path.exists(ui_path):
        t.update(load_benchmarks(ui_path))
    with open(os.path.join(args.results, "python.json")) as f:
        python = {int(os.path.basename(k)[len("records_"):-len(".xml")]): v["ms"] for k, v in json.load(f).items()}

    rows = []  # measure, figure, ratio text, goal text, met

    def add(measure, figure, ratio=None, goal="", met=None):
        rows.append((measure, figure, "" if ratio is None else f"{ratio:.2f}x" if ratio < 10 else f"{ratio:.1f}x", goal,
                     "" if met is None else ("yes" if met else "NO")))

    def ms(value):
        return f"{value:.3f} ms" if value < 10 else f"{value:.1f} ms"

    for n in (1000, 10000, 100000):
        ours = t.get(f"BM_RecordParseRows/{n}")
        if ours is None:
            continue
        add(f"list_records {n}: parse + row table (reply text, no network)", ms(ours))
        if n in python:
            r = python[n] / ours
            add(f"  Python re.finditer + rows (best of runs) / ours", ms(python[n]), r, ">= 5x", r >= 5)
        if f"BM_StdRegexRows/{n}" in t:
            r = t[f"BM_StdRegexRows/{n}"] / ours
            add(f"  std::regex ECMAScript icase + rows / ours", ms(t[f"BM_StdRegexRows/{n}"]), r, ">= 20x", r >= 20)
        if f"BM_MemmemFloor/{n}" in t:
            r = ours / t[f"BM_MemmemFloor/{n}"]
            add(f"  ours / memmem floor (count \"<id>\")", ms(t[f"BM_MemmemFloor/{n}"]), r, "<= 8x", r <= 8)
        if f"BM_RecordListHttps/{n}" in t:
            add(f"  whole list_records over HTTPS on 127.0.0.1", ms(t[f"BM_RecordListHttps/{n}"]))
    big, small = t.get("BM_RecordListHttps/100000"), t.get("BM_RecordListHttps/10000")
    if big and small:
        r = big / small
        add("  whole list_records over HTTPS, 100,000 / 10,000", "", r, "<= 11x", r <= 11)
        if "BM_RecordParseRows/100000" in t and "BM_RecordParseRows/10000" in t:
            add("  reference: parse + row table alone, 100,000 / 10,000", "",
                t["BM_RecordParseRows/100000"] / t["BM_RecordParseRows/10000"])
    for n in (1000, 10000):
        if f"BM_DomainScanRows/{n}" in t:
            add(f"list_domains {n}: scan + row table (reply text)", ms(t[f"BM_DomainScanRows/{n}"]))
        if f"BM_DomainListHttps/{n}" in t:
            add(f"  whole list_domains over HTTPS on 127.0.0.1", ms(t[f"BM_DomainListHttps/{n}"]))

    for n in (1000, 10000, 100000):
        if f"BM_TreeRecordFill/{n}" in t:
            add(f"record fill into DomainWindow's QTreeWidget {n} (parse incl.)", ms(t[f"BM_TreeRecordFill/{n}"]),
                None, "< 1000 ms" if n == 100000 else "", t[f"BM_TreeRecordFill/{n}"] < 1000 if n == 100000 else None)
    if "BM_TreeRecordFill/100000" in t and "BM_TreeRecordFill/10000" in t:
        r = t["BM_TreeRecordFill/100000"] / t["BM_TreeRecordFill/10000"]
        add("  tree fill 100,000 / 10,000", "", r, "<= 12x", r <= 12)
    for n in (1000, 10000):
        if f"BM_TreeDomainFill/{n}" in t:
            add(f"domain fill into MainWindow's QTreeWidget {n}", ms(t[f"BM_TreeDomainFill/{n}"]))

    for n in (100000, 200000):
        ours, proxy = t.get(f"BM_FindKeystroke/{n}"), t.get(f"BM_ProxyFilterKeystroke/{n}")
        if ours and proxy:
            add(f"find bar keystroke, {n:,} records, typing and erasing \"host77\" (mean)", ms(ours))
            add("  QSortFilterProxyModel over QStandardItemModel (mean) / ours", ms(proxy), proxy / ours, ">= 4x",
                proxy / ours >= 4)
            ours_max = counters.get(f"BM_FindKeystroke/{n}", {}).get("max_ms")
            proxy_max = counters.get(f"BM_ProxyFilterKeystroke/{n}", {}).get("max_ms")
            if ours_max and proxy_max:
                add("  slowest keystroke, ours / the standard filter's slowest",
                    f"{ours_max:.1f} / {proxy_max:.1f} ms", ours_max / proxy_max, "<= 1x", ours_max <= proxy_max)
        ours, bare = t.get(f"BM_HeaderSort/{n}"), t.get(f"BM_BareSortItems/{n}")
        if ours and bare:
            add(f"header click sort, {n:,} records, host name column", ms(ours))
            add("  ours / bare QTreeWidget::sortItems", ms(bare), ours / bare, "<= 0.5x", ours / bare <= 0.5)
        opened, curl, fill = t.get(f"BM_OpenDomainWindow/{n}"), t.get(f"BM_CurlFetchRecords/{n}"), \
            t.get(f"BM_BareTreeFill/{n}")
        if opened and curl and fill:
            add(f"opening a domain of {n:,} records until painted (HTTPS, parse, fill)", ms(opened))
            add("  / (curl fetching the list + bare QTreeWidget fill)", f"{curl:.1f} + {fill:.1f} ms",
                opened / (curl + fill), "<= 1.3x", opened / (curl + fill) <= 1.3)
    worker, gui = t.get("BM_RecordRefetch/worker:1/records:100000"), t.get("BM_RecordRefetch/worker:0/records:100000")
    if worker and gui:
        add("DomainWindow refetch of 100,000 records, exchange on the worker thread", ms(worker))
        add("  / the same operation filling the tree on the GUI thread", ms(gui), worker / gui, "<= 1.2x",
            worker / gui <= 1.2)
    gap = counters.get("BM_GuiGapDuringStalledExchange/iterations:3", {}).get("longest_gap_ms")
    if gap is not None:
        add("longest GUI-thread pause during a 1 s stalled exchange (5 ms timer)", f"{gap:.0f} ms", None, "< 100 ms",
            gap < 100)
    # ui_bench's BM_ActionGap, by its action number.
    actions = ["F5 with every row selected", "Ctrl+C of every row", "Delete with every row selected, to the question",
               "Ctrl+F, readying the find index", "opening the domain",
               "find bar keystrokes typing and erasing \"host77\"", "Ctrl+A"]
    for number, action in enumerate(actions):
        c = counters.get(f"BM_ActionGap/action:{number}/iterations:3", {})
        if "longest_gap_ms" in c:
            add(f"longest GUI-thread pause at 200,000 records: {action} (median / slowest of 3)",
                f"{c['median_gap_ms']:.0f} / {c['longest_gap_ms']:.0f} ms", None, "< 100 ms", c["longest_gap_ms"] < 100)
    if args.memory:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        out = subprocess.run([args.memory], capture_output=True, env=env, check=True, text=True).stdout
        m = json.loads(out)
        add("resident memory, MainWindow before DomainWindow of 100,000 opens", f"{m['before_mib']:.1f} MiB")
        add("  while it shows its rows", f"{m['open_mib']:.1f} MiB")
        r = m["after_mib"] / m["before_mib"]
        add("  after it closed / before it opened", f"{m['after_mib']:.1f} MiB", r, "<= 1.2x", r <= 1.2)

    shared, fresh, floor = t.get("BM_CallApi100/1"), t.get("BM_CallApi100/0"), t.get("BM_ReusedHandle100")
    if shared:
        add("call_api, 100 exchanges, shared connections: per exchange", ms(shared / 100))
        if fresh:
            r = fresh / shared
            add("  fresh handles, no sharing / shared", ms(fresh / 100), r, ">= 8x", r >= 8)
        if floor:
            r = shared / floor
            add("  shared / one reused easy handle (floor)", ms(floor / 100), r, "<= 1.5x", r <= 1.5)
    cli, curl = t.get("BM_CliDomainsStart/iterations:30"), t.get("BM_CurlDomainsStart/iterations:30")
    if cli and curl:
        add("vexora-cli domains, spawn to exit (HTTPS, extra CA)", ms(cli))
        add("  / curl making the same POST, trusting the test CA", ms(curl), cli / curl, "<= 1.5x", cli / curl <= 1.5)
    if "BM_NoReplyRefused" in t:
        v = t["BM_NoReplyRefused"]
        add("exchange with no reply (refused), default poll limit", ms(v), None, "< 1000 ms", v < 1000)

    if args.client and args.peer:
        programs = [p for p in (args.client, args.peer, args.label_peer) if p]
        with x_display() as display:
            platforms = [("offscreen", dict(os.environ, QT_QPA_PLATFORM="offscreen"))]
            if display:
                platforms.append(("Xvfb + openbox", dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=display)))
            else:
                print("start-up on X not measured: no Xvfb with openbox (packages xvfb, openbox, x11-utils)")
            measured = {name: start_ups(programs, args.runs, env) for name, env in platforms}
        for name, results in measured.items():
            client_ms, client_cpu, client_mb = results[args.client]
            peer_ms, peer_cpu, peer_mb = results[args.peer]
            add(f"start-up to MainWindow shown ({name}, median)", ms(client_ms))
            add("  CPU time until then (every thread)", ms(client_cpu))
            add("  peak memory of that start (median)", f"{client_mb:.1f} MiB")
            if args.label_peer:
                # The fair floor for a Chinese interface: bringing up the fonts is most of what an
                # empty window does not do.
                label_ms, label_cpu, label_mb = results[args.label_peer]
                add("  start / one window with one Chinese label, the same libraries linked", ms(label_ms),
                    client_ms / label_ms, "<= 1.3x", client_ms / label_ms <= 1.3)
                add("  CPU time / that label window's", ms(label_cpu), client_cpu / label_cpu, "<= 1.3x",
                    client_cpu / label_cpu <= 1.3)
                add("  peak memory / that label window", f"{label_mb:.1f} MiB", client_mb / label_mb, "<= 1.5x",
                    client_mb / label_mb <= 1.5)
            add("  reference: start / one empty window", ms(peer_ms), client_ms / peer_ms)
            add("  reference: peak memory / one empty window", f"{peer_mb:.1f} MiB", client_mb / peer_mb)

    widths = [max(len(r[i]) for r in rows + [("measure", "figure", "ratio", "goal", "met")]) for i in range(5)]
    line = "  ".join(f"{{:{'<' if i == 0 else '>'}{w}}}" for i, w in enumerate(widths))
    print()
    print(line.format("measure", "figure", "ratio", "goal", "met"))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line.format(*r))
    missed = [r[0].strip() for r in rows if r[4] == "NO"]
    print()
    print("every goal met" if not missed else f"goals missed: {len(missed)}")


if __name__ == "__main__":
    main()
