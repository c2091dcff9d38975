#!/usr/bin/env bash
# Builds Quorvel with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $QUORVEL_ASAN_BUILD_DIR), runs every test under them, then runs
# the libFuzzer targets for a short while each: the iCalendar reader over the
# test calendars, the week answer's byte reader over the test answers. Not part of CI (it takes a while), but a change is finished only
# when this runs clean.
#
#   sanitize.sh                              the whole run, fuzzing 60 seconds
#   QUORVEL_FUZZ_SECONDS=600 sanitize.sh     a longer fuzzing run
#
# Fuzzing findings are kept in <build>/fuzz-findings/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_ASAN_BUILD_DIR:-$root/build-asan}"
fuzz_seconds="${QUORVEL_FUZZ_SECONDS:-60}"

"$root/scripts/deps.sh" --sanitize

# clang 14 cannot build our coroutines with the function check, so it stays out.
# Any undefined behaviour ends the program, as a memory error does, so that no
# finding scrolls by inside a passing test.
# Qt's own inline code that trips a check is excluded in ubsan.ignorelist (why there).
# The sanitizers run the same work several times slower: each test's own time
# limit is tripled (QUORVEL_TEST_TIME_FACTOR), the limit that ctest applies.
sanitize="-fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined"
sanitize+=" -fsanitize-ignorelist=$root/scripts/ubsan.ignorelist"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="-O1 -fno-omit-frame-pointer $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
  -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
  -DQUORVEL_FUZZ=ON \
  -DQUORVEL_TEST_TIME_FACTOR=3
cmake --build "$build" --parallel "$(nproc)"

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

failed=()
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if ! ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"; then
  failed+=("tests (see the output above)")
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# fuzz NAME PROGRAM SEED-FOLDER SEED-PATTERN: runs one libFuzzer target for
# $fuzz_seconds over the files below the folder matching the pattern, keeping
# what fails in <build>/fuzz-findings/NAME/.
fuzz() {
  local name="$1" program="$2" seeds="$3" pattern="$4" dir="$work/$1" n=0 file
  echo "== Fuzzing $name for $fuzz_seconds seconds"
  mkdir -p "$dir/corpus"
  while IFS= read -r -d '' file; do
    n=$((n + 1))
    cp "$file" "$dir/corpus/$n-$(basename "$file")"
  done < <(find "$seeds" -type f -name "$pattern" -print0)
  # libFuzzer adds what it finds to the corpus folder, hence the copy; the run
  # starts in the temporary folder so nothing lands in the repository.
  if ! (cd "$dir" && "$program" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/" -print_final_stats=1 corpus); then
    failed+=("fuzzing $name")
  fi
  shopt -s nullglob
  local findings=("$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*)
  shopt -u nullglob
  if ((${#findings[@]})); then
    mkdir -p "$build/fuzz-findings/$name"
    cp "${findings[@]}" "$build/fuzz-findings/$name/"
    echo "Fuzzing inputs that failed, kept in $build/fuzz-findings/$name/:"
    for f in "${findings[@]}"; do echo "  $(basename "$f")"; done
    echo "Replay one with: $program FILE"
  fi
}

fuzz icalendar "$build/iCalendarParser/fuzz_icalendar" "$root/tests/data" '*.ics'
fuzz weekanswer "$build/Quorvel/service/fuzz_weekanswer" "$root/tests/data/week-answers" '*.json'

if ((${#failed[@]})); then
  echo "== Not clean: ${failed[*]}" >&2
  exit 1
fi
echo "== Clean: every test, and $fuzz_seconds seconds of fuzzing for each target, under both sanitizers."
