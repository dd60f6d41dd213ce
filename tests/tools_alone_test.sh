#!/bin/sh
# Configures the tools alone, as scripts/run-chain.sh builds them, with the
# test libraries out of reach: the configuration must succeed, and the build
# must make exactly the given tools (no test, benchmark or fuzz program).
# Usage: tools_alone_test.sh source-dir tool...
set -eu
source=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S "$source" -B "$scratch/build" -G Ninja -DKOLM_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
built=$(ninja -C "$scratch/build" -t targets all | sed -n 's|^bin/\([^:]*\): .*|\1|p' | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
[ "$built" = "$expected" ] || { echo "builds [$built], not [$expected]"; exit 1; }
echo "configures without the test libraries and builds only: $expected"
