#!/usr/bin/env bash
# Compares the CPU cost per sample of corvane-top with procps top and with the floor (a
# program that only opens, reads and closes every /proc/PID/stat once per sample), on a
# machine with about 1000 extra idle processes, and reports corvane-top's peak resident
# size. corvane-top keeps those files open between samples, so it can go below the floor.
#
#   bench/compare-top.sh            (SAMPLES=10 EXTRA_PROCS=1000 CORVANE_TOP=build/bin/corvane-top)
#
# Targets: corvane-top <= 0.5 x top, ideally <= 1.3 x floor; peak RSS <= 4 MiB.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
samples=${SAMPLES:-10}
extra=${EXTRA_PROCS:-1000}
corvane_top=${CORVANE_TOP:-$repo/build/bin/corvane-top}
engine_stats=pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power

if [ ! -x "$corvane_top" ]; then
  cmake --build "$repo/build" --target corvane-top >/dev/null
fi
command -v top >/dev/null || { echo "procps top is not installed" >&2; exit 1; }

work=$(mktemp -d)
sleepers=()
cleanup() {
  if [ ${#sleepers[@]} -gt 0 ]; then
    kill "${sleepers[@]}" 2>/dev/null || true
    wait "${sleepers[@]}" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

g++ -O2 -std=c++20 -o "$work/read_floor" "$repo/bench/corvane-top/read_floor.cpp"
g++ -O2 -std=c++20 -o "$work/rusage_run" "$repo/bench/common/rusage_run.cpp"

for ((i = 0; i < extra; ++i)); do
  sleep 600 &
  sleepers+=($!)
done
sleep 1 # let them all reach their sleep

count_processes() { find /proc -maxdepth 1 -name '[0-9]*' | wc -l; }
procs=$(count_processes)

# run NAME COMMAND...: prints "NAME USER_US SYSTEM_US MAXRSS_KIB" after checking the exit status.
run() {
  local name=$1
  shift
  local u s rss status
  read -r u s rss status < <("$work/rusage_run" "$@")
  if [ "$status" != 0 ]; then
    echo "$name exited with status $status" >&2
    exit 1
  fi
  echo "$name $u $s $rss"
}

results=$(
  run top env TERM=dumb top -b -d 1 -n "$samples"
  run floor "$work/read_floor" "$samples" 1
  run corvane-top "$corvane_top" -l "$samples" -s 1 -u -n 10 -R -stats "$engine_stats"
)
procs_after=$(count_processes)
procs=$(((procs + procs_after) / 2))

echo "$results" | awk -v n="$samples" -v p="$procs" '
  { name[NR] = $1; cpu[$1] = $2 + $3; rss[$1] = $4 }
  END {
    printf "%d processes, %d samples each (corvane-top also takes one baseline scan)\n\n", p, n
    printf "%-12s %14s %16s %12s\n", "program", "CPU ms/sample", "us/proc/sample", "peak RSS"
    for (i = 1; i <= NR; ++i) {
      k = name[i]
      printf "%-12s %14.2f %16.3f %9.1f MiB\n", k, cpu[k] / n / 1000, cpu[k] / n / p, rss[k] / 1024
    }
    printf "\ncorvane-top / top   = %.2f   (target <= 0.5)\n", cpu["corvane-top"] / cpu["top"]
    printf "corvane-top / floor = %.2f   (ideally <= 1.3)\n", cpu["corvane-top"] / cpu["floor"]
    printf "corvane-top peak RSS = %.2f MiB   (target <= 4)\n", rss["corvane-top"] / 1024
  }'
