# shellcheck shell=bash
# Shared by scripts/gnome-check and scripts/plasma-check (sourced, not run): a private X
# server, session bus and stand-in system bus, corvane with prepared samplers, and the
# bookkeeping that ends everything at exit. The caller sets `check` (its name) and `build`.
#
# Everything started here carries this run's tag in its environment, also what the buses
# start on their own (dconf, the accessibility bus, the desktop's helpers) and corvane's
# samplers, so that all of it can be found and ended, and nothing of another run is touched.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
app=$build/bin/corvane
feeder=$build/bin/corvane-test-feeder
hosts=$root/tests/hosts
probe=$hosts/host-probe
out=$build/$check
screen_w=1280
screen_h=800

pids=()
work=
app_pid=
passed=0
failed=0
failures=()

log() { echo "$check: $*"; }

kill_tagged() {
  local env pid
  [ -n "$work" ] || return 0
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    if { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "CORVANE_HOST_CHECK_RUN=$work"; then
      kill -"$1" "$pid" 2>/dev/null
    fi
  done
}

cleanup() {
  local pid i
  [ -n "${monitor_pid:-}" ] && kill -TERM "$monitor_pid" 2>/dev/null
  # Newest first: corvane, the desktop, the buses, the X server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  kill_tagged TERM
  sleep 0.5
  kill_tagged KILL
  if [ -n "$work" ] && [ -d "$work" ]; then
    # The desktop's log stays with the screenshots for a later look.
    for f in "${keep_logs[@]:-}"; do
      [ -n "$f" ] && [ -f "$work/$f" ] && cp -- "$work/$f" "$out/$f"
    done
    rm -rf -- "$work"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

show_logs() {
  local f
  for f in corvane.err "${keep_logs[@]:-}" xvfb.log dbus.log system-bus.log; do
    if [ -n "$f" ] && [ -s "$work/$f" ]; then
      echo "----- $f (last lines)"
      tail -n 40 "$work/$f"
    fi
  done
}

summary() {
  local f
  for f in "${failures[@]}"; do
    log "FAILED: $f"
  done
  echo "$passed passed, $failed failed"
}

# A fault that leaves nothing more to look at.
fail() {
  log "FAIL: $*"
  [ -n "$work" ] && [ -d "$work" ] && show_logs
  failed=$((failed + 1))
  failures+=("$*")
  summary
  exit 1
}

# Packages of the host that are not there: the check cannot run, which is no failure.
skip() {
  log "SKIP: $* (scripts/install-host-deps installs the desktops)"
  exit 77
}

pass() {
  log "ok: $*"
  passed=$((passed + 1))
}

# A fault of corvane on this host: noted, and the check goes on to look at the rest.
not_ok() {
  log "NOT OK: $*"
  failed=$((failed + 1))
  failures+=("$*")
}

# Polls COMMAND... every 0.2 s until it succeeds or SECONDS pass.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
  done
  [ -x /usr/bin/python3 ] || skip "Debian's python3 is missing"
  /usr/bin/python3 -c 'import dbus' 2>/dev/null || skip "python3-dbus is missing"
  [ -x "$app" ] || fail "no application at $app (build first: scripts/build -DCORVANE_BUILD_TESTS=ON)"
  [ -x "$feeder" ] || fail "no sampler stand-in at $feeder (build the tests: -DCORVANE_BUILD_TESTS=ON)"
}

# The private session: folders, X server, buses. Sets DISPLAY and the bus addresses.
start_session() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-$check.XXXXXX") || fail "cannot make a temporary folder"
  mkdir -p "$work/home" "$work/config" "$work/runtime" "$work/cache" "$work/data" "$out" ||
    fail "cannot make $work or $out"
  chmod 700 "$work/runtime"
  rm -f -- "$out"/*.png "$out"/*.log "$out"/*.json
  export CORVANE_HOST_CHECK_RUN=$work
  # The desktop reads and writes its settings here, never in the user's home.
  export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime \
    XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data LC_ALL=C.UTF-8 LANG=C.UTF-8 \
    XDG_SESSION_TYPE=x11 LIBGL_ALWAYS_SOFTWARE=1
  unset SESSION_MANAGER WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME DESKTOP_SESSION GNOME_SHELL_SESSION_MODE \
    XDG_SESSION_DESKTOP DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS

  # -displayfd picks a free display number and reports it once it accepts clients.
  Xvfb -displayfd 3 -noreset -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  display_ready() { [ -s "$work/display" ] && grep -q '[0-9]' "$work/display"; }
  wait_for 20 display_ready || fail "Xvfb did not start"
  DISPLAY=":$(tr -dc '0-9' <"$work/display")"
  export DISPLAY
  wait_for 10 xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer"

  dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/dbus.addr" >"$work/dbus.log" 2>&1 &
  pids+=($!)
  bus_ready() { [ -s "$work/dbus.addr" ]; }
  wait_for 10 bus_ready || fail "the session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/dbus.addr")
  export DBUS_SESSION_BUS_ADDRESS

  # A system bus of this run's own: the desktops look for logind, accounts and power there
  # and cope with finding nobody. No service folders: nothing real is started from it.
  cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$work/system-bus.conf" --nofork --nopidfile >"$work/system-bus.log" 2>&1 &
  pids+=($!)
  system_bus_ready() { [ -S "$work/system_bus_socket" ]; }
  wait_for 10 system_bus_ready || fail "the stand-in system bus did not start"
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus_socket
  log "X server on $DISPLAY, private session and system buses"
}

bus_call() { timeout 15 dbus-send --session --print-reply=literal --reply-timeout=5000 "$@" 2>/dev/null; }
bus_has() { bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q true; }
probe() { timeout 30 "$probe" "$@"; }

# Everything the session's D-Bus menu traffic says, for the report: who asks for what when.
start_monitor() {
  dbus-monitor --session "type='method_call',interface='com.canonical.dbusmenu'" \
    "type='signal',interface='com.canonical.dbusmenu'" >"$out/dbusmenu-traffic.log" 2>&1 &
  monitor_pid=$!
}
traffic_mark() { wc -l <"$out/dbusmenu-traffic.log" 2>/dev/null || echo 0; }
# Counts of the menu calls and signals since line $1 of the traffic log.
traffic_since() {
  sleep 0.5
  tail -n +"$(($1 + 1))" "$out/dbusmenu-traffic.log" 2>/dev/null | grep -oE 'member=[A-Za-z]+' | sort | uniq -c |
    awk '{ sub("member=", "", $2); printf "%s%s %d", sep, $2, $1; sep = ", " } END { if (!NR) printf "none" }'
}

# corvane with prepared samplers: twenty processes, five of them with TCP traffic, and CPU
# figures that differ at each sample. Samples come a little faster than corvane's refresh
# (6 s, longer than the default so that a menu can be opened and watched between two), so
# that every refresh has a fresh one: a late sampler would leave the process list out.
refresh_sec=${refresh_sec:-6}
feed_period_ms=${feed_period_ms:-5000}
is_reading() { [[ $1 =~ ^[0-9]+(\.[0-9]+)?%$ ]]; }
start_corvane() {
  mkdir -p "$XDG_CONFIG_HOME/Corvane" &&
    printf '[General]\nNotFirstLaunch=true\nrefreshSec=%s\n' "$refresh_sec" >"$XDG_CONFIG_HOME/Corvane/Corvane.conf" ||
    fail "cannot write corvane's settings in $XDG_CONFIG_HOME"
  # Two hundred samples outlast any run; then they come again.
  CORVANE_FEED_CHUNK=$(probe feed "$hosts/top-busy.txt" 200 "$work/feed.txt") || fail "cannot make the samples"
  export QT_QPA_PLATFORM=xcb CORVANE_FEED_FILE=$work/feed.txt CORVANE_FEED_REPEAT_FILE=$work/feed.txt \
    CORVANE_FEED_DELAY_MS=$feed_period_ms CORVANE_HOSTS_NETTOP_FILE=$hosts/nettop-busy.csv CORVANE_FEED_CHUNK
  "$app" --top-program "$feeder" --nettop-program "$hosts/nettop-stand-in" >"$work/corvane.out" 2>"$work/corvane.err" &
  app_pid=$!
  pids+=("$app_pid")
  item=
  registered() { kill -0 "$app_pid" 2>/dev/null || return 0; item=$(probe item "$app_pid" 2>/dev/null); [ -n "$item" ]; }
  wait_for 40 registered
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"
    fail "corvane ended (status $?) before registering with the watcher"
  fi
  [ -n "$item" ] || fail "corvane is not among the watcher's items after 40 s"
  read -r item_service item_path <<<"$item"
  log "corvane $app_pid registered its item $item_service $item_path"
}

item_label() {
  bus_call --dest="$item_service" "$item_path" org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierItem string:XAyatanaLabel | sed -E 's/^ *variant +//; s/ +$//'
}

# Waits for the title to change (a new sample) and returns right after it, so that the next
# few seconds see no other sample.
wait_new_sample() {
  local before now
  before=$(item_label)
  label_changed() { now=$(item_label); [ -n "$now" ] && [ "$now" != "$before" ]; }
  wait_for $((refresh_sec * 2 + 10)) label_changed
}

corvane_exited() { ! kill -0 "$app_pid" 2>/dev/null; }

# The exported menu as a host fetches it, in one line for the log.
report_layout() {
  probe layout "$item_service" "$item_path" >"$out/exported-layout.json" 2>"$work/layout.err" ||
    { log "the exported layout could not be read: $(cat "$work/layout.err")"; return; }
  /usr/bin/python3 - "$out/exported-layout.json" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
rows = d["rows"]
print(f"exported menu: {len(rows)} top-level entries ({sum(r['type'] == 'separator' for r in rows)} separators), "
      f"{sum(r['submenu'] for r in rows)} submenus, of which without exported children: "
      f"{len(d['submenus_without_children'])}")
for fault in d["separator_faults"]:
    print(f"exported menu: {fault}")
EOF
}
