#!/usr/bin/env bash
# Runs the whole test suite again and again beside memory-heavy loops, as on a
# busy machine, to see that it passes every time. Each loop is a small
# compiled program that copies a buffer of 100 MB into another and back, over
# and over: it takes a processor and as much of the memory's
# bandwidth as it can get, which slows the tests' own work over megabytes, on
# their own processor time too. Prints a line per run, keeps the output of each
# failed run beside the build, and stops its loops at the end.
#
#   stress.sh [RUNS [LOOPS]]    20 runs beside 8 loops unless told otherwise
#
# It runs what is built in build/ (or $QUORVEL_BUILD_DIR): build first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BUILD_DIR:-$root/build}"
runs="${1:-20}"
loops="${2:-8}"
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "nothing built in $build: run scripts/build.sh first" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-stress.XXXXXXXX")"
pids=()
stop() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The copy goes through a volatile pointer, and each pass changes a byte of the
# source, so that no compiler can drop or merge the passes.
cat >"$work/copier.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void)
{
    const size_t size = (size_t)100 * 1024 * 1024;
    unsigned char *from = malloc(size);
    unsigned char *to = malloc(size);
    if (!from || !to) {
        fputs("copier: no memory\n", stderr);
        return 1;
    }
    memset(from, 0x5a, size);
    for (unsigned long pass = 0;; ++pass) {
        from[pass % size] = (unsigned char)pass;
        memcpy(to, from, size);
        unsigned char *volatile swap = from;
        from = to;
        to = swap;
    }
}
C
cc -O2 -o "$work/copier" "$work/copier.c"
for ((i = 0; i < loops; i++)); do
  "$work/copier" &
  pids+=($!)
done

failed=0
for ((r = 1; r <= runs; r++)); do
  log="$build/stress-run-$r.log"
  started=$SECONDS
  if ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" >"$log" 2>&1; then
    echo "run $r of $runs: passed in $((SECONDS - started)) s (load $(cut -d' ' -f1 /proc/loadavg))"
    rm -f "$log"
  else
    failed=$((failed + 1))
    echo "run $r of $runs: FAILED in $((SECONDS - started)) s, output in $log:"
    grep -E '\*\*\*Failed|\*\*\*Timeout|Exception|FAIL!' "$log" | sed 's/^/  /' || true
  fi
done
echo "$((runs - failed)) of $runs runs passed beside $loops memory-copying loops"
((failed == 0))
