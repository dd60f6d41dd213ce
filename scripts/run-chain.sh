#!/bin/sh
# Builds the tools and runs the main job in a fresh folder, scratch/: a
# landscape from seed 6, smoothed and turned into a mesh, as a user at the
# console sees it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
# The tools alone: the test libraries need not be installed.
cmake --preset release -DKOLM_TESTS=OFF >/dev/null
cmake --build --preset release
bin="$PWD/build/release/bin"
rm -rf scratch && mkdir scratch && cd scratch
run() { echo "\$ $*"; "$bin/$@"; }
run kolmmake kolm1.klm 20 6 128
run kolmsoft kolm1.klm kolm2.klm
run kolmmesh kolm2.klm surface1.asc 319 199 10 10
ls -l
