#!/usr/bin/env bash
# Installs what is missing, builds the program and the local stand-in planning
# service (nothing else), starts the service with demo data for the current week,
# and opens Quorvel against it. Closing the window stops the service.
#
#   demo.sh [ARGUMENT...]   start the demo; the arguments go to Quorvel
#   demo.sh --stop          stop the demo started from this build folder, e.g. one
#                           running without a display, whose window cannot be closed
#
# Ctrl+C in the demo's terminal stops it too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BUILD_DIR:-$root/build}"
port="${QUORVEL_DEMO_PORT:-8642}"
demo_pid_file="$build/demo.pid"
client_pid_file="$build/demo-client.pid"
service_log="$build/demo-service.log"

running_demo() {
  local pid
  [[ -s $demo_pid_file ]] || return 1
  pid="$(<"$demo_pid_file")"
  # A process of that number that is not a demo.sh is a reused number.
  [[ $pid =~ ^[0-9]+$ ]] && grep -qa 'demo\.sh' "/proc/$pid/cmdline" 2>/dev/null || return 1
  echo "$pid"
}

if [[ ${1:-} == --stop ]]; then
  if ! pid="$(running_demo)"; then
    echo "No demo is running from $build."
    exit 0
  fi
  kill -TERM "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { echo "Demo stopped."; exit 0; }
    sleep 0.1
  done
  echo "The demo (process $pid) did not stop within 10 seconds." >&2
  exit 1
fi

if pid="$(running_demo)"; then
  echo "A demo is already running from $build (process $pid): stop it with $0 --stop" >&2
  exit 1
fi

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}
if port_in_use; then
  echo "Port $port on 127.0.0.1 is already in use by another program, so the demo's" >&2
  echo "planning service cannot listen there. Stop that program, or pick another port:" >&2
  echo "  QUORVEL_DEMO_PORT=$((port + 1)) $0" >&2
  exit 1
fi

"$root/scripts/deps.sh"
"$root/scripts/build.sh" quorvel quorvel-planning-service

export QUORVEL_SERVICE_URL="http://127.0.0.1:$port"
export QUORVEL_SERVICE_USER="${QUORVEL_SERVICE_USER:-demo}"
export QUORVEL_SERVICE_PASSWORD="${QUORVEL_SERVICE_PASSWORD:-demo}"

service=
runner=
cleanup() {
  trap - EXIT INT TERM HUP
  set +e
  if [[ -n $runner ]]; then
    if [[ -s $client_pid_file ]]; then
      kill -TERM "$(<"$client_pid_file")" 2>/dev/null
    else
      kill -TERM "$runner" 2>/dev/null
    fi
    wait "$runner" 2>/dev/null
  fi
  if [[ -n $service ]]; then
    kill -TERM "$service" 2>/dev/null
    wait "$service" 2>/dev/null
  fi
  rm -f "$demo_pid_file" "$client_pid_file"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
echo $$ >"$demo_pid_file"

"$build/tools/planning-service/quorvel-planning-service" --demo --port "$port" >"$service_log" 2>&1 &
service=$!
# The service says so once it listens; until then a connection could reach
# someone else who took the port meanwhile.
for _ in $(seq 100); do
  if ! kill -0 "$service" 2>/dev/null; then
    status=0
    wait "$service" || status=$?
    service=
    echo "The planning service stopped at start (exit status $status):" >&2
    sed 's/^/  /' "$service_log" >&2
    exit 1
  fi
  grep -q 'listening on' "$service_log" && break
  sleep 0.1
done
if ! grep -q 'listening on' "$service_log"; then
  echo "The planning service did not start listening within 10 seconds; its output is in $service_log" >&2
  exit 1
fi
echo "Planning service: $QUORVEL_SERVICE_URL (process $service, output in $service_log)"

# The demo keeps its own settings and cache beside the build, so it never mixes
# with a real account's. A first demo starts as a returning user would: someone
# of the demo firm, with a few colleagues already picked, so the week loads at once.
profile="$build/demo-profile"
export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
settings="$XDG_CONFIG_HOME/quorvel/settings.ini"
if [[ ! -e $settings ]]; then
  mkdir -p "$(dirname "$settings")"
  cat >"$settings" <<'INI'
[General]
userEntity=tessaro
userName=amaury
userId=1
selectPeople="@ByteArray([{\"entity\":\"tessaro\",\"id\":\"1\",\"pseudo\":\"amaury\"},{\"entity\":\"tessaro\",\"id\":\"3\",\"pseudo\":\"cyprien\"},{\"entity\":\"tessaro\",\"id\":\"4\",\"pseudo\":\"delphine\"},{\"entity\":\"selvane\",\"id\":\"6\",\"pseudo\":\"fabrice\"}])"
INI
  echo "Demo profile: $profile (delete it to start the demo afresh)"
fi

launcher=()
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: running Quorvel inside a virtual X server (xvfb-run)."
  echo "Stop it with Ctrl+C here, or from another shell with: $0 --stop"
  launcher=(xvfb-run -a)
fi
# The small shell records the program's own process number before becoming the
# program, so that stopping the demo ends the program itself (under xvfb-run it
# is not our child) and xvfb-run then takes its X server down.
"${launcher[@]}" "$BASH" -c 'echo $$ >"$0"; exec "$@"' "$client_pid_file" \
  "$build/Quorvel/shell/quorvel" "$@" &
runner=$!
status=0
wait "$runner" || status=$?
runner=
exit "$status"
