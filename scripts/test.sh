#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
# Tests need no display (offscreen platform); each test sets its own TZ and LANG.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
