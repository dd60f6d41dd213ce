#!/bin/sh
# The measures of terrain (bench/terrain_measure.cc) of kolmworld's default
# maps at 1025x1025, 2049x2049 and 4097x4097 (32-bit floats, 10 m cells),
# raw and eroded by kolmerode's default, beside the real DEM that Debian's
# python-matplotlib-data ships (jacksboro_fault_dem.npz, cells of 74 x
# 92.6 m), in one table, with the goals an eroded map is held to:
#   concavity theta 0.35..0.7 with R^2 >= 0.9; closed depressions over at
#   most 5 % of the map, the largest at most 1 %, fill at most 0.3 m a
#   sample; pits no more than the raw map's; the Laplacian's sd at most 1.5
#   times the raw map's; the change's sd after a 640 m blur at least a
#   quarter of its sd; every height within the raw map's range; and the
#   likeness to the raw map: the correlation after a 640 m blur at least
#   0.8 and the range at least 0.7 of the raw range.
# Usage: bench/terrain_measures.sh [build folder, default build/release]
# SIZES (default "1025 2049 4097") the sides, SEED (default 0) kolmworld's
# seed, ERODE (default none) more options of kolmerode, TALUS (default 35)
# the talus angle of the steps counted.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
sizes="${SIZES:-1025 2049 4097}"
seed="${SEED:-0}"
erode="${ERODE:-}"
talus="${TALUS:-35}"
dem=/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz

scripts/install-deps.sh test >&2

for program in kolmworld kolmerode terrain_measure; do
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

# NumPy of Debian's Python, which reads the DEM.
/usr/bin/python3 -c "import numpy; numpy.save('dem.npy', numpy.load('$dem')['elevation'].astype('<f4'))"
"$bin/terrain_measure" --talus "$talus" --cell-size 74x92.6 dem.npy >dem.txt

for size in $sizes; do
  "$bin/kolmworld" --size "${size}x$size" --seed "$seed" --depth 32f "raw$size.tif" >/dev/null
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  "$bin/kolmerode" $erode "raw$size.tif" "eroded$size.tif" >/dev/null
  end=$(date +%s.%N)
  echo "$start $end" >"erode$size.time"
  start=$(date +%s.%N)
  "$bin/terrain_measure" --talus "$talus" "raw$size.tif" >"raw$size.txt"
  end=$(date +%s.%N)
  echo "$start $end" >"measure$size.time"
  "$bin/terrain_measure" --talus "$talus" --before "raw$size.tif" "eroded$size.tif" >"eroded$size.txt"
done

python3 - "$sizes" "$seed" "$erode" "$talus" <<'EOF'
import sys
sizes, seed, erode, talus = sys.argv[1].split(), sys.argv[2], sys.argv[3], sys.argv[4]

def read(name):
    measures = {}
    for line in open(name):
        words = line.split()
        measures[words[0]] = {k: v for k, v in zip(words[1::2], words[2::2])}
    return measures

def seconds(name):
    start, end = open(name).read().split()
    return float(end) - float(start)

print("kolmworld --size NxN --seed %s --depth 32f, kolmerode %s(the default); talus %s degrees"
      % (seed, erode + " " if erode else "", talus))
print()
columns = ("map", "theta", "r2", "depr%", "largest%", "fill m", "in%", "through%", "pits%", "lapl/km",
           "chg sd", "40 m", "160 m", "640 m", "r640", "range", "max deg", "steep%", "in range")
print("%-14s" % columns[0] + "".join("%9s" % c for c in columns[1:]))

def row(name, m):
    c, d, change, like = m["concavity"], m["depressions"], m.get("change"), m.get("likeness")
    cells = [c["theta"], c["r2"], "%.2f" % (100 * float(d["share"])), "%.2f" % (100 * float(d["largest"])),
             "%.3g" % float(d["fill"]), "%.1f" % (100 * float(d["in"])), "%.1f" % (100 * float(d["through"])),
             "%.3f" % (100 * float(m["pits"]["share"])), "%.3g" % float(m["laplacian"]["sd"])]
    if change:
        cells += ["%.3g" % float(change[k]) for k in ("sd", "blur40", "blur160", "blur640")]
    else:
        cells += ["-"] * 4
    cells += [like["r640"], "%.3f" % float(like["range"])] if like else ["-"] * 2
    cells += ["%.1f" % float(m["thermal"]["max_angle"]), "%.3f" % (100 * float(m["thermal"]["steeper"])),
              m["bounds"].get("within", "-")]
    print("%-14s" % name + "".join("%9s" % c for c in cells))

row("real DEM", read("dem.txt"))
verdicts = []
for size in sizes:
    raw, eroded = read("raw%s.txt" % size), read("eroded%s.txt" % size)
    row("%s raw" % size, raw)
    row("%s eroded" % size, eroded)
    c, d, ch = eroded["concavity"], eroded["depressions"], eroded["change"]
    goals = [
        ("theta 0.35..0.7, R2 >= 0.9", 0.35 <= float(c["theta"]) <= 0.7 and float(c["r2"]) >= 0.9),
        ("depressions <= 5 %", float(d["share"]) <= 0.05),
        ("largest <= 1 %", float(d["largest"]) <= 0.01),
        ("fill <= 0.3 m", float(d["fill"]) <= 0.3),
        ("pits <= raw", float(eroded["pits"]["share"]) <= float(raw["pits"]["share"])),
        ("Laplacian <= 1.5 raw", float(eroded["laplacian"]["sd"]) <= 1.5 * float(raw["laplacian"]["sd"])),
        ("640 m >= sd / 4", float(ch["blur640"]) >= float(ch["sd"]) / 4),
        ("within the raw range", eroded["bounds"]["within"] == "yes"),
        ("like the raw (r640 >= 0.8, range >= 0.7)",
         float(eroded["likeness"]["r640"]) >= 0.8 and float(eroded["likeness"]["range"]) >= 0.7),
    ]
    verdicts.append((size, goals))
print()
for size, goals in verdicts:
    print("%s eroded: " % size + "; ".join("%s %s" % (g, "met" if ok else "missed") for g, ok in goals))
print()
for size in sizes:
    print("%s: kolmerode %.1f s, terrain_measure of the raw map %.1f s"
          % (size, seconds("erode%s.time" % size), seconds("measure%s.time" % size)))
EOF
