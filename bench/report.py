#!/usr/bin/env python3
"""Prints the table of bench/run from its results: medians, ratios to the floor,
linearity and peak memory, each against its goal.

Usage: report.py RESULTS_FOLDER SIZE...
"""
import glob
import json
import os
import statistics
import sys

FLOOR_RATIO_GOAL = 1.3     # ADD, placed ADD and REMOVE against the floor, on the largest library
FLOOR_RATIO_SIZE = "64"    # smaller libraries show their ratios, but there a few milliseconds of
                           # disk latency move them far, so they are not held to the goal
LINEARITY_GOAL = 9.5       # the 64 MiB run against the 8 MiB run
MEMORY_GOAL = (1.5, 8192)  # peak KiB at most 1.5 times the library plus 8 MiB


def medians(results, size):
    """The median time of each command over every round of the size."""
    times = {}
    for name in sorted(glob.glob(os.path.join(results, "%s-*.json" % size))):
        with open(name) as data:
            for result in json.load(data)["results"]:
                times.setdefault(result["command"], []).extend(result["times"])
    return {command: statistics.median(values) for command, values in times.items()}


def round_ratios(results, size, command):
    """The ratio of the command's median to the floor's in each round of the size."""
    ratios = []
    for name in sorted(glob.glob(os.path.join(results, "%s-*.json" % size))):
        with open(name) as data:
            times = {r["command"]: statistics.median(r["times"]) for r in json.load(data)["results"]}
        ratios.append(times[command] / times["floor"])
    return ratios


def memory(results, size):
    with open(os.path.join(results, "%s.memory" % size)) as data:
        return {key: int(value) for key, value in (line.strip().split("=") for line in data)}


def verdict(met):
    return "met" if met else "MISSED"


def main():
    results, sizes = sys.argv[1], sys.argv[2:]
    times = {size: medians(results, size) for size in sizes}
    print()
    print("| library | floor | ADD | placed ADD | REMOVE | python ADD | python REMOVE "
          "| peak memory ADD / placed ADD / REMOVE |")
    print("|---|---|---|---|---|---|---|---|")
    failures = []
    for size in sizes:
        t, m = times[size], memory(results, size)
        floor = t["floor"]
        limit = m["library_bytes"] / 1024 * MEMORY_GOAL[0] + MEMORY_GOAL[1]
        cells = ["%s MiB" % size, "%.0f ms" % (floor * 1000)]
        for command in ("ADD", "placed ADD", "REMOVE", "python ADD", "python REMOVE"):
            cells.append("%.0f ms (%.2f×)" % (t[command] * 1000, t[command] / floor))
        cells.append("%.1f / %.1f / %.1f MiB (limit %.1f)"
                     % (m["add_kib"] / 1024, m["placed_kib"] / 1024, m["remove_kib"] / 1024,
                        limit / 1024))
        print("| " + " | ".join(cells) + " |")
        for command in ("ADD", "placed ADD", "REMOVE"):
            if size == FLOOR_RATIO_SIZE and t[command] / floor > FLOOR_RATIO_GOAL:
                failures.append("%s MiB %s: %.2f× the floor" % (size, command, t[command] / floor))
            if t[command] >= t["python " + command.replace("placed ", "")]:
                failures.append("%s MiB %s: not faster than python" % (size, command))
        if max(m["add_kib"], m["placed_kib"], m["remove_kib"]) > limit:
            failures.append("%s MiB: peak memory above the limit" % size)
    print()
    for size in sizes:
        spread = ["%s %.2f× to %.2f×" % (command, min(r), max(r)) for command, r in
                  ((c, round_ratios(results, size, c)) for c in ("ADD", "placed ADD", "REMOVE"))]
        print("%s MiB, ratio to the floor round by round: %s" % (size, "; ".join(spread)))
    print()
    print("Goals: ADD, placed ADD and REMOVE at most %.1f× the floor on the %s MiB library, faster than python; "
          "peak memory at most %.1f× the library + %d MiB." % (FLOOR_RATIO_GOAL, FLOOR_RATIO_SIZE,
                                                              MEMORY_GOAL[0], MEMORY_GOAL[1] // 1024))
    if "8" in times and "64" in times:
        for command in ("ADD", "placed ADD", "REMOVE"):
            ratio = times["64"][command] / times["8"][command]
            print("Linearity %s: 64 MiB takes %.2f× the 8 MiB run (goal at most %.1f×): %s"
                  % (command, ratio, LINEARITY_GOAL, verdict(ratio <= LINEARITY_GOAL)))
            if ratio > LINEARITY_GOAL:
                failures.append("linearity of %s: %.2f×" % (command, ratio))
    print("All goals met." if not failures else "Missed: " + "; ".join(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
