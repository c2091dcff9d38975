#!/usr/bin/env bash
# Installs what is missing, builds the program and the local stand-in planning
# service (nothing else), starts the service with demo data for the current week,
# and opens Quorvel against it. Closing the window stops the service; Quorvel
# relaunched by its preferences ("Reset données") goes on with the same service.
#
#   demo.sh [FILE...]       start the demo; the files (e.g. invitation.ics) go to
#                           Quorvel, which opens them. While the demo runs, hands
#                           the files to its window instead.
#   demo.sh --stop          stop the demo started from this build folder (service
#                           and program), e.g. one running without a display,
#                           whose window cannot be closed
#
# Ctrl+C in the demo's terminal stops it too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BUILD_DIR:-$root/build}"
port="${QUORVEL_DEMO_PORT:-8642}"
demo_pid_file="$build/demo.pid"
client_pid_file="$build/demo-client.pid"
service_log="$build/demo-service.log"
program="$build/Quorvel/shell/quorvel"
# The demo keeps its own settings and cache beside the build, so it never mixes
# with a real account's.
profile="$build/demo-profile"

running_demo() {
  local pid
  [[ -s $demo_pid_file ]] || return 1
  pid="$(<"$demo_pid_file")"
  # A process of that number that is not a demo.sh is a reused number.
  [[ $pid =~ ^[0-9]+$ ]] && grep -qa 'demo\.sh' "/proc/$pid/cmdline" 2>/dev/null || return 1
  echo "$pid"
}

# The demo's programs: its Quorvel, running with its settings folder. The
# preferences' "Reset données" starts a new copy and ends the old one, so the
# demo follows every copy with its settings rather than the one it started.
demo_programs() {
  local exe pattern links link pid environment
  exe="$(readlink -f "$program" 2>/dev/null)" || return 0
  pattern="$(printf '%s' "$exe" | sed 's/[][*?\\]/\\&/g')"
  # A program whose file was rebuilt meanwhile shows it "(deleted)".
  links="$(find /proc/[0-9]*/exe -maxdepth 0 \( -lname "$pattern" -o -lname "$pattern (deleted)" \) \
    -print 2>/dev/null)" || true
  for link in $links; do
    pid="${link#/proc/}"
    pid="${pid%/exe}"
    environment="$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null)" || continue
    [[ $'\n'$environment$'\n' == *$'\n'"XDG_CONFIG_HOME=$profile/config"$'\n'* ]] && echo "$pid"
  done
  return 0
}

# Ends the demo's programs, waiting at most 10 seconds for them.
stop_programs() {
  local pids
  pids="$(demo_programs)"
  [[ -n $pids ]] || return 0
  # shellcheck disable=SC2086 # one process number a line
  kill -TERM $pids 2>/dev/null || true
  for _ in $(seq 100); do
    [[ -z "$(demo_programs)" ]] && return 0
    sleep 0.1
  done
}

# Internal: the demo's launcher runs the script again with this option as
# Quorvel's parent. It ends once no program of the demo's settings runs any more
# (so a relaunched copy keeps the demo, and xvfb-run's X server, alive), and a
# TERM ends them all.
if [[ ${1:-} == --run-program ]]; then
  shift
  echo $$ >"$client_pid_file"
  trap 'stop_programs; exit 143' TERM
  trap 'stop_programs; exit 129' HUP
  status=0
  "$program" "$@" &
  wait $! || status=$?
  followed=
  while pids="$(demo_programs)" && [[ -n $pids ]]; do
    if [[ -z $followed || $'\n'$pids$'\n' != *$'\n'$followed$'\n'* ]]; then
      followed="${pids%%$'\n'*}"
      echo "Quorvel was relaunched (process $followed): the demo goes on."
    fi
    # A stop is taken at once, not after the pause.
    sleep 0.5 &
    wait $! || true
  done
  exit "$status"
fi

if [[ ${1:-} == --stop ]]; then
  if ! pid="$(running_demo)"; then
    echo "No demo is running from $build."
    exit 0
  fi
  kill -TERM "$pid"
  # Stopped once it has ended its service and programs and left, also before
  # whoever started it has collected its exit status.
  for _ in $(seq 100); do
    running_demo >/dev/null || { echo "Demo stopped."; exit 0; }
    sleep 0.1
  done
  echo "The demo (process $pid) did not stop within 10 seconds." >&2
  exit 1
fi

# What the demo's programs run with: its service and account, its settings
# folder. Set only after the build, whose tools (ccache among them) read their
# settings from the user's own folders.
use_demo_settings() {
  export QUORVEL_SERVICE_URL="http://127.0.0.1:$port"
  export QUORVEL_SERVICE_USER="${QUORVEL_SERVICE_USER:-demo}"
  export QUORVEL_SERVICE_PASSWORD="${QUORVEL_SERVICE_PASSWORD:-demo}"
  export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
}

if pid="$(running_demo)"; then
  if (($#)); then
    # A program started with the demo's settings hands its files to the demo's
    # window and ends. It needs no window of its own for that. While the demo
    # is still starting there is no window to take them: the program started
    # here would become the demo's window itself (offscreen without a display).
    for _ in $(seq 100); do
      [[ -n "$(demo_programs)" ]] && break
      sleep 0.1
    done
    if [[ -z "$(demo_programs)" ]]; then
      echo "The demo running from $build (process $pid) has no window yet: try again in a moment." >&2
      exit 1
    fi
    echo "Handing $* to the demo running from $build (process $pid)."
    use_demo_settings
    if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
      export QT_QPA_PLATFORM=offscreen
    fi
    exec "$program" "$@"
  fi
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
use_demo_settings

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
  # A copy of the program its runner did not end (the runner ended first).
  stop_programs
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
rm -f "$client_pid_file"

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

# A first demo starts as a returning user would: someone of the demo firm, with
# a few colleagues already picked, so the week loads at once.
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
# The runner (this script with --run-program) records its process number, so
# that stopping the demo reaches it (under xvfb-run it is not our child); it
# ends the programs, and xvfb-run then takes its X server down.
"${launcher[@]}" "$BASH" "$root/scripts/demo.sh" --run-program "$@" &
runner=$!
status=0
wait "$runner" || status=$?
runner=
exit "$status"
