#!/usr/bin/env bash
# What open graph windows cost the running application: two corvane instances in the tray
# (Xvfb + trayer) side by side for the same window of time, both at a 1 s refresh with the
# real samplers and their own settings and session bus:
#   (a) ten graph windows open (total CPU, seven cores, network in and out), each redrawn
#       with its history at every snapshot;
#   (b) no graph window.
# CPU is process accounting: utime+stime of corvane and every descendant (live ones from
# /proc/PID/stat, finished ones through the waiting parent's cutime/cstime), from the end of
# a warm-up to the end of the window. (a) - (b) is the cost of the ten windows. The X server's
# own work (and a compositor's, on a desktop) is not counted.
#
#   bench/app/graph-usage.sh [SECONDS] [BUILD_DIR]     (default 60 s, build/)
#
# Budget: (a) - (b) <= 0.1% of one core.
set -uo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
duration=${1:-60}
build=$(cd "${2:-${CORVANE_BUILD_DIR:-$repo/build}}" && pwd) || exit 2
app=$build/bin/corvane
warmup=${WARMUP:-8}
hz=$(getconf CLK_TCK)

[[ $duration =~ ^[0-9]+$ ]] && ((duration > 0)) || { echo "usage: $0 [SECONDS] [BUILD_DIR]" >&2; exit 2; }
[ -x "$app" ] || { echo "no $app: build first (scripts/build)" >&2; exit 1; }
for tool in Xvfb trayer dbus-daemon xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-graph-usage.XXXXXX")
pids=()

cleanup() {
  local pid i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display_ready() { [ -s "$work/display" ]; }
wait_for 15 display_ready || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
trayer --edge top --align right --widthtype request --height 32 --transparent false >"$work/trayer.log" 2>&1 &
pids+=($!)
panel_up() { [ -n "$(xdotool search --onlyvisible --class trayer 2>/dev/null)" ]; }
wait_for 15 panel_up || { echo "trayer did not start" >&2; exit 1; }

declare -A app_pid
# start_corvane NAME [SETTING...]
start_corvane() {
  local name=$1
  shift
  local dir=$work/$name
  mkdir -p "$dir/config/Corvane" "$dir/runtime"
  chmod 700 "$dir/runtime"
  printf '[General]\nNotFirstLaunch=true\nrefreshSec=1\n' >"$dir/config/Corvane/Corvane.conf"
  printf '%s\n' "$@" >>"$dir/config/Corvane/Corvane.conf"
  dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$dir/bus" >/dev/null 2>&1 &
  pids+=($!)
  bus_ready() { [ -s "$dir/bus" ]; }
  wait_for 10 bus_ready || { echo "dbus-daemon did not start" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus") XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime \
    QT_QPA_PLATFORM=xcb "$app" >"$dir/out.log" 2>"$dir/err.log" &
  pids+=($!)
  app_pid[$name]=$!
}

keys="CPUTotalUsage"
for n in 1 2 3 4 5 6 7; do
  keys+=", CPUUsage__CPU$n"
done
keys+=", Network__NetworkInMinuteStats, Network__NetworkOutMinuteStats"
start_corvane ten "graphWindowKeys=$keys"
start_corvane none

windows_up() { (($(xdotool search --onlyvisible --class corvane 2>/dev/null | wc -l) >= 10)); }
wait_for 30 windows_up || { echo "the ten graph windows did not show" >&2; cat "$work/ten/err.log" >&2; exit 1; }

descendants() {
  local p
  echo "$1"
  while read -r p; do
    descendants "$p"
  done < <(pgrep -P "$1")
}

# Ticks of PID and everything below it, finished children included.
cpu_ticks() {
  local total=0 p rest f
  while read -r p; do
    rest=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    rest=${rest##*) }
    read -r -a f <<<"$rest"
    total=$((total + f[11] + f[12] + f[13] + f[14]))
  done < <(descendants "$1")
  echo "$total"
}

check_alive() {
  local name
  for name in ten none; do
    kill -0 "${app_pid[$name]}" 2>/dev/null || { echo "corvane ($name) ended early:" >&2; cat "$work/$name/err.log" >&2; exit 1; }
  done
}

echo "warm-up ${warmup} s, window ${duration} s, refresh 1 s"
sleep "$warmup"
check_alive
a0=$(cpu_ticks "${app_pid[ten]}")
b0=$(cpu_ticks "${app_pid[none]}")
sleep "$duration"
check_alive
a1=$(cpu_ticks "${app_pid[ten]}")
b1=$(cpu_ticks "${app_pid[none]}")

pct() { awk -v t="$1" -v hz="$hz" -v d="$duration" 'BEGIN { printf "%.3f", 100 * t / hz / d }'; }
hwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
pa=$(pct $((a1 - a0)))
pb=$(pct $((b1 - b0)))
pd=$(pct $((a1 - a0 - (b1 - b0))))
verdict=$(awk -v v="$pd" 'BEGIN { print (v <= 0.1 ? "met" : "NOT met") }')

printf '%-34s %8s %10s %12s\n' "corvane" "ticks" "% of core" "VmHWM KiB"
printf '%-34s %8d %10s %12s\n' "(a) ten graph windows" $((a1 - a0)) "$pa" "$(hwm "${app_pid[ten]}")"
printf '%-34s %8d %10s %12s\n' "(b) none" $((b1 - b0)) "$pb" "$(hwm "${app_pid[none]}")"
printf 'the ten windows, (a) - (b): %s%% of one core   budget <= 0.1%%: %s\n' "$pd" "$verdict"
printf '(one tick is %s%% of one core over %s s)\n' "$(pct 1)" "$duration"
