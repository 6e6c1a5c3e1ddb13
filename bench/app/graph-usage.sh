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
# shellcheck source=../tray-desktop.sh
source "$repo/bench/tray-desktop.sh"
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

declare -A app_pid
start_tray_desktop

keys="CPUTotalUsage"
for n in 1 2 3 4 5 6 7; do
  keys+=", CPUUsage__CPU$n"
done
keys+=", Network__NetworkInMinuteStats, Network__NetworkOutMinuteStats"
start_corvane ten refreshSec=1 "graphWindowKeys=$keys"
start_corvane none refreshSec=1

windows_up() { (($(xdotool search --onlyvisible --class corvane 2>/dev/null | wc -l) >= 10)); }
wait_for 30 windows_up || { echo "the ten graph windows did not show" >&2; cat "$work/ten/err.log" >&2; exit 1; }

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
pa=$(pct $((a1 - a0)))
pb=$(pct $((b1 - b0)))
pd=$(pct $((a1 - a0 - (b1 - b0))))
verdict=$(awk -v v="$pd" 'BEGIN { print (v <= 0.1 ? "met" : "NOT met") }')

printf '%-34s %8s %10s %12s\n' "corvane" "ticks" "% of core" "VmHWM KiB"
printf '%-34s %8d %10s %12s\n' "(a) ten graph windows" $((a1 - a0)) "$pa" "$(hwm "${app_pid[ten]}")"
printf '%-34s %8d %10s %12s\n' "(b) none" $((b1 - b0)) "$pb" "$(hwm "${app_pid[none]}")"
printf 'the ten windows, (a) - (b): %s%% of one core   budget <= 0.1%%: %s\n' "$pd" "$verdict"
printf '(one tick is %s%% of one core over %s s)\n' "$(pct 1)" "$duration"
