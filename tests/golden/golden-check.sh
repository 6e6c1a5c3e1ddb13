#!/usr/bin/env bash
# End-to-end checks on fixture trees against checked-in outputs that a person can read: the
# output is flattened (tests/golden/flatten.py) into one `N.key.path = value` line per leaf,
# sorted, so a changed value shows as one changed line.
#
#   golden-check.sh headless BIN_DIR FIXTURES_DIR   `corvane --headless` on fixture /proc and
#                                                   /sys trees with a prepared sampler
#   golden-check.sh nettop BIN_DIR FIXTURES_DIR     the network monitor's result of two
#                                                   prepared sampler runs
#
# After an intended change of the output, rewrite the expected files with
#   CORVANE_UPDATE_GOLDEN=1 ctest --test-dir build -R golden
# and review the diff line by line before committing it.
set -euo pipefail
what=$1
bin=$2
fixtures=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/err.txt"

case $what in
  headless)
    expected=$here/headless-fixture.txt
    # One /sys tree holding the network, block, power-supply and hwmon fixtures.
    mkdir -p "$work/sys" "$work/config/Corvane"
    cp -a "$fixtures/sys-hw/." "$work/sys/"
    cp -a "$fixtures/sys-hwmon/." "$work/sys/"
    # The network monitor stays off: its sampler reads live sockets. A one-second refresh,
    # since the second snapshot comes an interval after the first.
    printf '[General]\nnetworkMax=0\nrefreshSec=1\nlistMax=10\n' > "$work/config/Corvane/Corvane.conf"
    XDG_CONFIG_HOME=$work/config \
    CORVANE_FEED_FILE=$fixtures/top/two-samples.txt \
    CORVANE_FEED_HOLD_MS=5000 \
    LC_ALL=C.UTF-8 \
      "$bin/corvane" --headless --samples 2 \
        --top-program "$bin/corvane-test-feeder" \
        --procfs "$fixtures/proc-hw" --sysfs "$work/sys" \
        > "$work/out.jsonl" 2> "$work/err.txt"
    ;;
  nettop)
    expected=$here/nettop-fixture.txt
    LC_ALL=C.UTF-8 "$bin/corvane-test-nettop-replay" \
      "$fixtures/nettop-monitor/first.csv" "$fixtures/nettop-monitor/second.csv" \
      "$fixtures/nettop-monitor/invalid-utf8.csv" \
      > "$work/out.jsonl" 2> "$work/err.txt"
    ;;
  *)
    echo "golden-check.sh: unknown check '$what' (headless or nettop)" >&2
    exit 2
    ;;
esac

/usr/bin/python3 "$here/flatten.py" < "$work/out.jsonl" > "$work/out.txt"

if [ "${CORVANE_UPDATE_GOLDEN:-}" = 1 ]; then
  cp "$work/out.txt" "$expected"
  echo "updated $expected"
  exit 0
fi
if ! diff -u "$expected" "$work/out.txt"; then
  echo "$what output differs from $expected (stderr follows)" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
echo "1 passed, 0 failed"
