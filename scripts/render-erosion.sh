#!/bin/sh
# Renders the README's pictures of erosion: the same part of a kolmworld map
# before and after kolmerode, in kolmview's relief (docs/erosion-relief.png)
# and rendered by Blender headless on the CPU (docs/erosion-blender.png).
# Run after a release build.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
docs="$PWD/docs"
script="$PWD/scripts/render_terrain.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmworld" --size 1025x1025 --seed 7 map.r16 >/dev/null
"$bin/kolmerode" --thermal 35 map.r16 eroded.r16 >/dev/null
for name in map eroded; do
  "$bin/kolmview" $name.r16 $name.png relief 1 >/dev/null
  convert $name.png -crop 512x512+300+300 +repage -resize 400x400 $name-crop.png
  blender -b --factory-startup -noaudio --python "$script" -- \
    $name.r16 1025 300 300 512 10 0 2000 "$work/$name-render.png" >/dev/null 2>&1
done
convert map-crop.png eroded-crop.png +append -strip "$docs/erosion-relief.png"
convert map-render.png eroded-render.png +append -resize 1000x -strip "$docs/erosion-blender.png"
echo "docs/erosion-relief.png docs/erosion-blender.png"
