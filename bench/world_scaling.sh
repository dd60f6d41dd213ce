#!/bin/sh
# kolmworld's noise method on every core against fewer: the times of an
# 8193x8193 16-bit map with 1, 2, 4, 8 and all threads, side by side in one
# hyperfine run, then the time and peak memory of a 16385x16385 map; then
# an 8193x8193 PNG in a tmpfs (/dev/shm) on every count of threads from 1 to
# all, and the context switches and migrations of 1, 8 and all threads.
# Usage: bench/world_scaling.sh [build folder, default build/release]
# RUNS (default 5) sets the runs of each command, FORMAT (default r16) the
# file the maps of the first part go to; PNG_ONLY=1 runs the last part alone,
# MOST (default the cores) is its most threads: under `taskset -c 0-3` with
# MOST=15, fifteen threads share four cores, as on a machine others load.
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
shm="$(mktemp -d /dev/shm/world_scaling.XXXXXX)"
trap 'rm -rf "$work" "$shm"' EXIT
cd "$work"
# The raw (or FORMAT) maps, unless PNG_ONLY=1.
if [ "${PNG_ONLY:-0}" != 1 ]; then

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
fi

# The PNG in memory, where the file costs least: what is left is the tool's.
cd "$shm"
most="${MOST:-$cores}"
set --
threads=1
while [ "$threads" -le "$most" ]; do
  set -- "$@" -n "threads_$threads" "$bin/kolmworld --size 8193x8193 --threads $threads a.png"
  threads=$((threads + 1))
done
echo
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --style none --warmup 2 --runs "$runs" --output=null --prepare "rm -f a.png" \
  --export-json png.json "$@" >log 2>&1 || { cat log >&2; exit 1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$runs" "$most" "$cores" <<'EOF'
import json, sys
runs, most, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3]
results = json.load(open("png.json"))["results"]
fastest = {int(r["command"][8:]): min(r["times"]) for r in results}
median = {int(r["command"][8:]): r["median"] for r in results}
print("8193x8193 16-bit to .png in /dev/shm, %s cores, %s runs each after 2 warm-ups" % (cores, runs))
print()
print("%-8s %10s %10s %9s" % ("threads", "fastest", "median", "speed-up"))
for n in sorted(fastest):
    print("%-8d %7.1f ms %7.1f ms %9.2f" % (n, fastest[n] * 1e3, median[n] * 1e3, fastest[1] / fastest[n]))
# Against the best of fewer threads, fastest runs: 5 % is the runs' own noise.
worst, at = 0.0, 1
for n in sorted(fastest)[1:]:
    ratio = fastest[n] / min(fastest[m] for m in fastest if m < n)
    if ratio > worst:
        worst, at = ratio, n
print()
print("more threads never slower: worst %.2f times the best of fewer (at %d); goal 1.05 or less: %s"
      % (worst, at, "met" if worst <= 1.05 else "missed"))
value = fastest[1] / fastest[most]
print("%d >= 6 x one: %d threads / 1 thread: %.2f; goal 6 or more: %s"
      % (most, most, value, "met" if value >= 6 else "missed"))
EOF

if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  echo
  printf '%-8s %13s %10s %11s %8s\n' threads task-clock switches migrations faults
  for threads in 1 8 "$most"; do
    total=""
    run=0
    while [ "$run" -lt "$runs" ]; do
      rm -f a.png
      perf stat -x, -e task-clock,context-switches,cpu-migrations,page-faults -o perf.csv \
        "$bin/kolmworld" --size 8193x8193 --threads "$threads" a.png >/dev/null
      total="$total $(awk -F, '/task-clock/ { t = $1 } /context-switches/ { s = $1 }
        /cpu-migrations/ { m = $1 } /page-faults/ { f = $1 } END { print t "," s "," m "," f }' perf.csv)"
      run=$((run + 1))
    done
    # The medians of the runs.
    echo "$total" | python3 -c '
import sys, statistics
rows = [list(map(float, w.split(","))) for w in sys.stdin.read().split()]
m = [statistics.median(c) for c in zip(*rows)]
print("%-8s %10.1f ms %10d %11d %8d" % (sys.argv[1], m[0], m[1], m[2], m[3]))' "$threads"
  done
fi
