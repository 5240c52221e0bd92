#!/usr/bin/env python3
"""Prints the tables of bench/run from its results: medians, ratios to the floor,
linearity and peak memory, each against its goal.

A ratio to the floor is the median of the ratios of the rounds, each taken
between the medians of that round's runs, so that the machine's load, which
changes from round to round, falls on both sides of every ratio alike.

Usage: report.py RESULTS_FOLDER SIZE...
"""
import glob
import json
import os
import statistics
import sys

# The most each edit may take against the floor of its race, on the largest library.
FLOOR_RATIO_GOALS = {
    "ADD": 1.1,
    "REMOVE": 1.1,
    "placed ADD": 1.3,
    "ADD in place": 1.1,
    # The worst case: the backup, the record of the tail and the rewritten tail, three times
    # the library against the floor's two.
    "REMOVE in place": 1.6,
}
FLOOR_RATIO_SIZE = "64"    # smaller libraries show their ratios, but there a few milliseconds of
                           # disk latency move them far, so they are not held to the goals
LINEARITY_GOAL = 9.5       # the 64 MiB run against the 8 MiB run
MEMORY_GOAL = (1.5, 8192)  # peak KiB at most 1.5 times the library plus 8 MiB

# The floor each command races: the Linux tool's the floor, the .exe's the floor under wine.
FLOOR_OF = {".exe ADD": "wine floor", ".exe REMOVE": "wine floor"}

# The tables: a title, the commands, and the peak memory measured for each (bench/run's keys).
TABLES = [
    ("Replaced by a new file", "floor",
     ["ADD", "placed ADD", "REMOVE", "python ADD", "python REMOVE"],
     [("ADD", "add_kib"), ("placed ADD", "placed_kib"), ("REMOVE", "remove_kib")]),
    ("Rewritten in place (a library with a second name; REMOVE of the first section)", "floor",
     ["ADD in place", "REMOVE in place"],
     [("ADD in place", "add_in_place_kib"), ("REMOVE in place", "remove_in_place_kib")]),
    ("The .exe under wine, which rewrites in place (REMOVE of the first section)", "wine floor",
     [".exe ADD", ".exe REMOVE"],
     [(".exe ADD", "exe_add_kib"), (".exe REMOVE", "exe_remove_kib")]),
]
MEMORY_HELD = {"add_kib", "placed_kib", "remove_kib", "add_in_place_kib", "remove_in_place_kib"}


def rounds(results, size):
    """The times of each command, round by round: a list of {command: [seconds]}."""
    found = []
    for name in sorted(glob.glob(os.path.join(results, "%s-*.json" % size))):
        with open(name) as data:
            found.append({r["command"]: r["times"] for r in json.load(data)["results"]})
    return found


def median_time(all_rounds, command):
    return statistics.median(t for one in all_rounds for t in one.get(command, []))


def round_ratios(all_rounds, command):
    """The ratio of the command's median to its floor's in each round."""
    floor = FLOOR_OF.get(command, "floor")
    return [statistics.median(one[command]) / statistics.median(one[floor])
            for one in all_rounds if command in one and floor in one]


def memory(results, size):
    with open(os.path.join(results, "%s.memory" % size)) as data:
        return {key: int(value) for key, value in (line.strip().split("=") for line in data)}


def verdict(met):
    return "met" if met else "MISSED"


def main():
    results, sizes = sys.argv[1], sys.argv[2:]
    timed = {size: rounds(results, size) for size in sizes}
    failures = []
    for title, floor, commands, memories in TABLES:
        if not any(commands[0] in one for one in timed[sizes[0]]):
            continue
        print()
        print(title + ":")
        print()
        print("| library | %s | %s | peak memory %s |"
              % (floor, " | ".join(commands), " / ".join(c for c, _ in memories)))
        print("|---" * (len(commands) + 3) + "|")
        for size in sizes:
            all_rounds, m = timed[size], memory(results, size)
            cells = ["%s MiB" % size, "%.0f ms" % (median_time(all_rounds, floor) * 1000)]
            for command in commands:
                ratio = statistics.median(round_ratios(all_rounds, command))
                cells.append("%.0f ms (%.2f×)" % (median_time(all_rounds, command) * 1000, ratio))
            limit = m["library_bytes"] / 1024 * MEMORY_GOAL[0] + MEMORY_GOAL[1]
            held = any(key in MEMORY_HELD for _, key in memories)
            cells.append(" / ".join("%.1f" % (m[key] / 1024) for _, key in memories) + " MiB" +
                         (" (limit %.1f)" % (limit / 1024) if held else " (wine's own included)"))
            print("| " + " | ".join(cells) + " |")
            for _, key in memories:
                if key in MEMORY_HELD and m[key] > limit:
                    failures.append("%s MiB: peak memory of %s above the limit" % (size, key))
    print()
    for size in sizes:
        spread = ["%s %.2f× to %.2f×" % (c, min(r), max(r)) for c, r in
                  ((c, round_ratios(timed[size], c)) for c in
                   list(FLOOR_RATIO_GOALS) + list(FLOOR_OF)) if r]
        print("%s MiB, ratio to the floor round by round: %s" % (size, "; ".join(spread)))
    print()
    print("Goals on the %s MiB library: %s; faster than python; peak memory at most %.1f× the "
          "library + %d MiB." % (FLOOR_RATIO_SIZE, ", ".join("%s at most %.1f×" % item for item in
                                                             FLOOR_RATIO_GOALS.items()),
                                 MEMORY_GOAL[0], MEMORY_GOAL[1] // 1024))
    for size in sizes:
        all_rounds = timed[size]
        for command, goal in FLOOR_RATIO_GOALS.items():
            ratio = statistics.median(round_ratios(all_rounds, command))
            if size == FLOOR_RATIO_SIZE:
                print("%s on %s MiB: %.2f× the floor (goal at most %.1f×): %s"
                      % (command, size, ratio, goal, verdict(ratio <= goal)))
                if ratio > goal:
                    failures.append("%s MiB %s: %.2f× the floor" % (size, command, ratio))
        for command in ("ADD", "REMOVE"):
            if median_time(all_rounds, command) >= median_time(all_rounds, "python " + command):
                failures.append("%s MiB %s: not faster than python" % (size, command))
    if "8" in timed and "64" in timed:
        for command in FLOOR_RATIO_GOALS:
            ratio = median_time(timed["64"], command) / median_time(timed["8"], command)
            print("Linearity %s: 64 MiB takes %.2f× the 8 MiB run (goal at most %.1f×): %s"
                  % (command, ratio, LINEARITY_GOAL, verdict(ratio <= LINEARITY_GOAL)))
            if ratio > LINEARITY_GOAL:
                failures.append("linearity of %s: %.2f×" % (command, ratio))
    print("All goals met." if not failures else "Missed: " + "; ".join(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
