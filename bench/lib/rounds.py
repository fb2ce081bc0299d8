#!/usr/bin/env python3
"""Runs benchmark rows side by side: each row is our command and a reference command, timed in
interleaved rounds (ours and the reference alternate, and the order flips each round), with the
peak memory of ours. Prints min and median of each, their ratios, and the load average.

Input on stdin, JSON: {"rounds": 5, "rows": [{"label": ..., "ours": [argv...] or "shell text",
"ref": ..., "before": "shell text run before each command (optional)", "target": "text",
"size": bytes (optional, for the memory ratio), "old": the same command of an older build
(optional: timed in the same rounds, with its own columns)}], "old_head": "what the "old"
commands are, when they are not an older build (optional; the ratio of ours to them is added)}
"""
import json
import os
import statistics
import subprocess
import sys
import time


def run(cmd, before):
    if before:
        subprocess.run(before, shell=True, check=True)
    argv = ["/bin/sh", "-c", cmd] if isinstance(cmd, str) else cmd
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {cmd}")
    return elapsed, usage.ru_maxrss * 1024


def main():
    spec = json.load(sys.stdin)
    rounds = max(5, spec.get("rounds", 5))
    rows = spec["rows"]
    times = [{"ours": [], "ref": [], "old": []} for _ in rows]
    peak = [0] * len(rows)
    loads = [os.getloadavg()[0]]
    with_old = any(row.get("old") for row in rows)
    for r in range(rounds):
        for i, row in enumerate(rows):
            if row.get("old"):
                # Each of the three goes first in turn.
                order = ["ours", "ref", "old"][r % 3:] + ["ours", "ref", "old"][:r % 3]
            else:
                order = ["ours", "ref"] if r % 2 == 0 else ["ref", "ours"]
            for side in order:
                t, rss = run(row[side], row.get("before"))
                times[i][side].append(t)
                if side == "ours":
                    peak[i] = max(peak[i], rss)
        loads.append(os.getloadavg()[0])

    ms = lambda v: f"{v * 1000:.0f}"
    name = spec.get("old_head")
    old_head = ""
    if with_old:
        old_head = (f" {name} min/median ms | {name} / reference | ours / {name} min/median |"
                    if name else " before min/median ms | before ratio min/median |")
    print(f"| measure | ours min/median ms | reference min/median ms | ratio min/median |"
          f"{old_head} peak memory of ours | target |")
    print("|---|---|---|---|" + ("---|" * old_head.count("|")) + "---|---|")
    for i, row in enumerate(rows):
        o, f = times[i]["ours"], times[i]["ref"]
        om, od, fm, fd = min(o), statistics.median(o), min(f), statistics.median(f)
        mem = f"{peak[i] / 2**20:.0f} MiB"
        if row.get("size"):
            mem += f" ({peak[i] / row['size']:.2f}x)"
        old = ""
        if with_old:
            b = times[i]["old"]
            old = (f" {ms(min(b))}/{ms(statistics.median(b))} | "
                   f"{min(b) / fm:.2f}x/{statistics.median(b) / fd:.2f}x |" if b else " - | - |")
            if name:
                old += (f" {om / min(b):.2f}x/{od / statistics.median(b):.2f}x |" if b
                        else " - |")
        print(f"| {row['label']} | {ms(om)}/{ms(od)} | {ms(fm)}/{ms(fd)} | "
              f"{om / fm:.2f}x/{od / fd:.2f}x |{old} {mem} | {row.get('target', '')} |")
    print(f"({rounds} interleaved rounds; load average {min(loads):.1f}-{max(loads):.1f} "
          f"during the run; nproc {os.cpu_count()})")


main()
