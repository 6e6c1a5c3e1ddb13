#!/usr/bin/env bash
# One sampler of two builds side by side for the same window, so that the load of the
# machine weighs on both alike: CPU per sample (corvane-top, as the engine runs it) or per
# listing (corvane-nettop -L 0 -s 1).
#
#   bench/compare-builds.sh top|nettop SECONDS BUILD_A BUILD_B     (INTERVAL=3 for top)
#
# CPU is the cgroup v1 cpuacct count of a group per sampler (nanoseconds) where that
# hierarchy is writable; elsewhere the sampler's utime+stime in clock ticks, which are coarse
# (10 ms): use a long window. For nettop, start the load first (bench/corvane-nettop/
# loopback_pairs 1000 for the busy server); each sampler gets a runtime folder of its own.
set -uo pipefail

which=${1:-}
duration=${2:-}
[[ $which == top || $which == nettop ]] && [[ $duration =~ ^[0-9]+$ ]] && ((duration > 0)) && (($# == 4)) ||
  { echo "usage: $0 top|nettop SECONDS BUILD_A BUILD_B" >&2; exit 2; }
interval=1
[ "$which" = top ] && interval=${INTERVAL:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-builds.XXXXXX")
# shellcheck source=cgroup-accounting.sh
source "$(dirname "$0")/cgroup-accounting.sh"
cgroup_setup
pids=()
cleanup() {
  ((${#pids[@]} > 0)) && kill "${pids[@]}" 2>/dev/null && wait "${pids[@]}" 2>/dev/null
  cgroup_cleanup
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start NAME BUILD: the sampler, in its group when there is one.
start() {
  local program=$2/bin/corvane-$which
  [ -x "$program" ] || { echo "no $program" >&2; exit 1; }
  mkdir -m 700 "$work/$1"
  (
    if [ -n "$cgroup_root" ]; then cgroup_enter "$1" || exit 1; fi
    if [ "$which" = top ]; then
      exec "$program" -l 0 -u -n 10 -s "$interval" -R \
        -stats pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power >/dev/null
    fi
    XDG_RUNTIME_DIR=$work/$1 exec "$program" -L 0 -s 1 -m tcp -c >/dev/null
  ) &
  pids+=($!)
}
# usage NAME PID: nanoseconds so far.
usage() {
  if [ -n "$cgroup_root" ]; then
    cgroup_ns "$1"
  else
    local rest f
    rest=$(cat "/proc/$2/stat") || return 1
    read -r -a f <<<"${rest##*) }"
    echo $(((f[11] + f[12]) * 1000000000 / $(getconf CLK_TCK)))
  fi
}

start a "$3"
# Half an interval apart: two samplers reading the same sockets or processes at the same
# moment contend for the same locks and cache lines, which neither meets when run alone.
sleep "$(awk -v i="$interval" 'BEGIN { print i / 2 }')"
start b "$4"
sleep $((interval + 1)) # past the first sample, which comes after a baseline scan
a0=$(usage a "${pids[0]}") b0=$(usage b "${pids[1]}")
sleep "$duration"
a1=$(usage a "${pids[0]}") b1=$(usage b "${pids[1]}")
kill -0 "${pids[0]}" "${pids[1]}" 2>/dev/null || { echo "a sampler ended early" >&2; exit 1; }
echo "processes: $(find /proc -maxdepth 1 -name '[0-9]*' 2>/dev/null | wc -l); CPU from $([ -n "$cgroup_root" ] && echo 'cgroup cpuacct' || echo 'clock ticks')"
awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v n=$((duration / interval)) -v what="$which" -v A="$3" -v B="$4" 'BEGIN {
  unit = what == "top" ? "sample" : "listing"
  printf "%d %ss each\n%-50s %8.3f ms/%s\n%-50s %8.3f ms/%s\nB / A = %.2f\n", n, unit, A, a / n / 1e6, unit, B, b / n / 1e6, unit, (a > 0 ? b / a : 0)
}'
