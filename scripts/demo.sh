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
#                           whose window cannot be closed; also a demo that is
#                           only starting, and what a demo whose script was
#                           killed outright (KILL) left running
#
# Ctrl+C in the demo's terminal stops it too, as do a TERM or a HUP sent to this
# script. Whenever it is stopped, while it builds, while its service starts,
# before its window is up or after, the demo ends everything it started (the
# build, the service, its virtual X server, the programs) and removes its
# temporary folder before it leaves. One demo at a time runs from a build folder.
# What the demo's window opens through the desktop (a browser, from "Dashboard"
# or a meeting's address) is the user's own: the demo never ends it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Absolute: the demo's settings folder, below it, names the demo's programs.
build="$(realpath -m "${QUORVEL_BUILD_DIR:-$root/build}")"
port="${QUORVEL_DEMO_PORT:-8642}"
lock_file="$build/demo.lock"
pid_file="$build/demo.pid"
service_log="$build/demo-service.log"
program="$build/Quorvel/shell/quorvel"
# The demo keeps its own settings and cache beside the build, so it never mixes
# with a real account's.
profile="$build/demo-profile"

# When a process started, in clock ticks since the machine's start: with its
# number, it names one process for good, where the number alone is taken again.
start_time() {
  local stat fields
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -ra fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# The processes whose environment, as they started, holds ENTRY (NAME=value).
with_entry() {
  local files
  files="$(grep -lzxF -e "$1" /proc/[0-9]*/environ 2>/dev/null)" || true
  files="${files//\/proc\//}"
  echo "${files//\/environ/}"
}

# The commands a demo starts itself (its build, its service, its X server)
# carry the demo's mark in their environment, and so does whatever those start,
# also once it has left the demo's process tree: the processes that carry it
# are the demo's, and a process number taken again by someone else never
# carries it. Neither this script nor Quorvel carries it: what Quorvel opens
# for the user (a browser, through xdg-open) inherits its environment, and is
# the user's own.
marked() {
  [[ -n $1 ]] && with_entry "QUORVEL_DEMO_RUN=$1"
  return 0
}

# The demo's Quorvel: this build folder's program, run with the demo's
# settings folder. The one the demo started, the copy that "Reset données"
# started in its place, or one that hands files to them.
demo_programs() {
  local exe pid
  exe="$(readlink -f "$program")" || return 0
  for pid in $(with_entry "XDG_CONFIG_HOME=$profile/config"); do
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
      # A program whose file was rebuilt meanwhile shows it "(deleted)".
      "$exe" | "$exe (deleted)") echo "$pid" ;;
    esac
  done
}

# The demo's own processes: what carries the mark MARK, and its Quorvel. With
# --but-x-servers, not its X server: the programs draw on it, it ends after
# them.
own_processes() {
  local pid name
  for pid in $(marked "$1") $(demo_programs); do
    if [[ ${2:-} == --but-x-servers ]]; then
      { read -r name <"/proc/$pid/comm"; } 2>/dev/null || continue
      [[ $name == Xvfb ]] && continue
    fi
    echo "$pid"
  done
}

# Ends the demo's own processes (own_processes MARK [--but-x-servers]): TERM,
# again every second to whatever still runs, KILL after 10 seconds. A copy that
# a relaunching Quorvel starts meanwhile is among them, and ends with the
# others.
end_own() {
  local pid pids deadline=$((SECONDS + 10)) next=$SECONDS
  while ((SECONDS < deadline + 5)); do
    pids=()
    for pid in $(own_processes "$@"); do
      pids+=("$pid")
    done
    ((${#pids[@]})) || return 0
    if ((SECONDS >= deadline)); then
      kill -KILL "${pids[@]}" 2>/dev/null
    elif ((SECONDS >= next)); then
      kill -TERM "${pids[@]}" 2>/dev/null
      next=$((SECONDS + 1))
    fi
    sleep 0.1
  done
}

# demo.pid holds "PID START MARK FOLDER": the demo's script, when it started,
# its run's mark and its temporary folder. A demo names itself there once it
# holds the lock file's lock, which it holds for its whole life.

# The demo running from this build folder, as "PID"; fails when none does. An
# old file names a process that has ended, or another one that started since
# under the same number.
running_demo() {
  local pid start _
  { read -r pid start _ <"$pid_file"; } 2>/dev/null && [[ $pid =~ ^[0-9]+$ && -n $start ]] \
    && [[ $(start_time "$pid") == "$start" ]] && echo "$pid"
}

# The mark that demo.pid names, whatever became of its script.
recorded_mark() {
  local _ token
  { read -r _ _ token _ <"$pid_file"; } 2>/dev/null && [[ $token =~ ^[0-9a-f]{32}$ ]] && echo "$token"
}

# What a demo whose script was killed outright (KILL) left: its programs, which
# it could not end. Only when no demo holds the lock.
leftovers() {
  own_processes "$(recorded_mark)"
}

# Ends those and removes what else the killed demo left: its temporary folder
# (the one its demo.pid names, when it is the demo's own kind of folder) and
# demo.pid. Only while holding the lock, so that no demo starts meanwhile.
clear_killed_demo() {
  local token tmp
  token="$(recorded_mark)" || token=
  end_own "$token" --but-x-servers
  end_own "$token"
  if [[ -n $token ]] && { read -r _ _ _ tmp <"$pid_file"; } 2>/dev/null \
    && [[ ${tmp##*/} =~ ^quorvel-demo\.[A-Za-z0-9]+$ && -d $tmp && ! -L $tmp && -O $tmp ]]; then
    rm -rf "$tmp"
  fi
  rm -f "$pid_file"
}

if [[ ${1:-} == --stop ]]; then
  if [[ ! -e $lock_file ]]; then
    echo "No demo is running from $build."
    exit 0
  fi
  exec 9>>"$lock_file"
  waiting=
  for ((tries = 0; ; tries++)); do
    if flock -n 9; then
      # No demo holds the lock, so none runs, and none starts until this
      # command ends. A demo whose script was killed outright left its
      # programs running, and its demo.pid.
      left="$(leftovers)"
      clear_killed_demo
      if [[ -n $left ]]; then
        echo "Demo stopped: its script had been killed, and what it had started is ended now."
      else
        echo "No demo is running from $build."
      fi
      exit 0
    fi
    if pid="$(running_demo)"; then
      kill -TERM "$pid"
      # Stopped once it has ended everything it started and left, which frees
      # its lock. A demo installing packages finishes that first.
      if flock -w 60 9; then
        echo "Demo stopped."
        exit 0
      fi
      echo "The demo (process $pid) did not stop within 60 seconds." >&2
      exit 1
    fi
    # The lock is held, yet no running demo is named: a demo that has just
    # taken it names itself at once, one that ends lets it go (so does another
    # --stop, which holds it a moment).
    if [[ -z $waiting ]]; then
      echo "A demo is starting or ending from $build: waiting for it."
      waiting=1
    fi
    if ((tries == 600)); then
      echo "$lock_file has been held for 60 seconds, yet $pid_file names no running demo." >&2
      exit 1
    fi
    sleep 0.1
  done
fi

# What the demo's programs run with: its service and account, its settings
# folder. Set only after the build, whose tools (ccache among them) read their
# settings from the user's own folders.
use_demo_settings() {
  export QUORVEL_SERVICE_URL="http://127.0.0.1:$port"
  export QUORVEL_SERVICE_USER="${QUORVEL_SERVICE_USER:-demo}"
  export QUORVEL_SERVICE_PASSWORD="${QUORVEL_SERVICE_PASSWORD:-demo}"
  export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
  # Without a session bus, a program on an X display that reaches for one
  # starts a bus of its own (libdbus's and GLib's autolaunch, with dbus-x11
  # installed), which outlives the demo: by seconds on the demo's X server, as
  # long as the display on the user's. The demo's programs need none (the
  # keyring holds only a Google sign-in, which the demo cannot reach): they
  # get an address where no bus can ever be. A bus the user has is theirs.
  export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/dev/null/no-session-bus}"
}

# The lock, on descriptor 9: every command the demo starts has it closed
# (9>&-), so that the lock is free once this script has ended.
mkdir -p "$build"
exec 9>>"$lock_file"
for ((tries = 0; ; tries++)); do
  flock -n 9 && break
  if pid="$(running_demo)"; then
    if (($#)); then
      # A program started with the demo's settings hands its files to the
      # demo's window and ends. It needs no window of its own for that. While
      # the demo is still starting there is no window to take them: the
      # program started here would become the demo's window itself.
      for _ in {1..100}; do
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
      exec "$program" "$@" 9>&-
    fi
    echo "A demo is already running from $build (process $pid): stop it with $0 --stop" >&2
    exit 1
  fi
  # A demo that has just taken the lock names itself at once; one that ends,
  # or a --stop seeing it end, lets the lock go.
  if ((tries == 50)); then
    echo "A demo is starting or ending from $build: try again in a moment." >&2
    exit 1
  fi
  sleep 0.1
done

# A demo whose script was killed outright left its programs running: they hold
# the port, and show a window. They are this build folder's demo still.
if [[ -n "$(leftovers)" ]]; then
  echo "A demo started earlier from $build was killed before it could end its programs, which" >&2
  echo "still run. Stop them with: $0 --stop" >&2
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

token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
demo_tmp=

# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  local last="${!:-}" stat state parent self
  # A command started at the moment of a stop is a copy of this script until
  # it becomes what it runs, with the same traps: that copy only leaves.
  [[ $BASHPID == "$$" ]] || return 0
  trap - EXIT
  # A second Ctrl+C or stop while the demo ends does not cut the ending short.
  trap '' INT TERM HUP
  set +e
  # The command started last may not run its program yet, and so be found
  # neither by its mark nor as Quorvel: the demo waited for each one before it
  # to be under way.
  self="$(readlink "/proc/$$/exe")"
  for _ in {1..100}; do
    { read -r stat <"/proc/$last/stat"; } 2>/dev/null || break
    read -r state parent _ <<<"${stat##*) }"
    [[ $state != Z && $parent == "$$" ]] || break
    [[ $(readlink "/proc/$last/exe" 2>/dev/null) != "$self" ]] && break
    grep -qzxF "QUORVEL_DEMO_RUN=$token" "/proc/$last/environ" 2>/dev/null && break
    sleep 0.01
  done
  end_own "$token" --but-x-servers
  end_own "$token"
  [[ -n $demo_tmp ]] && rm -rf "$demo_tmp"
  rm -f "$pid_file"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
demo_tmp="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXXXX")"
echo "$$ $(start_time $$) $token $demo_tmp" >"$pid_file"

# Installing runs to its end (a stop comes after it), as packages half
# installed would need mending by hand: it carries no mark. The build is ended
# at once by a stop.
"$root/scripts/deps.sh" 9>&-
QUORVEL_DEMO_RUN="$token" "$root/scripts/build.sh" quorvel quorvel-planning-service 9>&- &
wait $! || exit $?
use_demo_settings

# The log of an earlier demo's service says that it listened: emptied before
# this one starts, so that only this service's line counts.
: >"$service_log"
QUORVEL_DEMO_RUN="$token" "$build/tools/planning-service/quorvel-planning-service" --demo --port "$port" \
  >"$service_log" 2>&1 9>&- &
service=$!
# The service says so once it listens; until then a connection could reach
# someone else who took the port meanwhile.
for _ in {1..100}; do
  grep -q 'listening on' "$service_log" && break
  if ! kill -0 "$service" 2>/dev/null; then
    status=0
    wait "$service" || status=$?
    echo "The planning service stopped at start (exit status $status):" >&2
    sed 's/^/  /' "$service_log" >&2
    exit 1
  fi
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
  export XAUTHORITY="$demo_tmp/Xauthority"
  cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
  # In a session of its own, so that a Ctrl+C does not end it before the
  # programs that draw on it: the demo ends it after them.
  QUORVEL_DEMO_RUN="$token" setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1280x1024x24 \
    3>"$demo_tmp/display" >"$demo_tmp/xvfb.log" 2>&1 9>&- &
  xserver=$!
  number=
  for _ in {1..100}; do
    # A whole line, once the server has written it.
    if { read -r line <"$demo_tmp/display"; } 2>/dev/null; then
      number="$line"
      break
    fi
    kill -0 "$xserver" 2>/dev/null || break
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

# Without the mark: the demo knows its Quorvel by what it runs and the
# settings folder it runs with (what Quorvel opens for the user is not the
# demo's).
"$program" "$@" 9>&- &
status=0
wait $! || status=$?
# The demo lasts as long as a copy of Quorvel runs: "Reset données" starts a
# new one and ends the old.
followed=
while copies="$(demo_programs)" && [[ -n $copies ]]; do
  if [[ $'\n'$copies$'\n' != *$'\n'$followed$'\n'* ]]; then
    followed="${copies%%$'\n'*}"
    echo "Quorvel was relaunched (process $followed): the demo goes on."
  fi
  # A stop is taken at once, not after the pause; the pause carries the mark,
  # so that the cleanup ends it too.
  QUORVEL_DEMO_RUN="$token" sleep 0.5 9>&- &
  wait $! || true
done
exit "$status"
