#!/bin/sh
# Whole-process times of the three tools, side by side in one hyperfine run,
# against what a user would pick instead and against the floors:
#   kolmmake  usage example           vs ImageMagick's fractal plasma, 320x200 gray
#   kolmsoft  the usage example's map vs ImageMagick blurring the same raw map
#   kolmmesh  largest mesh (2 2)      vs floor_writer, which only writes its bytes
#   kolmexport largest mesh to glb2, stlb and plyb vs the usage example's
#             small mesh (10 10) in the same format
#   all of them                       vs do_nothing, a process that only starts
# Usage: bench/compare.sh [build folder, default build/release]
# RUNS (default 200) and WARMUP (default 20) set the runs of each command.
# Installs what it needs (hyperfine, ImageMagick) with scripts/install-deps.sh,
# and builds the release preset when a program is missing.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${RUNS:-200}"
warmup="${WARMUP:-20}"
# The real ImageMagick, whatever else is called convert on the PATH.
convert=/usr/bin/convert

scripts/install-deps.sh test >&2

for program in kolmmake kolmsoft kolmmesh kolmexport floor_writer do_nothing; do
  if ! [ -x "$build/bin/$program" ]; then
    echo "building $build: $program is missing" >&2
    cmake --preset release >&2 && cmake --build --preset release >&2
    build=build/release
    break
  fi
done
bin="$(cd "$build/bin" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmmake" kolm1.klm 20 6 128 >/dev/null
"$bin/kolmmesh" kolm1.klm reference.asc 319 199 2 2 >reference.con </dev/null
"$bin/floor_writer" floor.asc >floor.con
"$bin/kolmsoft" kolm1.klm kolm2.klm >/dev/null
"$bin/kolmmesh" kolm2.klm small.asc 319 199 10 10 >/dev/null </dev/null
if ! cmp -s reference.asc floor.asc || ! cmp -s reference.con floor.con; then
  echo "floor_writer does not write what kolmmesh writes: rebuild $build" >&2
  exit 1
fi

# Every tool asks before it overwrites, so each run starts without outputs.
hyperfine -N --style none --warmup "$warmup" --runs "$runs" --output=null \
  --prepare 'rm -f out.klm out.gray out.asc out.glb out.stl out.ply' --export-json times.json \
  -n do_nothing "$bin/do_nothing" \
  -n kolmmake "$bin/kolmmake out.klm 20 6 128" \
  -n plasma "$convert -size 320x200 plasma:fractal -depth 8 gray:out.gray" \
  -n kolmsoft "$bin/kolmsoft kolm1.klm out.klm" \
  -n blur "$convert -size 320x200 -depth 8 gray:kolm1.klm -blur 0x1 -depth 8 gray:out.gray" \
  -n kolmmesh "$bin/kolmmesh kolm1.klm out.asc 319 199 2 2" \
  -n floor_writer "$bin/floor_writer out.asc" \
  -n small_glb2 "$bin/kolmexport small.asc out.glb glb2" \
  -n large_glb2 "$bin/kolmexport reference.asc out.glb glb2" \
  -n small_stlb "$bin/kolmexport small.asc out.stl stlb" \
  -n large_stlb "$bin/kolmexport reference.asc out.stl stlb" \
  -n small_plyb "$bin/kolmexport small.asc out.ply plyb" \
  -n large_plyb "$bin/kolmexport reference.asc out.ply plyb" \
  >log 2>&1 || { cat log >&2; exit 1; }

python3 - "$runs" "$warmup" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
median = {name: r["median"] for name, r in results.items()}
print("%s runs of each command after %s warm-up runs, medians and means in ms" % (sys.argv[1], sys.argv[2]))
print()
print("%-13s %10s %10s %12s" % ("command", "median", "mean", "/ do_nothing"))
for name in ["do_nothing", "kolmmake", "plasma", "kolmsoft", "blur", "kolmmesh", "floor_writer",
             "small_glb2", "large_glb2", "small_stlb", "large_stlb", "small_plyb", "large_plyb"]:
    r = results[name]
    print("%-13s %10.3f %10.3f %12.2f" % (name, r["median"] * 1e3, r["mean"] * 1e3,
                                           r["median"] / median["do_nothing"]))
print()
def ratio(a, b, goal=None):
    value = median[a] / median[b]
    verdict = ""
    if goal is not None:
        verdict = "   goal %.1f: %s" % (goal, "met" if value <= goal else "missed")
    print("%-26s %8.2f%s" % ("%s / %s" % (a, b), value, verdict))
ratio("kolmmake", "do_nothing", 1.5)
ratio("kolmsoft", "do_nothing", 1.5)
ratio("kolmmesh", "floor_writer", 2.0)
ratio("kolmmesh", "do_nothing")
ratio("plasma", "kolmmake")
ratio("blur", "kolmsoft")
for format in ["glb2", "stlb", "plyb"]:
    ratio("large_" + format, "small_" + format, 2.0)
value = median["large_stlb"] * 1e3
print("%-26s %8.2f   goal 18 ms: %s" % ("large_stlb in ms", value, "met" if value < 18 else "missed"))
EOF
