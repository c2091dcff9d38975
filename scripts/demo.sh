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
# Ctrl+C in the demo's terminal stops it too, as do a TERM or a HUP sent to this
# script. Whenever it is stopped, while it builds, while its service starts,
# before its window is up or after, the demo ends everything it started (the
# build, the service, its virtual X server, the programs) and removes its
# temporary folder before it leaves.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BUILD_DIR:-$root/build}"
port="${QUORVEL_DEMO_PORT:-8642}"
demo_pid_file="$build/demo.pid"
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

# Whether a process runs: an ended one that its parent has not collected yet
# does not.
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat="${stat##*) }"
  [[ ${stat%% *} != Z ]]
}

# Whether a process runs as a child of this script.
running_child() {
  local stat state parent
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r state parent _ <<<"${stat##*) }"
  [[ $state != Z && $parent == "$$" ]]
}

# Ending processes: TERM, again every second to whatever still runs, KILL after
# 10 seconds. A child of this script that is still becoming another program
# when its TERM comes can lose it; the next one reaches that program.
# end_started starts the count; each end_step sends what is due to the
# processes named and tells whether any of them still runs.
end_started() {
  end_deadline=$((SECONDS + 10))
  end_next=$SECONDS
}
end_step() {
  local pid left=()
  for pid in "$@"; do
    running "$pid" && left+=("$pid")
  done
  ((${#left[@]})) || return 1
  if ((SECONDS >= end_deadline)); then
    kill -KILL "${left[@]}" 2>/dev/null
    return 1
  fi
  if ((SECONDS >= end_next)); then
    kill -TERM "${left[@]}" 2>/dev/null
    end_next=$((SECONDS + 1))
  fi
  return 0
}

# Ends the demo's programs (also a copy that appears meanwhile, as one that
# was relaunching starts its successor), and the children of this script named
# (a runner's own copy, which may not have become Quorvel yet).
stop_programs() {
  local pid targets
  end_started
  while :; do
    targets=()
    for pid in "$@"; do
      running_child "$pid" && targets+=("$pid")
    done
    # shellcheck disable=SC2207 # one process number a line
    targets+=($(demo_programs))
    end_step "${targets[@]}" || return 0
    sleep 0.1
  done
}

# The processes below a process: its children, theirs, and so on.
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# Ends a child of this script and every process below it (a build's
# compilers, whatever a stand-in started), then collects its exit status. They
# are all held first, so that none starts another one meanwhile, then told to
# end together.
end_process() {
  local pid="$1" tree held found pending
  running "$pid" || { wait "$pid" 2>/dev/null; return 0; }
  tree=("$pid")
  kill -STOP "$pid" 2>/dev/null
  pending="$pid"
  while [[ -n $pending ]]; do
    found=
    for held in $pending; do
      found+=" $(descendants "$held" | tr '\n' ' ')"
    done
    pending=
    for held in $found; do
      [[ " ${tree[*]} " == *" $held "* ]] && continue
      kill -STOP "$held" 2>/dev/null
      tree+=("$held")
      pending+=" $held"
    done
  done
  end_started
  while end_step "${tree[@]}"; do
    # Told to end, they go on, to take it.
    kill -CONT "${tree[@]}" 2>/dev/null
    sleep 0.1
  done
  wait "$pid" 2>/dev/null
  return 0
}

# Internal: the demo runs the script again with this option as Quorvel's
# parent. It ends once no program of the demo's settings runs any more (so a
# relaunched copy keeps the demo, its service and its X server alive), and a
# TERM or a HUP ends them all: the copy it started, even before that copy has
# become Quorvel, and every copy with the demo's settings.
if [[ ${1:-} == --run-program ]]; then
  shift
  program_pid=
  program_ended=
  end_runner() {
    local pid="${program_pid:-${!:-}}"
    if [[ -z $program_ended && -n $pid ]]; then
      stop_programs "$pid"
    else
      stop_programs
    fi
    exit "$1"
  }
  trap 'end_runner 143' TERM
  trap 'end_runner 129' HUP
  status=0
  "$program" "$@" &
  program_pid=$!
  wait "$program_pid" || status=$?
  program_ended=1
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
  # Stopped once it has ended everything it started and left, also before
  # whoever started it has collected its exit status. A demo installing
  # packages finishes that first.
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    running_demo >/dev/null || { echo "Demo stopped."; exit 0; }
    sleep 0.1
  done
  echo "The demo (process $pid) did not stop within 60 seconds." >&2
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

# Everything the demo starts is a child of this script, recorded here; the
# traps end them all and remove the demo's temporary folder, however the demo
# is stopped. The process number is written only once the traps are set, and
# before anything starts, so that --stop reaches the demo from then on.
builder=
service=
xserver=
runner=
demo_tmp=
cleanup() {
  local last="${!:-}"
  trap - EXIT
  # A second Ctrl+C or stop while the demo ends does not cut the ending short.
  trap '' INT TERM HUP
  set +e
  [[ -n $builder ]] && end_process "$builder"
  [[ -n $runner ]] && end_process "$runner"
  # The one started last, when the stop came before its number was kept.
  [[ -n $last ]] && running_child "$last" && end_process "$last"
  # A copy of the program its runner did not end (relaunched copies are not
  # below it, or the runner ended first).
  stop_programs
  [[ -n $xserver ]] && end_process "$xserver"
  [[ -n $service ]] && end_process "$service"
  [[ -n $demo_tmp ]] && rm -rf "$demo_tmp"
  rm -f "$demo_pid_file"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
echo $$ >"$demo_pid_file"

# Installing runs to its end (a stop comes after it), as packages half
# installed would need mending by hand; the build is ended at once by a stop.
"$root/scripts/deps.sh"
"$root/scripts/build.sh" quorvel quorvel-planning-service &
builder=$!
status=0
wait "$builder" || status=$?
builder=
((status == 0)) || exit "$status"
use_demo_settings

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

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: running Quorvel inside a virtual X server (Xvfb)."
  echo "Stop it with Ctrl+C here, or from another shell with: $0 --stop"
  # The demo's own X server, on the first free display, which it names once it
  # takes connections. Only the demo's programs may connect: the server reads
  # every cookie of its file, whatever display the cookie names; the programs
  # look theirs up by display, added once the number is known.
  demo_tmp="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXXXX")"
  export XAUTHORITY="$demo_tmp/Xauthority"
  cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
  # In a session of its own, so that a Ctrl+C does not end it before the
  # programs that draw on it: the demo ends it after them.
  setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1280x1024x24 \
    3>"$demo_tmp/display" >"$demo_tmp/xvfb.log" 2>&1 &
  xserver=$!
  number=
  for _ in $(seq 100); do
    # A whole line, once the server has written it.
    if read -r line <"$demo_tmp/display"; then
      number="$line"
      break
    fi
    running "$xserver" || break
    sleep 0.1
  done
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    echo "The virtual X server did not start within 10 seconds:" >&2
    sed 's/^/  /' "$demo_tmp/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
fi
# The runner (this script with --run-program) starts Quorvel and lasts as long
# as a program of the demo's settings runs.
"$BASH" "$root/scripts/demo.sh" --run-program "$@" &
runner=$!
status=0
wait "$runner" || status=$?
runner=
exit "$status"
