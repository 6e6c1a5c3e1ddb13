#!/usr/bin/env bash
# Compares the CPU cost of one run of corvane-nettop -L1 -m tcp -c with ss -tinpH
# (iproute2: the same socket dump with tcp_info and the same /proc scan for owners), side
# by side in alternating rounds, on a machine with about 1000 extra idle processes and 50
# open loopback connections; corvane-nettop runs cold (no files left by an earlier run),
# relisting (the owners' cache left, the socket listing removed: a full listing, as after
# a new connection), warm (both left, no connection made since: the known sockets are
# looked up one by one) and with no runtime folder at all; then, as the monitor runs it, one
# run that goes on (-L 0 -s 1): the cost of each listing after the first, with what it has
# learnt in memory (LISTINGS listings per run, CONTINUOUS_ROUNDS runs; the difference to a
# run of one listing, so the start is not counted). Reports the peak RSS too.
# CONNECTIONS=1000 is the busy server: one process holding 2,000 loopback sockets.
#
#   bench/compare-nettop.sh     (ROUNDS=20 EXTRA_PROCS=1000 CONNECTIONS=50 LISTINGS=6
#                                CONTINUOUS_ROUNDS=3 CORVANE_NETTOP=build/bin/corvane-nettop)
#
# Targets: corvane-nettop <= 0.5 x ss per run; a listing of a run that goes on <= 5 ms with
# 2,000 sockets in one process; peak RSS <= 4 MiB. Beside the listing, the kernel's own cost
# of the same request (bench/corvane-nettop/dump_cost): the floor on this machine.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-20}
extra=${EXTRA_PROCS:-1000}
connections=${CONNECTIONS:-50}
listings=${LISTINGS:-6}
continuous_rounds=${CONTINUOUS_ROUNDS:-3}
nettop=${CORVANE_NETTOP:-$repo/build/bin/corvane-nettop}

if [ ! -x "$nettop" ]; then
  cmake --build "$repo/build" --target corvane-nettop >/dev/null
fi
if ! command -v ss >/dev/null; then
  echo "ss (iproute2) is not installed: apt-get install -y iproute2" >&2
  exit 1
fi

work=$(mktemp -d)
children=()
cleanup() {
  if [ ${#children[@]} -gt 0 ]; then
    kill "${children[@]}" 2>/dev/null || true
    wait "${children[@]}" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

g++ -O2 -std=c++20 -o "$work/loopback_pairs" "$repo/bench/corvane-nettop/loopback_pairs.cpp"
g++ -O2 -std=c++20 -o "$work/rusage_run" "$repo/bench/common/rusage_run.cpp"
g++ -O2 -std=c++20 -o "$work/dump_cost" "$repo/bench/corvane-nettop/dump_cost.cpp"

for ((i = 0; i < extra; ++i)); do
  sleep 600 &
  children+=($!)
done
# The helper holds two descriptors per connection.
if [ "$(ulimit -n)" -lt $((2 * connections + 64)) ]; then
  ulimit -n $((2 * connections + 64)) || { echo "cannot allow $((2 * connections + 64)) open files" >&2; exit 1; }
fi
mkfifo "$work/ready"
"$work/loopback_pairs" "$connections" >"$work/ready" &
children+=($!)
read -r line <"$work/ready"
[ "$line" = ready ] || { echo "loopback_pairs did not start" >&2; exit 1; }
sleep 1 # let the sleepers reach their sleep

# A process that ends while find reads /proc is no failure.
count_processes() { { find /proc -maxdepth 1 -name '[0-9]*' 2>/dev/null || true; } | wc -l; }
count_sockets() { ss -tanH | wc -l; }
procs=$(count_processes)
sockets=$(count_sockets)

runtime="$work/runtime"
mkdir -m 700 "$runtime"
cache="$runtime/corvane/nettop-inodes"
listing="$runtime/corvane/nettop-sockets"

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

# The engine's invocation, and a check that the helper's sockets are in its output.
args=(-L1 -m tcp -c)
found=$(XDG_RUNTIME_DIR=$runtime "$nettop" "${args[@]}" | grep -c ',tcp4 127.0.0.1:' || true)
if [ "$found" -lt $((2 * connections)) ]; then
  echo "corvane-nettop listed only $found of the $((2 * connections)) loopback sockets" >&2
  exit 1
fi

results=$(
  for ((r = 0; r < rounds; ++r)); do
    run ss ss -tinpH
    rm -f "$cache" "$listing"
    run cold env XDG_RUNTIME_DIR="$runtime" "$nettop" "${args[@]}"
    rm -f "$listing"
    run relist env XDG_RUNTIME_DIR="$runtime" "$nettop" "${args[@]}"
    run warm env XDG_RUNTIME_DIR="$runtime" "$nettop" "${args[@]}"
    run nocache env -u XDG_RUNTIME_DIR "$nettop" "${args[@]}"
  done
)

# A sampler that goes on, where this one can.
if "$nettop" --help | grep -q -- '-s SECONDS'; then
  results+=$'\n'$(
    for ((r = 0; r < continuous_rounds; ++r)); do
      read -r u1 s1 _ < <(run one env XDG_RUNTIME_DIR="$runtime" "$nettop" -L 1 -s 1 -m tcp -c | cut -d' ' -f2-)
      read -r un sn rss < <(run many env XDG_RUNTIME_DIR="$runtime" "$nettop" -L "$listings" -s 1 -m tcp -c | cut -d' ' -f2-)
      echo "continuous $(((un + sn - u1 - s1) / (listings - 1))) 0 $rss"
    done
  )
  # The kernel's own answer to the listing's request, a second apart as the sampler asks: what
  # no sampler can go below on this machine, so the listing's own part is the difference.
  kernel=$(PAUSE_MS=1000 "$work/dump_cost" "$listings" "all, INFO (compat" |
    awk '/^all, INFO \(compat/ { print $(NF - 5) }')
fi

echo "$results" | awk -v n="$rounds" -v cn="$continuous_rounds" -v p="$procs" -v s="$sockets" -v kernel="${kernel:-}" '
  { cpu[$1] += $2 + $3; if ($4 > rss[$1]) rss[$1] = $4; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
  END {
    printf "%d processes, %d TCP sockets, %d rounds (each: ss, cold, relist, warm, no cache)\n\n", p, s, n
    printf "%-24s %12s %12s\n", "program", "CPU ms/run", "peak RSS"
    label["ss"] = "ss -tinpH"
    label["cold"] = "corvane-nettop cold"
    label["relist"] = "corvane-nettop relist"
    label["warm"] = "corvane-nettop warm"
    label["nocache"] = "corvane-nettop no cache"
    label["continuous"] = "-L 0 -s 1, per listing"
    for (i = 1; i <= k; ++i) {
      x = order[i]
      runs = x == "continuous" ? cn : n
      printf "%-24s %12.2f %9.2f MiB\n", label[x], cpu[x] / runs / 1000, rss[x] / 1024
    }
    printf "\nwarm    / ss = %.2f   (target <= 0.5)\n", cpu["warm"] / cpu["ss"]
    printf "relist  / ss = %.2f\n", cpu["relist"] / cpu["ss"]
    printf "cold    / ss = %.2f\n", cpu["cold"] / cpu["ss"]
    printf "nocache / ss = %.2f\n", cpu["nocache"] / cpu["ss"]
    m = rss["cold"]; if (rss["warm"] > m) m = rss["warm"]; if (rss["relist"] > m) m = rss["relist"]
    if (rss["nocache"] > m) m = rss["nocache"]
    printf "corvane-nettop peak RSS = %.2f MiB   (target <= 4)\n", m / 1024
    if (kernel != "" && ("continuous" in cpu)) {
      listing = cpu["continuous"] / cn / 1000
      printf "the kernel alone, the same request (dump_cost) = %.2f ms; the listing above it = %.2f ms\n", kernel, listing - kernel
    }
  }'
