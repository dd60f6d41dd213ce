#!/bin/sh
# Builds and runs every test: the optimised build, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of
# each fuzz target.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
for preset in release sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
scripts/run-fuzzers.sh
