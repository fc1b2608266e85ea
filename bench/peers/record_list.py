#!/usr/bin/env python3
"""The Python peer of the record-list read: decode the reply to str, re.finditer with the client's
record pattern (case ignored), and build the same rows in the same order.

usage: record_list.py PATTERN_FILE REPLY_FILE...; prints JSON: per reply, rows and the best
milliseconds of several reads."""
import json
import re
import sys
import time


def remove_markers(text):
    return text.replace("<![CDATA[", "", 1).replace("]]>", "", 1)


def read_rows(data, pattern):
    text = data.decode("utf-8", errors="replace")
    rows = []
    for m in pattern.finditer(text):
        g = m.groups()
        rows.append([g[0], remove_markers(g[2]), g[1], remove_markers(g[5]), g[3], g[6], g[4],
                     "正常" if g[7] == "1" else "禁用"])
    # Every row after the first goes in at position 1: first, then the rest from the last back.
    return rows[:1] + rows[:0:-1]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        pattern = re.compile(f.read(), re.IGNORECASE)
    results = {}
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        rows = read_rows(data, pattern)
        repeats = max(3, int(2e7 // max(len(data), 1)))
        best = float("inf")
        for _ in range(repeats):
            start = time.perf_counter()
            read_rows(data, pattern)
            best = min(best, time.perf_counter() - start)
        results[path] = {"rows": len(rows), "ms": best * 1000.0}
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
