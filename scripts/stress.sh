#!/usr/bin/env bash
# Runs the whole test suite again and again beside memory-heavy loops, as on a
# busy machine, to see that it passes every time: each loop copies a buffer of
# 100 MB over and over, which slows the tests' own work over megabytes as much
# as it takes their processor. Prints a line per run, keeps the output of each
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

pids=()
stop() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < loops; i++)); do
  # perl is in every Debian; each assignment copies the 100 MB string.
  perl -e '$a = "x" x (100 << 20); while (1) { my $b = $a; }' &
  pids+=($!)
done

failed=0
for ((r = 1; r <= runs; r++)); do
  log="$build/stress-run-$r.log"
  started=$SECONDS
  if ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600 >"$log" 2>&1; then
    echo "run $r of $runs: passed in $((SECONDS - started)) s"
    rm -f "$log"
  else
    failed=$((failed + 1))
    echo "run $r of $runs: FAILED in $((SECONDS - started)) s, output in $log:"
    grep -E '\*\*\*Failed|\*\*\*Timeout|Exception|FAIL!' "$log" | sed 's/^/  /' || true
  fi
done
echo "$((runs - failed)) of $runs runs passed beside $loops memory-heavy loops"
((failed == 0))
