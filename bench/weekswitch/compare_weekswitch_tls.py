#!/usr/bin/env python3
"""Compares builds of bench_weekswitch_tls, run in turn on the same machine.

    compare_weekswitch_tls.py [--rounds R] [--switches S] [--warmup W]
                              [--rtt MS]... [--items N] [--tcp-handshake 0|1]
                              NAME=PATH/TO/bench_weekswitch_tls ...

After one short warm-up run of each build, every round runs each build once
per round trip, in turn and in the reverse order the next round (a, b, c,
then c, b, a, ...), each run timing S switches. The switches of all rounds are
pooled per build and round trip, and printed as medians with min and max,
beside the first build's: the machine is shared and noisy, so only the
ratios of one run mean something.

key→req: from the key press to the first bytes of the switch's first read
reaching the relay; ans→drawn: from the last answer bytes handed to the
client to the last paint (medians).

Round trips per read: (key to drawn at this round trip - key to drawn at 0 ms)
/ (round trip x reads per switch), from the medians; 1.0 is one round trip
per read, and more shows the handshakes a read waits for.
"""

import argparse
import re
import statistics
import subprocess
import sys

RAW = re.compile(r'^raw client="([^"]*)" (.*)$')


def spread(values):
    values = sorted(values)
    return statistics.median(values), values[0], values[-1]


def run(path, args):
    out = subprocess.run([path, "--raw", *args], check=True, capture_output=True, text=True)
    rows = []
    for line in out.stdout.splitlines():
        m = RAW.match(line)
        if m:
            fields = dict(kv.split("=", 1) for kv in m.group(2).split())
            rows.append((m.group(1), {k: float(v) for k, v in fields.items()}))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--switches", type=int, default=10, help="timed switches per run")
    parser.add_argument("--warmup", type=int, default=2, help="untimed switches at the start of each run")
    parser.add_argument("--rtt", type=int, action="append", help="round trip in ms (repeatable; default 0 20 60)")
    parser.add_argument("--items", type=int, default=1000)
    parser.add_argument("--tcp-handshake", type=int, default=1)
    parser.add_argument("builds", nargs="+", metavar="NAME=PATH")
    opts = parser.parse_args()
    rtts = opts.rtt or [0, 20, 60]
    builds = []
    for b in opts.builds:
        name, sep, path = b.partition("=")
        if not sep:
            parser.error(f"expected NAME=PATH, got {b}")
        builds.append((name, path))
    common = ["--items", str(opts.items), "--tcp-handshake", str(opts.tcp_handshake)]

    for name, path in builds:
        run(path, common + ["--rtt", "0", "--switches", "2", "--warmup", str(opts.warmup)])

    pooled = {(name, rtt): [] for name, _ in builds for rtt in rtts}
    clients = {}
    for r in range(opts.rounds):
        order = builds if r % 2 == 0 else list(reversed(builds))
        for rtt in rtts:
            for name, path in order:
                rows = run(path, common + ["--rtt", str(rtt), "--switches", str(opts.switches),
                                           "--warmup", str(opts.warmup)])
                for client, row in rows:
                    clients[name] = client
                    pooled[(name, rtt)].append(row)
        print(f"round {r + 1} of {opts.rounds} done", file=sys.stderr, flush=True)

    print(f"{opts.items} copies a week, {opts.rounds} rounds x {opts.switches} switches per build and round trip, "
          f"TCP handshake {'counted' if opts.tcp_handshake else 'free'}")
    for name, path in builds:
        print(f"  {name}: {clients.get(name, '?')} ({path})")
    base = builds[0][0]
    medians = {}
    header = (f"{'build':<10} {'rtt':>4}  {'key→drawn ms med [min–max]':<30} {'×base':>6} {'key→req':>7} {'ans→drawn':>9}  "
              f"{'main CPU ms med [min–max]':<28} {'×base':>6}  {'conn/sw':>7} {'bytes/sw':>9} {'reads':>5} "
              f"{'RT/read':>7}")
    print(header)
    for rtt in rtts:
        for name, _ in builds:
            rows = pooled[(name, rtt)]
            k = spread([r["key_to_drawn"] for r in rows])
            c = spread([r["main_cpu"] for r in rows])
            to_request = statistics.median(r["key_to_request"] for r in rows)
            to_drawn = statistics.median(r["answer_to_drawn"] for r in rows)
            conns = statistics.mean(r["connections"] for r in rows)
            nbytes = statistics.median(r["bytes_up"] + r["bytes_down"] for r in rows)
            reads = max(r["reads"] for r in rows)
            medians[(name, rtt)] = (k[0], c[0])
            kb, cb = medians[(base, rtt)]
            per_read = ""
            if rtt > 0 and (name, 0) in medians:
                per_read = f"{(k[0] - medians[(name, 0)][0]) / (rtt * reads):.2f}"
            print(f"{name:<10} {rtt:>4}  {k[0]:8.1f} [{k[1]:7.1f}–{k[2]:7.1f}]       {k[0] / kb:6.2f} "
                  f"{to_request:7.1f} {to_drawn:9.1f}  "
                  f"{c[0]:7.1f} [{c[1]:6.1f}–{c[2]:6.1f}]       {c[0] / cb:6.2f}  {conns:7.2f} {nbytes:9.0f} "
                  f"{reads:5.0f} {per_read:>7}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
