#!/bin/sh
# kolmworld's noise method on every core against fewer: the times of an
# 8193x8193 16-bit map with 1, 2, 4, 8 and all threads, side by side in one
# hyperfine run, then the time and peak memory of a 16385x16385 map.
# Usage: bench/world_scaling.sh [build folder, default build/release]
# RUNS (default 5) sets the runs of each command, FORMAT (default r16) the
# file the maps go to.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bin="$(cd "$build/bin" && pwd)"
runs="${RUNS:-5}"
format="${FORMAT:-r16}"
[ -x "$bin/kolmworld" ] || { echo "missing $bin/kolmworld: build $build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }
cores=$(nproc)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

set --
for threads in 1 2 4 8 "$cores"; do
  set -- "$@" -n "threads_$threads" "$bin/kolmworld --size 8193x8193 --threads $threads out.$format"
done
hyperfine -N --style none --warmup 1 --runs "$runs" --output=null --prepare "rm -f out.$format" \
  --export-json scaling.json "$@" >log 2>&1 || { cat log >&2; exit 1; }
python3 - "$runs" "$cores" "$format" <<'EOF'
import json, sys
results = json.load(open("scaling.json"))["results"]
median = {r["command"]: r["median"] for r in results}
one = median["threads_1"]
print("8193x8193 16-bit to .%s, %s runs each, medians" % (sys.argv[3], sys.argv[1]))
print()
print("%-10s %10s %10s" % ("threads", "ms", "speed-up"))
for r in results:
    print("%-10s %10.1f %10.2f" % (r["command"][8:], r["median"] * 1e3, one / r["median"]))
value = one / median["threads_" + sys.argv[2]]
print()
print("all %s threads / 1 thread: %.2f   goal 8 or more: %s" % (sys.argv[2], value, "met" if value >= 8 else "missed"))
EOF

/usr/bin/time -v "$bin/kolmworld" --size 16385x16385 "big.$format" >/dev/null 2>time.log
seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.log)
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.log)
bytes=$(wc -c <"big.$format")
echo
echo "16385x16385 16-bit to .$format: $seconds (m:ss), peak RSS $rss KiB, file $bytes bytes"
python3 -c "print('peak RSS / file bytes: %.3f' % ($rss * 1024 / $bytes))"
