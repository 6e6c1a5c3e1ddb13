#!/usr/bin/env bash
# The Prometheus textfile as its readers take it: `corvane --headless --textfile DIR` on the
# fixture trees (with a prepared sampler) and on this machine, each file checked with
# `promtool check metrics` and scraped through a real node_exporter's textfile collector on a
# free loopback port. A reader that is not installed is skipped; status 77 when neither is.
#
#   textfile-check.sh BIN_DIR FIXTURES_DIR
set -euo pipefail
bin=$1
fixtures=$2

promtool=$(command -v promtool || true)
exporter=$(command -v prometheus-node-exporter || command -v node_exporter || true)
if [ -z "$promtool" ] && [ -z "$exporter" ]; then
  echo "textfile-check: neither promtool nor node_exporter is installed; skipped" >&2
  exit 77
fi
[ -n "$promtool" ] || echo "textfile-check: promtool is not installed (Debian's prometheus); its check is skipped" >&2

work=$(mktemp -d)
exporter_pid=
cleanup() {
  if [ -n "$exporter_pid" ]; then kill "$exporter_pid" 2>/dev/null || true; wait "$exporter_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config/Corvane" "$work/sys" "$work/fixture" "$work/machine"
printf '[General]\nnetworkMax=0\nrefreshSec=1\nlistMax=10\n' > "$work/config/Corvane/Corvane.conf"
cp -a "$fixtures/sys-hw/." "$work/sys/"
cp -a "$fixtures/sys-hwmon/." "$work/sys/"

echo "-- the fixture trees"
XDG_CONFIG_HOME=$work/config CORVANE_FEED_FILE=$fixtures/top/two-samples.txt CORVANE_FEED_HOLD_MS=5000 LC_ALL=C.UTF-8 \
  "$bin/corvane" --headless --samples 2 --top-program "$bin/corvane-test-feeder" \
    --procfs "$fixtures/proc-hw" --sysfs "$work/sys" --textfile "$work/fixture" > /dev/null
echo "-- this machine"
XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8 \
  "$bin/corvane" --headless --samples 2 --textfile "$work/machine" > /dev/null

status=0
fail() { echo "textfile-check: $*" >&2; status=1; }

for what in fixture machine; do
  file=$work/$what/corvane.prom
  [ -s "$file" ] || { fail "$what: no $file"; continue; }
  echo "$what: $(grep -vc '^#' "$file") series"
  for name in corvane_cpu_usage_ratio corvane_memory_used_bytes corvane_load1 corvane_process_cpu_usage_ratio; do
    grep -q "^$name[{ ]" "$file" || fail "$what: no $name"
  done
  if [ -n "$promtool" ]; then
    "$promtool" check metrics < "$file" || fail "$what: promtool check metrics found problems"
  fi
done
grep -q '^corvane_temperature_celsius{sensor="CPU Die"} 52$' "$work/fixture/corvane.prom" \
  || fail "fixture: the CPU Die sensor is not 52 celsius"

if [ -n "$exporter" ]; then
  for what in fixture machine; do
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults --collector.textfile \
      --collector.textfile.directory="$work/$what" > "$work/exporter-$what.log" 2>&1 &
    exporter_pid=$!
    if ! /usr/bin/python3 - "$port" "$work/$what/corvane.prom" "$what" <<'PY'
import re, sys, time, urllib.request
port, path, what = sys.argv[1], sys.argv[2], sys.argv[3]
deadline = time.monotonic() + 10
while True:
    try:
        body = urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=2).read().decode()
        break
    except OSError:
        if time.monotonic() > deadline:
            sys.exit(f"{what}: node_exporter did not answer on port {port}")
        time.sleep(0.1)
series = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
label = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
def samples(text):
    # An empty label is the same as none: node_exporter fills in the labels a series lacks.
    found = {}
    for line in text.splitlines():
        if not line.startswith("corvane_"):
            continue
        m = series.match(line)
        if not m:
            sys.exit(f"{what}: unreadable line {line!r}")
        labels = frozenset((k, v) for k, v in label.findall(m.group(2) or "") if v)
        found[(m.group(1), labels)] = float(m.group(3))
    return found
scraped = samples(body)
written = samples(open(path).read())
errors = [l for l in body.splitlines() if l.startswith("node_textfile_scrape_error")]
if errors != ["node_textfile_scrape_error 0"]:
    sys.exit(f"{what}: node_exporter could not read the file: {errors}")
lost = [k for k in written if scraped.get(k) != written[k]]
if lost:
    sys.exit(f"{what}: node_exporter does not serve {lost[:5]} as written")
print(f"{what}: node_exporter serves all {len(written)} series")
PY
    then
      cat "$work/exporter-$what.log" >&2
      status=1
    fi
    kill "$exporter_pid"; wait "$exporter_pid" 2>/dev/null || true; exporter_pid=
  done
fi
exit $status
