#!/usr/bin/env python3
"""Compares builds of bench_weekswitch_tls, run in turn on the same machine.

    compare_weekswitch_tls.py [--rounds R] [--mode switch|write|both]
                              [--switches S] [--writes W] [--warmup N]
                              [--rtt MS]... [--items N] [--tcp-handshake 0|1]
                              [--taskset CPUS]
                              NAME=PATH/TO/bench_weekswitch_tls ...

After one short warm-up run of each build, every round runs each build once
per round trip, in turn and in the reverse order the next round (a, b, c,
then c, b, a, ...), each run timing S week switches and W block moves (a
write) after N untimed ones of each. The switches, the moves and the
start-ups of all rounds are pooled per build and round trip, and printed as
medians with min and max, beside the first build's: the machine is shared and
noisy, so only the ratios of one run mean something. --taskset runs every
build on the same processors (taskset -c CPUS).

Week switch: key→req, from the key press to the first bytes of the switch's
first read reaching the relay; ans→drawn, from the last answer bytes handed
to the client to the last paint (medians). Round trips per read: (key to
drawn at this round trip - key to drawn at 0 ms) / (round trip x reads per
switch), from the medians; 1.0 is one round trip per read, and more shows the
handshakes a read waits for.

Block move: from the mouse release to the last paint once the move's commit
has ended, the same two ends, main-thread CPU, new connections and bundle
opens (reads of the certificate bundle the client was handed) per move.

Start-up: new connections and bundle opens from the window's creation to its
first week drawn, once per run.
"""

import argparse
import re
import statistics
import subprocess
import sys

RAW = re.compile(r'^(raw|raw_write|raw_startup) client="([^"]*)" (.*)$')


def spread(values):
    values = sorted(values)
    return statistics.median(values), values[0], values[-1]


def run(path, args, taskset):
    command = [path, "--raw", *args]
    if taskset:
        command = ["taskset", "-c", taskset, *command]
    out = subprocess.run(command, check=True, capture_output=True, text=True)
    rows = []
    for line in out.stdout.splitlines():
        m = RAW.match(line)
        if m:
            fields = dict(kv.split("=", 1) for kv in m.group(3).split())
            rows.append((m.group(1), m.group(2), {k: float(v) for k, v in fields.items()}))
    return rows


def ranged(values, width=7, decimals=1):
    med, lo, hi = spread(values)
    return f"{med:{width}.{decimals}f} [{lo:.{decimals}f}–{hi:.{decimals}f}]"


def timed(rows, action):
    """The columns a switch and a move share: time to drawn and main-thread
    CPU (median, min, max), the medians of the two ends and of the bytes."""
    return (spread([r[f"{action}_to_drawn"] for r in rows]),
            spread([r["main_cpu"] for r in rows]),
            statistics.median(r[f"{action}_to_request"] for r in rows),
            statistics.median(r["answer_to_drawn"] for r in rows),
            statistics.median(r["bytes_up"] + r["bytes_down"] for r in rows))


def pooled_rows(builds, rtts, pooled, action):
    """Per round trip and build, in order: the build, the round trip, its rows,
    their shared columns, and the first build's medians (time, CPU) beside."""
    base = builds[0][0]
    medians = {}
    for rtt in rtts:
        for name, _ in builds:
            rows = pooled[(name, rtt)]
            if not rows:
                continue
            columns = timed(rows, action)
            medians[(name, rtt)] = (columns[0][0], columns[1][0])
            yield name, rtt, rows, columns, medians.get((base, rtt), medians[(name, rtt)]), medians


def shared_header(action):
    """The header of the columns pooled_rows' shared columns fill."""
    return (f"{'build':<10} {'rtt':>4}  {action + '→drawn ms med [min–max]':<31} {'×base':>6} "
            f"{action[:3] + '→req':>7} {'ans→drawn':>9}  {'main CPU ms med [min–max]':<27} {'×base':>6}")


def shared_cells(name, rtt, columns, base_medians):
    (t, c, to_request, to_drawn, _), (tb, cb) = columns, base_medians
    return (f"{name:<10} {rtt:>4}  {t[0]:8.1f} [{t[1]:7.1f}–{t[2]:7.1f}]        {t[0] / tb:6.2f} "
            f"{to_request:7.1f} {to_drawn:9.1f}  {c[0]:7.1f} [{c[1]:6.1f}–{c[2]:6.1f}]      {c[0] / cb:6.2f}")


def print_switches(builds, rtts, pooled):
    print(f"{shared_header('key')}  {'conn/sw':>7} {'bytes/sw':>9} {'reads':>5} {'RT/read':>7}")
    for name, rtt, rows, columns, base_medians, medians in pooled_rows(builds, rtts, pooled, "key"):
        conns = statistics.mean(r["connections"] for r in rows)
        reads = max(r["reads"] for r in rows)
        per_read = ""
        if rtt > 0 and (name, 0) in medians:
            per_read = f"{(columns[0][0] - medians[(name, 0)][0]) / (rtt * reads):.2f}"
        print(f"{shared_cells(name, rtt, columns, base_medians)}  {conns:7.2f} {columns[4]:9.0f} {reads:5.0f} "
              f"{per_read:>7}")


def print_writes(builds, rtts, pooled):
    print(f"{shared_header('release')}  {'conn/write [min–max]':<21} {'opens/write [min–max]':<22} {'bytes':>6} "
          f"{'writes':>6} {'asked':>5}")
    for name, rtt, rows, columns, base_medians, _ in pooled_rows(builds, rtts, pooled, "release"):
        writes = max(r["writes"] for r in rows)
        asked = sum(r["questions"] for r in rows)
        print(f"{shared_cells(name, rtt, columns, base_medians)}  "
              f"{ranged([r['connections'] for r in rows], 4, 1):<21} "
              f"{ranged([r['bundle_opens'] for r in rows], 4, 1):<22} {columns[4]:6.0f} {writes:6.0f} {asked:5.0f}")


def print_startups(builds, rtts, pooled):
    print(f"{'build':<10} {'rtt':>4}  {'new connections med [min–max]':<30} {'bundle opens med [min–max]':<27} "
          f"{'runs':>4}")
    for rtt in rtts:
        for name, _ in builds:
            rows = pooled[(name, rtt)]
            if not rows:
                continue
            print(f"{name:<10} {rtt:>4}  {ranged([r['connections'] for r in rows], 5, 1):<30} "
                  f"{ranged([r['bundle_opens'] for r in rows], 5, 1):<27} {len(rows):4d}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--mode", choices=["switch", "write", "both"], default="both")
    parser.add_argument("--switches", type=int, default=10, help="timed switches per run")
    parser.add_argument("--writes", type=int, default=10, help="timed block moves per run")
    parser.add_argument("--warmup", type=int, default=2, help="untimed switches and moves at the start of each run")
    parser.add_argument("--rtt", type=int, action="append", help="round trip in ms (repeatable; default 0 20 60)")
    parser.add_argument("--items", type=int, default=1000)
    parser.add_argument("--tcp-handshake", type=int, default=1)
    parser.add_argument("--taskset", help="processors every build runs on (taskset -c)")
    parser.add_argument("builds", nargs="+", metavar="NAME=PATH")
    opts = parser.parse_args()
    rtts = opts.rtt or [0, 20, 60]
    builds = []
    for b in opts.builds:
        name, sep, path = b.partition("=")
        if not sep:
            parser.error(f"expected NAME=PATH, got {b}")
        builds.append((name, path))
    common = ["--items", str(opts.items), "--tcp-handshake", str(opts.tcp_handshake), "--mode", opts.mode,
              "--switches", str(opts.switches), "--writes", str(opts.writes), "--warmup", str(opts.warmup)]

    for name, path in builds:
        run(path, ["--items", str(opts.items), "--tcp-handshake", str(opts.tcp_handshake), "--mode", opts.mode,
                   "--rtt", "0", "--switches", "2", "--writes", "2", "--warmup", str(opts.warmup)], opts.taskset)

    kinds = ("raw", "raw_write", "raw_startup")
    pooled = {kind: {(name, rtt): [] for name, _ in builds for rtt in rtts} for kind in kinds}
    clients = {}
    for r in range(opts.rounds):
        order = builds if r % 2 == 0 else list(reversed(builds))
        for rtt in rtts:
            for name, path in order:
                for kind, client, row in run(path, common + ["--rtt", str(rtt)], opts.taskset):
                    clients[name] = client
                    pooled[kind][(name, rtt)].append(row)
        print(f"round {r + 1} of {opts.rounds} done", file=sys.stderr, flush=True)

    print(f"{opts.items} copies a week, {opts.rounds} rounds x {opts.switches} switches and {opts.writes} moves per "
          f"build and round trip, TCP handshake {'counted' if opts.tcp_handshake else 'free'}"
          f"{', on processors ' + opts.taskset if opts.taskset else ''}")
    for name, path in builds:
        print(f"  {name}: {clients.get(name, '?')} ({path})")
    if opts.mode != "write":
        print("\nweek switch")
        print_switches(builds, rtts, pooled["raw"])
    if opts.mode != "switch":
        print("\nblock move (a write)")
        print_writes(builds, rtts, pooled["raw_write"])
    print("\nstart-up (window created to first week drawn)")
    print_startups(builds, rtts, pooled["raw_startup"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
