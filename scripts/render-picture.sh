#!/bin/sh
# Renders docs/kolmexport-terrain.png: the chain's map as its largest mesh,
# simplified and exported to glb with the map's picture as texture,
# imported into Blender and rendered headless on the CPU. Run after a
# release build.
set -eu
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmmake" kolm1.klm 20 6 128 >/dev/null
"$bin/kolmsoft" kolm1.klm kolm2.klm >/dev/null
"$bin/kolmmesh" kolm2.klm surface2.asc 319 199 2 2 >/dev/null
"$bin/kolmview" kolm2.klm surface2.png screen 1
"$bin/kolmexport" surface2.asc surface2.glb glb2 --texture surface2.png --max-error 1 --scale 1,1,0.5 >/dev/null
blender -b --factory-startup -noaudio --python "$OLDPWD/tests/blender_look.py" -- surface2.glb "$work/render.png" >/dev/null 2>&1
cp render.png "$OLDPWD/docs/kolmexport-terrain.png"
echo "docs/kolmexport-terrain.png"
