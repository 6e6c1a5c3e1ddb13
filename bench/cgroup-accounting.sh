# Sourced by the benchmarks that measure running programs (app-usage.sh, app/graph-usage.sh,
# compare-builds.sh): CPU accounting through the cgroup v1 cpuacct hierarchy, whose
# cpuacct.usage counts every task of a group in nanoseconds, finished ones included; clock
# ticks (10 ms) cannot tell 0.10 % of a core from 0.15 % in a few minutes.
#
# cgroup_setup            cgroup_root := a new group for this benchmark, or empty where the
#                         hierarchy is not writable or USAGE_TICKS is set (tick accounting)
# cgroup_enter NAME       the calling (sub)shell into group NAME: what it execs and starts is
#                         counted there
# cgroup_join NAME PID    PID and its live descendants into group NAME
# cgroup_ns NAME          nanoseconds of CPU of group NAME so far
# cgroup_cleanup          the groups removed once their tasks are gone (stragglers moved out)
# descendants PID         PID and every live process below it

cgroup_base=/sys/fs/cgroup/cpuacct

cgroup_setup() {
  cgroup_root=
  [ -z "${USAGE_TICKS:-}" ] || return 0
  [ -w "$cgroup_base" ] && [ -r "$cgroup_base/cpuacct.usage" ] || return 0
  local root=$cgroup_base/corvane-bench-$$
  mkdir "$root" 2>/dev/null && cgroup_root=$root
}

cgroup_enter() {
  mkdir -p "$cgroup_root/$1" && echo "$BASHPID" >"$cgroup_root/$1/tasks"
}

cgroup_join() {
  local p
  mkdir -p "$cgroup_root/$1" || return 1
  while read -r p; do
    echo "$p" >"$cgroup_root/$1/cgroup.procs" 2>/dev/null
  done < <(descendants "$2")
}

# descendants PID: PID and every live process below it, one a line.
descendants() {
  local p
  echo "$1"
  while read -r p; do
    descendants "$p"
  done < <(pgrep -P "$1")
}

cgroup_ns() { cat "$cgroup_root/$1/cpuacct.usage"; }

cgroup_cleanup() {
  [ -n "${cgroup_root:-}" ] && [ -d "$cgroup_root" ] || return 0
  local group p tries
  for group in "$cgroup_root"/*/; do
    [ -d "$group" ] || continue
    # Samplers may outlive corvane briefly; what is still there after 10 s moves out.
    for ((tries = 100; tries > 0; --tries)); do
      grep -q . "$group/tasks" 2>/dev/null || break
      sleep 0.1
    done
    while read -r p; do
      echo "$p" >"$cgroup_base/cgroup.procs" 2>/dev/null
    done <"$group/cgroup.procs"
    rmdir "$group" 2>/dev/null
  done
  rmdir "$cgroup_root" 2>/dev/null
}
