#!/usr/bin/env bash
# What the tray application costs while it runs: side by side for the same window of time,
#   (a) corvane in the tray (Xvfb + trayer) with default settings (network section on),
#   (b) corvane in the tray with networkMax=0 (network monitor off),
#   (c) btop refreshing every 3 s in a pseudo-terminal (tmux),
#   (d) conky updating every 3 s to its standard output (CPU, memory, loopback traffic and
#       the five busiest processes),
# on a machine with at least ~200 processes (idle sleepers are added when there are fewer).
#
# CPU is the cgroup v1 cpuacct count where that hierarchy is writable: at the start of the
# window each program and its live descendants move into a group of their own, whose
# cpuacct.usage (nanoseconds) then counts everything they and what they start run, finished
# processes included. Elsewhere, or with USAGE_TICKS=1, it is process accounting in clock
# ticks (10 ms: coarse for a window of minutes at a tenth of a percent): utime+stime of the
# program and every descendant, live ones read from /proc/PID/stat, finished ones through the
# waiting parent's cutime/cstime, taken at the start and at the end of the window. The tick
# split (the program itself, finished and live children) is printed either way. Peak RSS is
# corvane's VmHWM.
#
#   bench/app-usage.sh [SECONDS] [BUILD_DIR]     (default 120 s, build/)
#
# Targets: (a) <= 0.15% of one core and <= (c) / 3; (b) <= 0.5 x (c); corvane's VmHWM <= 60 MiB.
# Needs btop and conky (benchmark only, not build or test dependencies):
# apt-get install -y btop conky-std.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tray-desktop.sh
source "$repo/bench/tray-desktop.sh"
duration=${1:-120}
build=$(cd "${2:-${CORVANE_BUILD_DIR:-$repo/build}}" && pwd) || exit 2
app=$build/bin/corvane
min_procs=${MIN_PROCS:-200}
warmup=${WARMUP:-6}
hz=$(getconf CLK_TCK)

[[ $duration =~ ^[0-9]+$ ]] && ((duration > 0)) || { echo "usage: $0 [SECONDS] [BUILD_DIR]" >&2; exit 2; }
[ -x "$app" ] || { echo "no $app: build first (scripts/build)" >&2; exit 1; }
for tool in Xvfb trayer tmux dbus-daemon xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done
for peer in btop:btop conky:conky-std; do
  command -v "${peer%%:*}" >/dev/null && continue
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing ${peer#*:} (benchmark only)" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${peer#*:}" >&2 ||
      { echo "cannot install ${peer#*:}" >&2; exit 1; }
  else
    echo "${peer%%:*} is missing: sudo apt-get install ${peer#*:}" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-usage.XXXXXX")
pids=()
sleepers=()
tmux_sock=$work/tmux.sock

cleanup() {
  local pid
  tmux -S "$tmux_sock" kill-server 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  if ((${#sleepers[@]} > 0)); then
    kill "${sleepers[@]}" 2>/dev/null
    wait "${sleepers[@]}" 2>/dev/null
  fi
  rm -rf -- "$work"
}
# The corvane instances start in accounting groups of their own; btop (started by tmux) and
# conky join theirs at the start of the window.
cgroup_setup
trap 'cleanup; cgroup_cleanup' EXIT
trap 'exit 130' INT TERM

count_processes() { find /proc -maxdepth 1 -name '[0-9]*' | wc -l; }

# Idle processes up to the minimum, so process lists are as long as on a desktop.
have=$(count_processes)
for ((i = have; i < min_procs; ++i)); do
  sleep 100000 &
  sleepers+=($!)
done

# --- desktop: X server and tray host
declare -A app_pid
start_tray_desktop
start_corvane default
start_corvane nonet networkMax=0

# btop at a 3 s refresh, alone in a tmux pane of a usual terminal size.
mkdir -p "$work/btop/config/btop"
printf 'update_ms = 3000\n' >"$work/btop/config/btop/btop.conf"
tmux -S "$tmux_sock" -f /dev/null new-session -d -x 160 -y 48 \
  -e "XDG_CONFIG_HOME=$work/btop/config" -e TERM=xterm-256color btop
btop_pid=
find_btop() {
  local pane
  pane=$(tmux -S "$tmux_sock" list-panes -F '#{pane_pid}' 2>/dev/null | head -n 1)
  [ -n "$pane" ] || return 1
  if [ "$(cat "/proc/$pane/comm" 2>/dev/null)" = btop ]; then
    btop_pid=$pane
  else
    btop_pid=$(pgrep -P "$pane" -x btop | head -n 1)
  fi
  [ -n "$btop_pid" ]
}
wait_for 10 find_btop || { echo "btop did not start" >&2; exit 1; }

# conky at a 3 s update, printing to a file instead of drawing.
mkdir -p "$work/conky"
cat >"$work/conky/conky.conf" <<'EOF'
conky.config = {
    out_to_x = false, out_to_console = true, out_to_stderr = false, background = false,
    update_interval = 3, total_run_times = 0, top_cpu_separate = false,
    cpu_avg_samples = 1, net_avg_samples = 1,
}
conky.text = [[${cpu}% ${mem}/${memmax} ${downspeed lo} ${upspeed lo} ${top name 1} ${top cpu 1} ${top name 2} ${top cpu 2} ${top name 3} ${top cpu 3} ${top name 4} ${top cpu 4} ${top name 5} ${top cpu 5}]]
EOF
env -u DISPLAY conky -c "$work/conky/conky.conf" >"$work/conky/out.log" 2>"$work/conky/err.log" &
conky_pid=$!
pids+=("$conky_pid")

alive() { kill -0 "$1" 2>/dev/null; }
check_alive() {
  local name
  for name in default nonet; do
    alive "${app_pid[$name]}" || { echo "corvane ($name) ended early:" >&2; cat "$work/$name/err.log" >&2; exit 1; }
  done
  alive "$btop_pid" || { echo "btop ended early" >&2; exit 1; }
  alive "$conky_pid" || { echo "conky ended early:" >&2; cat "$work/conky/err.log" >&2; exit 1; }
}

echo "processes: $(count_processes) (${#sleepers[@]} idle ones added); warm-up ${warmup} s, window ${duration} s"
sleep "$warmup"
check_alive
use_cgroup=0
if [ -n "$cgroup_root" ]; then
  cgroup_join default "${app_pid[default]}" && cgroup_join nonet "${app_pid[nonet]}" &&
    cgroup_join btop "$btop_pid" && cgroup_join conky "$conky_pid" && use_cgroup=1
fi
if ((use_cgroup)); then
  read -r ua0 ub0 uc0 ud0 < <(echo "$(cgroup_ns default) $(cgroup_ns nonet) $(cgroup_ns btop) $(cgroup_ns conky)")
fi
read -r a0own a0wait a0live < <(cpu_parts "${app_pid[default]}")
read -r b0own b0wait b0live < <(cpu_parts "${app_pid[nonet]}")
read -r c0own c0wait c0live < <(cpu_parts "$btop_pid")
read -r d0own d0wait d0live < <(cpu_parts "$conky_pid")
sleep "$duration"
check_alive
if ((use_cgroup)); then
  read -r ua1 ub1 uc1 ud1 < <(echo "$(cgroup_ns default) $(cgroup_ns nonet) $(cgroup_ns btop) $(cgroup_ns conky)")
fi
read -r a1own a1wait a1live < <(cpu_parts "${app_pid[default]}")
read -r b1own b1wait b1live < <(cpu_parts "${app_pid[nonet]}")
read -r c1own c1wait c1live < <(cpu_parts "$btop_pid")
read -r d1own d1wait d1live < <(cpu_parts "$conky_pid")
# Nanoseconds of CPU in the window, from the groups or from the ticks.
ticks_ns() { echo $(($1 * 1000000000 / hz)); }
if ((use_cgroup)); then
  na=$((ua1 - ua0)) nb=$((ub1 - ub0)) nc=$((uc1 - uc0)) nd=$((ud1 - ud0))
  source_name="cgroup cpuacct"
else
  na=$(ticks_ns $((a1own + a1wait + a1live - a0own - a0wait - a0live)))
  nb=$(ticks_ns $((b1own + b1wait + b1live - b0own - b0wait - b0live)))
  nc=$(ticks_ns $((c1own + c1wait + c1live - c0own - c0wait - c0live)))
  nd=$(ticks_ns $((d1own + d1wait + d1live - d0own - d0wait - d0live)))
  source_name="clock ticks of ${hz} Hz"
fi

rss_a=$(hwm "${app_pid[default]}")
rss_b=$(hwm "${app_pid[nonet]}")
children_a=$(descendants "${app_pid[default]}" | tail -n +2 | while read -r p; do cat "/proc/$p/comm"; done | sort | uniq -c | tr -s ' \n' ' ')

pct() { awk -v t="$1" -v d="$duration" 'BEGIN { printf "%.3f", 100 * t / 1e9 / d }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1e6 }'; }
pa=$(pct "$na")
pb=$(pct "$nb")
pc=$(pct "$nc")
pd=$(pct "$nd")
ratio_a=$(awk -v a="$na" -v c="$nc" 'BEGIN { if (c > 0) printf "%.2f", a / c; else print "n/a" }')
ratio=$(awk -v b="$nb" -v c="$nc" 'BEGIN { if (c > 0) printf "%.2f", b / c; else print "n/a" }')
verdict() { awk -v v="$1" -v lim="$2" 'BEGIN { if (v == "n/a") print "n/a"; else print (v <= lim ? "met" : "NOT met") }'; }

echo "CPU from: $source_name"
printf '%-40s %10s %10s\n' "program" "CPU ms" "% of core"
printf '%-40s %10s %10s   target <= 0.15%%: %s\n' "(a) corvane, defaults (networkMax 5)" "$(ms "$na")" "$pa" "$(verdict "$pa" 0.15)"
printf '%-40s %10s %10s\n' "(b) corvane, networkMax 0" "$(ms "$nb")" "$pb"
printf '%-40s %10s %10s\n' "(c) btop, update_ms 3000" "$(ms "$nc")" "$pc"
printf '%-40s %10s %10s\n' "(d) conky, update_interval 3" "$(ms "$nd")" "$pd"
printf '  ticks: corvane itself %d (a), %d (b); finished children %d (a), %d (b); live children %d (a), %d (b)\n' \
  $((a1own - a0own)) $((b1own - b0own)) $((a1wait - a0wait)) $((b1wait - b0wait)) \
  $((a1live - a0live)) $((b1live - b0live))
printf 'ratio (a)/(c): %s   target <= 0.33: %s\n' "$ratio_a" "$(verdict "$ratio_a" 0.33)"
printf 'ratio (b)/(c): %s   target <= 0.5: %s\n' "$ratio" "$(verdict "$ratio" 0.5)"
printf 'corvane peak RSS (VmHWM): %s KiB (a), %s KiB (b)   target <= 61440 KiB: %s\n' \
  "$rss_a" "$rss_b" "$(verdict "$(((rss_a > rss_b ? rss_a : rss_b)))" 61440)"
printf 'live children of (a) at the end: %s\n' "${children_a:-none}"
