#!/usr/bin/env bash
# End-to-end check of `corvane --headless` on fixture /proc and /sys trees with a prepared
# sampler: its output must equal headless-fixture.jsonl beside this script.
#
#   headless-golden.sh BIN_DIR FIXTURES_DIR
#
# After an intended change of the output, rewrite the expected file with
#   CORVANE_UPDATE_GOLDEN=1 ctest --test-dir build -R golden
# and review the diff before committing it.
set -euo pipefail
bin=$1
fixtures=$2
here=$(cd "$(dirname "$0")" && pwd)
expected=$here/headless-fixture.jsonl

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One /sys tree holding the network, block, power-supply and hwmon fixtures.
mkdir -p "$work/sys" "$work/config/Corvane"
cp -a "$fixtures/sys-hw/." "$work/sys/"
cp -a "$fixtures/sys-hwmon/." "$work/sys/"
# The network monitor stays off: its sampler reads live sockets. A one-second refresh, since
# the second snapshot comes an interval after the first.
printf '[General]\nnetworkMax=0\nrefreshSec=1\nlistMax=10\n' > "$work/config/Corvane/Corvane.conf"

XDG_CONFIG_HOME=$work/config \
CORVANE_FEED_FILE=$fixtures/top/two-samples.txt \
CORVANE_FEED_HOLD_MS=5000 \
LC_ALL=C.UTF-8 \
  "$bin/corvane" --headless --samples 2 \
    --top-program "$bin/corvane-test-feeder" \
    --procfs "$fixtures/proc-hw" --sysfs "$work/sys" \
    > "$work/out.jsonl" 2> "$work/err.txt"

if [ "${CORVANE_UPDATE_GOLDEN:-}" = 1 ]; then
  cp "$work/out.jsonl" "$expected"
  echo "updated $expected"
  exit 0
fi
if ! diff -u "$expected" "$work/out.jsonl"; then
  echo "headless output differs from $expected (stderr follows)" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
echo "1 passed, 0 failed"
