#!/bin/sh
# Renders the pictures of README's world in a few commands, from the very
# commands it shows: the map made (docs/world-shade.png, as gdaldem shades
# it), a part of it before and after the erosion in kolmview's relief
# (docs/world-eroded.png), kolmview's picture of the eroded map
# (docs/world-relief.png) and its mesh rendered by Blender headless on the
# CPU (docs/world-mesh.png). The terminal's picture is
# scripts/render-terminal-view.sh's. Run after a release build.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
docs="$PWD/docs"
scripts="$PWD/scripts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmworld" --size 4097x4097 --seed 7 terrain.tif >/dev/null
"$bin/kolmerode" --model landscape --thermal 35 terrain.tif eroded.tif >/dev/null
"$bin/kolmview" eroded.tif eroded.png relief 1 --width 512
"$bin/kolmexport" eroded.tif eroded.glb glb2 --max-error 2 --texture relief >/dev/null

gdal_translate -q -outsize 640 640 -r average terrain.tif small.tif
gdaldem hillshade -q -of PNG small.tif shade.png
convert shade.png -strip "$docs/world-shade.png"
for name in terrain eroded; do
  "$bin/kolmview" $name.tif $name-full.png relief 1
  convert $name-full.png -crop 512x512+1500+1100 +repage -resize 320x320 $name-crop.png
done
convert terrain-crop.png eroded-crop.png +append -strip "$docs/world-eroded.png"
convert eroded.png -strip "$docs/world-relief.png"
blender -b --factory-startup -noaudio --python "$scripts/render_tiles.py" -- eroded.glb "$work/render.png" \
  >/dev/null 2>&1
convert render.png -resize 640x400 -strip "$docs/world-mesh.png"
echo "docs/world-shade.png docs/world-eroded.png docs/world-relief.png docs/world-mesh.png"
