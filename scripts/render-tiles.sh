#!/bin/sh
# Renders docs/kolmexport-tiles.png: a world of 2 x 2 tiles from kolmworld,
# meshed by kolmexport tile by tile within 2 m, each glb with its own relief
# picture, the four imported side by side into Blender and rendered headless
# on the CPU. Run after a release build.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmworld" --seed 7 --tile-size 256 --tiles 0..1,0..1 world >/dev/null
"$bin/kolmexport" world/mosaic.vrt tiles glb2 --tile-size 256 --tiles 0..1,0..1 --max-error 2 --texture relief
blender -b --factory-startup -noaudio --python "$OLDPWD/scripts/render_tiles.py" -- tiles/*.glb "$work/render.png" \
  >/dev/null 2>&1
cp render.png "$OLDPWD/docs/kolmexport-tiles.png"
echo "docs/kolmexport-tiles.png"
