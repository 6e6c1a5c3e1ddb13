#!/usr/bin/env bash
# What open graph windows cost the running application: corvane instances in the tray
# (Xvfb + trayer) side by side for the same window of time, all at a 1 s refresh with the
# real samplers and their own settings and session bus:
#   (a) ten graph windows open (total CPU, seven cores, network in and out), each redrawn
#       with its history at every snapshot;
#   (b) no graph window.
# With BASE_BUILD_DIR, the same pair of that build runs beside them in the same window (for
# before/after figures under the same load).
#
# CPU is the cgroup v1 cpuacct hierarchy where it is writable (/sys/fs/cgroup/cpuacct): each
# instance starts in a group of its own, whose cpuacct.usage counts it and every process it
# starts, finished ones included, in nanoseconds. Elsewhere it falls back to tick accounting:
# utime+stime of corvane and every descendant (live ones from /proc/PID/stat, finished ones
# through the waiting parent's cutime/cstime), 1/CLK_TCK s a tick, too coarse to tell 0.1 %
# from 0.15 % in less than a few minutes. Either way it runs from the end of a warm-up to the
# end of the window; (a) - (b) is the cost of the ten windows. The X server's own work (and a
# compositor's, on a desktop) is not counted.
#
#   bench/app/graph-usage.sh [SECONDS] [BUILD_DIR] [BASE_BUILD_DIR]   (default 120 s, build/)
#
# Budget: (a) - (b) <= 0.1% of one core.
#
# The CPU figure of a window of minutes moves by 10-20 % between runs on a shared machine,
# more than most changes it is used to judge. With GRAPH_CALLGRIND=DIR every instance runs
# under valgrind's callgrind instead (the samplers it starts do not), zeroed at the window's
# start and dumped at its end into DIR/NAME.cg.1, and the instructions a window a snapshot are
# printed: exact and repeatable for the same readings, though without the kernel's part (the
# pixels written to the X server's socket) and with the readings of that run's machine.
set -uo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../tray-desktop.sh
source "$repo/bench/tray-desktop.sh"
duration=${1:-120}
build=$(cd "${2:-${CORVANE_BUILD_DIR:-$repo/build}}" && pwd) || exit 2
base_build=
if [ -n "${3:-}" ]; then
  base_build=$(cd "$3" && pwd) || exit 2
fi
callgrind_dir=${GRAPH_CALLGRIND:-}
# A window open all day plots a whole minute; during its first minute each history is longer
# than the last, every step moves and the whole graph is drawn anew at each snapshot.
warmup=${WARMUP:-65}
up_wait=30
if [ -n "$callgrind_dir" ]; then
  command -v valgrind >/dev/null && command -v callgrind_control >/dev/null ||
    { echo "GRAPH_CALLGRIND needs valgrind (callgrind_control)" >&2; exit 1; }
  mkdir -p "$callgrind_dir" && callgrind_dir=$(cd "$callgrind_dir" && pwd) || exit 2
  # Under valgrind the start takes tens of seconds more.
  warmup=${WARMUP:-95}
  up_wait=120
fi
hz=$(getconf CLK_TCK)

[[ $duration =~ ^[0-9]+$ ]] && ((duration > 0)) || { echo "usage: $0 [SECONDS] [BUILD_DIR] [BASE_BUILD_DIR]" >&2; exit 2; }
for dir in "$build" $base_build; do
  [ -x "$dir/bin/corvane" ] || { echo "no $dir/bin/corvane: build first (scripts/build)" >&2; exit 1; }
done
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
  cgroup_cleanup
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

declare -A app_pid
cgroup_setup
start_tray_desktop

keys="CPUTotalUsage"
for n in 1 2 3 4 5 6 7; do
  keys+=", CPUUsage__CPU$n"
done
keys+=", Network__NetworkInMinuteStats, Network__NetworkOutMinuteStats"

# start_instance NAME BUILD SETTING...: start_corvane with BUILD's corvane, under callgrind
# when asked.
start_instance() {
  local name=$1 dir=$2
  shift 2
  app=$dir/bin/corvane
  if [ -n "$callgrind_dir" ]; then
    app=$work/$name-callgrind
    printf '#!/bin/sh\nexec valgrind -q --tool=callgrind --callgrind-out-file=%s/%s.cg %s "$@"\n' \
      "$callgrind_dir" "$name" "$dir/bin/corvane" >"$app"
    chmod +x "$app"
  fi
  start_corvane "$name" "$@"
}

names=(ten none)
start_instance ten "$build" refreshSec=1 "graphWindowKeys=$keys"
start_instance none "$build" refreshSec=1
if [ -n "$base_build" ]; then
  names+=(ten-base none-base)
  start_instance ten-base "$base_build" refreshSec=1 "graphWindowKeys=$keys"
  start_instance none-base "$base_build" refreshSec=1
fi
expected=$((${#names[@]} / 2 * 10))

windows_up() { (($(xdotool search --onlyvisible --class corvane 2>/dev/null | wc -l) >= expected)); }
wait_for "$up_wait" windows_up || { echo "the graph windows did not show" >&2; cat "$work/ten/err.log" >&2; exit 1; }

check_alive() {
  local name
  for name in "${names[@]}"; do
    kill -0 "${app_pid[$name]}" 2>/dev/null || { echo "corvane ($name) ended early:" >&2; cat "$work/$name/err.log" >&2; exit 1; }
  done
}

# CPU used so far by instance NAME, in nanoseconds.
cpu_ns() {
  if [ -n "$cgroup_root" ]; then
    cgroup_ns "$1"
  else
    echo $(($(cpu_ticks "${app_pid[$1]}") * 1000000000 / hz))
  fi
}

accounting="cgroup cpuacct"
[ -n "$cgroup_root" ] || accounting="ticks of 1/$hz s"
echo "warm-up ${warmup} s, window ${duration} s, refresh 1 s, accounting: $accounting"
sleep "$warmup"
check_alive
declare -A start_ns end_ns
if [ -n "$callgrind_dir" ]; then
  for name in "${names[@]}"; do callgrind_control -z "${app_pid[$name]}" >/dev/null 2>&1; done
fi
for name in "${names[@]}"; do start_ns[$name]=$(cpu_ns "$name"); done
sleep "$duration"
check_alive
for name in "${names[@]}"; do end_ns[$name]=$(cpu_ns "$name"); done
if [ -n "$callgrind_dir" ]; then
  for name in "${names[@]}"; do
    rm -f "$callgrind_dir/$name.cg.1"
    callgrind_control -d "${app_pid[$name]}" >/dev/null 2>&1
  done
  instructions() { awk '/^(summary|totals):/ { print $2; exit }' "$callgrind_dir/$1.cg.1"; }
  dumped() { local name; for name in "${names[@]}"; do [ -s "$callgrind_dir/$name.cg.1" ] || return 1; done; }
  wait_for 60 dumped || { echo "callgrind did not dump every instance" >&2; exit 1; }
  for suffix in "" "-base"; do
    [ -n "${app_pid[ten$suffix]:-}" ] || continue
    printf 'callgrind%s: (a) %s, (b) %s instructions; the ten windows: %s instructions a window a snapshot\n' \
      "${suffix:+ (base build)}" "$(instructions "ten$suffix")" "$(instructions "none$suffix")" \
      "$(awk -v a="$(instructions "ten$suffix")" -v b="$(instructions "none$suffix")" -v d="$duration" \
        'BEGIN { printf "%.0f", (a - b) / d / 10 }')"
  done
  # The CPU valgrind spent is not the program's.
  exit 0
fi

used() { echo $((end_ns[$1] - start_ns[$1])); }
pct() { awk -v ns="$1" -v d="$duration" 'BEGIN { printf "%.4f", 100 * ns / 1e9 / d }'; }

printf '%-34s %12s %10s %12s\n' "corvane" "CPU ms" "% of core" "VmHWM KiB"
for name in "${names[@]}"; do
  label="(b) none"
  [[ $name == ten* ]] && label="(a) ten graph windows"
  [[ $name == *-base ]] && label+=", base build"
  printf '%-34s %12.1f %10s %12s\n' "$label" "$(awk -v ns="$(used "$name")" 'BEGIN { print ns / 1e6 }')" \
    "$(pct "$(used "$name")")" "$(hwm "${app_pid[$name]}")"
done
for suffix in "" "-base"; do
  [ -n "${app_pid[ten$suffix]:-}" ] || continue
  diff=$(($(used "ten$suffix") - $(used "none$suffix")))
  pd=$(pct "$diff")
  per=$(awk -v ns="$diff" -v d="$duration" 'BEGIN { printf "%.0f", ns / 1e3 / d / 10 }')
  verdict=$(awk -v v="$pd" 'BEGIN { print (v <= 0.1 ? "met" : "NOT met") }')
  printf 'the ten windows%s, (a) - (b): %s%% of one core (%s us a window a snapshot)   budget <= 0.1%%: %s\n' \
    "${suffix:+ (base build)}" "$pd" "$per" "$verdict"
done
[ -n "$cgroup_root" ] || printf '(one tick is %s%% of one core over %s s)\n' "$(pct $((1000000000 / hz)))" "$duration"
