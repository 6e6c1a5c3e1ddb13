#!/usr/bin/env bash
# A long run of the real application at a refresh of one second while processes and loopback
# TCP connections come and go, to see whether memory or open descriptors grow over time.
#
#   bench/long-run.sh [SECONDS] [BUILD_DIR]      (default 600 s, build/)
#
# Runs `corvane --headless` with refreshSec=1 and the network section on (settings in a
# temporary XDG_CONFIG_HOME, runtime files in a temporary XDG_RUNTIME_DIR), beside a churn
# program that keeps starting short-lived processes under changing names (about 20 a second,
# each living 0.2 to 2 s) and opening loopback connections that move a little data and close
# after 0.5 to 3 s (about 8 a second). Every INTERVAL seconds (default 10) it prints:
#   elapsed time, corvane's RSS, threads and open descriptors, the same for its long-running
#   process sampler (corvane-top), how many network-sampler runs (corvane-nettop) are alive,
#   and how many snapshots have been printed.
# At the end: first and last reading (after a warm-up of WARMUP seconds, default 20), the
# growth between them and the largest values seen. Exit status 1 when corvane ended early,
# stopped printing snapshots, or left more than one network-sampler run alive at a reading.
#
# Needs a C++ compiler for the churn program (build-essential). Nothing is written outside
# the temporary folder.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-600}
build=$(cd "${2:-${CORVANE_BUILD_DIR:-$repo/build}}" 2>/dev/null && pwd) || { echo "long-run: no build folder ${2:-build}" >&2; exit 2; }
interval=${INTERVAL:-10}
warmup=${WARMUP:-20}
app=$build/bin/corvane

[[ $duration =~ ^[0-9]+$ ]] && ((duration > 0)) || { echo "usage: $0 [SECONDS] [BUILD_DIR]" >&2; exit 2; }
[[ $interval =~ ^[0-9]+$ ]] && ((interval > 0)) || { echo "long-run: INTERVAL must be a number of seconds" >&2; exit 2; }
[ -x "$app" ] || { echo "long-run: no $app (build first: scripts/build)" >&2; exit 1; }
cxx=${CXX:-c++}
command -v "$cxx" >/dev/null 2>&1 || { echo "long-run: no C++ compiler ($cxx) for the churn program" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-long-run.XXXXXX") || exit 1
app_pid=
churn_pid=
cleanup() {
  [ -n "$churn_pid" ] && kill -TERM "$churn_pid" 2>/dev/null
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null
  [ -n "$churn_pid" ] && wait "$churn_pid" 2>/dev/null
  [ -n "$app_pid" ] && wait "$app_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# --- the churn program -----------------------------------------------------------------------
cat >"$work/churn.cpp" <<'EOF'
// Keeps processes and loopback TCP connections coming and going until it is terminated.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
volatile std::sig_atomic_t stop = 0;

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Connection {
    int client;
    int server;
    double closeAt;
};
} // namespace

int main()
{
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGPIPE, SIG_IGN);
    std::srand(static_cast<unsigned>(getpid()));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::perror("churn: listener");
        return 1;
    }
    std::vector<Connection> open;
    char data[8192];
    std::memset(data, 'x', sizeof data);
    unsigned serial = 0;
    double nextProcess = now();
    double nextConnection = now();
    while (!stop) {
        const double t = now();
        if (t >= nextProcess) {
            nextProcess = t + 0.05;
            const pid_t pid = fork();
            if (pid == 0) {
                char name[16];
                std::snprintf(name, sizeof name, "churn-%u", serial % 500);
                prctl(PR_SET_NAME, name);
                usleep(static_cast<useconds_t>(200000 + std::rand() % 1800000));
                _exit(0);
            }
            ++serial;
        }
        if (t >= nextConnection) {
            nextConnection = t + 0.125;
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (c >= 0 && connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
                const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (s >= 0) {
                    const ssize_t sent = send(c, data, 1024 + std::rand() % 7000, 0);
                    if (sent > 0) {
                        char sink[8192];
                        [[maybe_unused]] const ssize_t got = recv(s, sink, sizeof sink, MSG_DONTWAIT);
                    }
                    [[maybe_unused]] const ssize_t back = send(s, data, 512, 0);
                    open.push_back({c, s, t + 0.5 + (std::rand() % 2500) / 1000.0});
                } else {
                    close(c);
                }
            } else if (c >= 0) {
                close(c);
            }
        }
        for (std::size_t i = 0; i < open.size();) {
            if (open[i].closeAt <= t) {
                close(open[i].client);
                close(open[i].server);
                open[i] = open.back();
                open.pop_back();
            } else {
                ++i;
            }
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        usleep(10000);
    }
    for (const Connection &c : open) {
        close(c.client);
        close(c.server);
    }
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    return 0;
}
EOF
"$cxx" -std=c++20 -O2 -o "$work/churn" "$work/churn.cpp" || { echo "long-run: cannot build the churn program" >&2; exit 1; }

# --- the application -------------------------------------------------------------------------
mkdir -p "$work/config/Corvane" "$work/runtime" "$work/data"
chmod 700 "$work/runtime"
cat >"$work/config/Corvane/Corvane.conf" <<'EOF'
[General]
refreshSec=1
listMax=10
networkMax=5
checkMemory=true
EOF
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

"$work/churn" &
churn_pid=$!
"$app" --headless >"$work/snapshots" 2>"$work/corvane.err" &
app_pid=$!

# VmRSS (KiB) and Threads of a process, and its open descriptors: "RSS THREADS FDS", or
# "- - -" when it is gone.
usage() {
  local pid=$1 rss threads fds
  [ -n "$pid" ] && [ -r "/proc/$pid/status" ] || { echo "- - -"; return; }
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  echo "${rss:--} ${threads:--} ${fds:--}"
}
# Direct children of corvane by program name.
children() {
  ps -o pid=,comm= --ppid "$app_pid" 2>/dev/null | awk -v name="$1" '$2 == name {print $1}'
}

printf '%8s  %10s %4s %4s  %10s %4s %4s  %6s  %9s\n' elapsed rss-KiB thr fds top-KiB thr fds nettop snapshots
readings=()
status=0
start=$SECONDS
next=$interval
while :; do
  sleep 1
  elapsed=$((SECONDS - start))
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "long-run: corvane ended after ${elapsed}s" >&2
    tail -n 20 "$work/corvane.err" >&2
    status=1
    app_pid=
    break
  fi
  ((elapsed >= next || elapsed >= duration)) || continue
  next=$((next + interval))
  top_pid=$(children corvane-top | head -n 1)
  nettops=$(children corvane-nettop | wc -l)
  read -r rss threads fds < <(usage "$app_pid")
  read -r trss tthreads tfds < <(usage "$top_pid")
  snapshots=$(wc -l <"$work/snapshots")
  printf '%7ss  %10s %4s %4s  %10s %4s %4s  %6s  %9s\n' "$elapsed" "$rss" "$threads" "$fds" "$trss" "$tthreads" "$tfds" "$nettops" "$snapshots"
  ((elapsed >= warmup)) && readings+=("$elapsed $rss $threads $fds $trss $tthreads $tfds $nettops $snapshots")
  if ((nettops > 1)); then
    echo "long-run: $nettops network-sampler runs alive at once" >&2
    status=1
  fi
  ((elapsed >= duration)) && break
done

if ((${#readings[@]} >= 2)); then
  read -r t0 rss0 thr0 fds0 trss0 tthr0 tfds0 _ snaps0 <<<"${readings[0]}"
  read -r t1 rss1 thr1 fds1 trss1 tthr1 tfds1 _ snaps1 <<<"${readings[-1]}"
  max() { local i=$1 m=0 r v; for r in "${readings[@]}"; do v=$(awk -v i="$i" '{print $i}' <<<"$r"); [[ $v =~ ^[0-9]+$ ]] && ((v > m)) && m=$v; done; echo "$m"; }
  growth() { [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ ]] && echo $(($2 - $1)) || echo "?"; }
  echo
  echo "summary over ${t0}s .. ${t1}s (after a ${warmup}s warm-up):"
  printf '  %-26s %10s %10s %8s %10s\n' "" first last growth max
  printf '  %-26s %10s %10s %8s %10s\n' "corvane RSS (KiB)" "$rss0" "$rss1" "$(growth "$rss0" "$rss1")" "$(max 2)"
  printf '  %-26s %10s %10s %8s %10s\n' "corvane threads" "$thr0" "$thr1" "$(growth "$thr0" "$thr1")" "$(max 3)"
  printf '  %-26s %10s %10s %8s %10s\n' "corvane descriptors" "$fds0" "$fds1" "$(growth "$fds0" "$fds1")" "$(max 4)"
  printf '  %-26s %10s %10s %8s %10s\n' "corvane-top RSS (KiB)" "$trss0" "$trss1" "$(growth "$trss0" "$trss1")" "$(max 5)"
  printf '  %-26s %10s %10s %8s %10s\n' "corvane-top descriptors" "$tfds0" "$tfds1" "$(growth "$tfds0" "$tfds1")" "$(max 7)"
  printf '  %-26s %10s\n' "corvane-nettop alive (max)" "$(max 8)"
  rate=$(awk -v a="$snaps0" -v b="$snaps1" -v s=$((t1 - t0)) 'BEGIN { printf "%.2f", (s > 0 ? (b - a) / s : 0) }')
  printf '  %-26s %10s %10s  (%s a second)\n' "snapshots printed" "$snaps0" "$snaps1" "$rate"
  if [ "$snaps1" = "$snaps0" ]; then
    echo "long-run: no snapshot was printed after the warm-up" >&2
    status=1
  fi
fi
if [ -s "$work/corvane.err" ]; then
  echo
  echo "corvane's messages (last lines):"
  tail -n 10 "$work/corvane.err"
fi
exit "$status"
