#!/bin/sh
# kolmweb on kolmworld's 16385x16385 16-bit map (10 m cells, placed at
# 11.39,47.27): the whole folder's time on 1, 8 and all cores, the terrain
# tiles and Terrarium tiles a second, and the peak memory beside the map's.
# Usage: bench/web_speed.sh [build folder, default build/release]
# SIZE (default 16385) sets the map's side, RUNS (default 1) the runs of
# each command, of which the fastest counts.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bin="$(cd "$build/bin" && pwd)"
size="${SIZE:-16385}"
runs="${RUNS:-1}"
[ -x "$bin/kolmweb" ] && [ -x "$bin/kolmworld" ] || { echo "build $build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }
cores=$(nproc)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmworld" --size "${size}x$size" --seed 7 map.r16 >/dev/null
"$bin/kolmweb" --size "${size}x$size" --place 11.39,47.27 map.r16 site >counts
set --
for threads in 1 8 "$cores"; do
  set -- "$@" -n "threads_$threads" "$bin/kolmweb --threads $threads --size ${size}x$size --place 11.39,47.27 map.r16 out"
done
hyperfine -N --style none --runs "$runs" --output=null --prepare "rm -rf out" --export-json web.json "$@" \
  >log 2>&1 || { cat log >&2; exit 1; }
rm -rf out
/usr/bin/time -v "$bin/kolmweb" --size "${size}x$size" --place 11.39,47.27 map.r16 out >/dev/null 2>peak.time
python3 - "$size" "$cores" <<'PY'
import json, re, sys
size, cores = int(sys.argv[1]), int(sys.argv[2])
counts = open("counts").read()
terrain = int(re.search(r"Terrain: (\d+) tiles", counts).group(1))
dem = int(re.search(r"Terrarium: (\d+) tiles", counts).group(1))
best = {r["command"]: min(r["times"]) for r in json.load(open("web.json"))["results"]}
print("kolmweb on a %dx%d 16-bit map: %d terrain tiles, %d Terrarium tiles" % (size, size, terrain, dem))
for threads in sorted({1, 8, cores}):
    t = best["threads_%d" % threads]
    print("  %3d threads %8.2f s   %7.0f tiles a second (both kinds)" % (threads, t, (terrain + dem) / t))
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open("peak.time").read()).group(1)) / 1024
map_mib = 2 * size * size / 2**20
print("peak memory on all cores %8.1f MiB = %.2f x the map (%.1f MiB)" % (rss, rss / map_mib, map_mib))
PY
