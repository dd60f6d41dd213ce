#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a few seconds
# (FUZZ_SECONDS, 5 by default). A finding stops the run with the input that
# caused it in build/fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-5}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings
for fuzzer in build/fuzz/bin/*_fuzzer; do
  echo "== $(basename "$fuzzer") for ${seconds}s"
  log=build/fuzz/findings/$(basename "$fuzzer").log
  if ! "$fuzzer" -max_total_time="$seconds" -artifact_prefix=build/fuzz/findings/ >"$log" 2>&1; then
    tail -40 "$log"
    exit 1
  fi
  tail -1 "$log"
done
