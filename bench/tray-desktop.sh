# Sourced by the tray benchmarks (bench/app-usage.sh, bench/app/graph-usage.sh): a desktop of
# Xvfb and trayer, corvane instances each with its own settings, runtime folder and session
# bus, and the CPU accounting of a process tree. The caller sets work (a temporary folder),
# app (the corvane binary), pids (an array: everything started here is added to it, for the
# caller's cleanup) and declares the associative array app_pid. With cgroup_setup done first,
# each instance gets an accounting group of its own (cgroup-accounting.sh).

# shellcheck source=cgroup-accounting.sh
source "$(dirname "${BASH_SOURCE[0]}")/cgroup-accounting.sh"

wait_for() {
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# An X server and trayer as the tray host; exports DISPLAY.
start_tray_desktop() {
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  display_ready() { [ -s "$work/display" ]; }
  wait_for 15 display_ready || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
  trayer --edge top --align right --widthtype request --height 32 --transparent false >"$work/trayer.log" 2>&1 &
  pids+=($!)
  panel_up() { [ -n "$(xdotool search --onlyvisible --class trayer 2>/dev/null)" ]; }
  wait_for 15 panel_up || { echo "trayer did not start" >&2; exit 1; }
}

# start_corvane NAME [SETTING...]: one instance with its own settings (a [General] group of
# the given lines; none: no settings file), runtime folder and session bus, as two users'
# desktops would have. Its PID goes to app_pid[NAME].
start_corvane() {
  local name=$1
  shift
  local dir=$work/$name
  mkdir -p "$dir/config/Corvane" "$dir/runtime"
  chmod 700 "$dir/runtime"
  # Not a first start: the manual would be opened in a browser on the measured display.
  printf '[General]\nNotFirstLaunch=true\n' >"$dir/config/Corvane/Corvane.conf"
  printf '%s\n' "$@" >>"$dir/config/Corvane/Corvane.conf"
  dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$dir/bus" >/dev/null 2>&1 &
  pids+=($!)
  bus_ready() { [ -s "$dir/bus" ]; }
  wait_for 10 bus_ready || { echo "dbus-daemon did not start" >&2; exit 1; }
  local bus
  bus=$(head -n 1 "$dir/bus")
  if [ -n "${cgroup_root:-}" ]; then
    # Into its own accounting group before it runs: the samplers it starts are counted too.
    (
      cgroup_enter "$name" || exit 1
      DBUS_SESSION_BUS_ADDRESS=$bus XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime QT_QPA_PLATFORM=xcb \
        exec "$app"
    ) >"$dir/out.log" 2>"$dir/err.log" &
  else
    DBUS_SESSION_BUS_ADDRESS=$bus XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime \
      QT_QPA_PLATFORM=xcb "$app" >"$dir/out.log" 2>"$dir/err.log" &
  fi
  pids+=($!)
  app_pid[$name]=$!
}

# cpu_parts PID: "OWN WAITED LIVE" ticks: the process's own utime+stime, its finished
# children's (cutime+cstime), and everything of its live descendants.
cpu_parts() {
  local own=0 waited=0 live=0 p rest f
  while read -r p; do
    rest=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    rest=${rest##*) } # the command name may hold blanks
    read -r -a f <<<"$rest"
    # After the name: field 3 is state, so utime..cstime are fields 14..17 -> f[11..14].
    if [ "$p" = "$1" ]; then
      own=$((f[11] + f[12]))
      waited=$((f[13] + f[14]))
    else
      live=$((live + f[11] + f[12] + f[13] + f[14]))
    fi
  done < <(descendants "$1")
  echo "$own $waited $live"
}

# Ticks of PID and everything below it, finished children included.
cpu_ticks() {
  local own waited live
  read -r own waited live < <(cpu_parts "$1")
  echo $((own + waited + live))
}

hwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
