#!/usr/bin/env bash
# Installs what is missing, builds, starts the local stand-in planning service
# with demo data for the current week, and opens Quorvel against it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"

port="${QUORVEL_DEMO_PORT:-8642}"
export QUORVEL_SERVICE_URL="http://127.0.0.1:$port"
export QUORVEL_SERVICE_USER="${QUORVEL_SERVICE_USER:-demo}"
export QUORVEL_SERVICE_PASSWORD="${QUORVEL_SERVICE_PASSWORD:-demo}"

"$build/tools/planning-service/quorvel-planning-service" --demo --port "$port" &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
# Wait until the service accepts connections.
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

client="$build/Quorvel/app/quorvel"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$client" "$@"
else
  echo "No display found: running Quorvel inside a virtual X server (xvfb-run)."
  xvfb-run -a "$client" "$@"
fi
