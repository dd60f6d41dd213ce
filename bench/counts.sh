#!/bin/sh
# The figures of each tool's main job that do not vary from run to run:
# instructions under callgrind, for the whole process and for the engine
# alone, and the peak resident memory. The engine is counted with callgrind
# collecting only inside its function; any allocating function that runs
# there shows up by name in that profile ("none" when none does). The heap
# total of the whole process comes from memcheck.
# Usage: bench/counts.sh [build folder, default build/release]
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bin="$(cd "$build/bin" && pwd)"
for program in kolmmake kolmsoft kolmmesh do_nothing floor_writer; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program: build $build first" >&2; exit 1; }
done
# valgrind and /usr/bin/time
scripts/install-deps.sh test >&2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/kolmmake" kolm1.klm 20 6 128 >/dev/null
"$bin/kolmsoft" kolm1.klm kolm2.klm >/dev/null

# name, engine function, command line; each run starts without its output.
jobs="do_nothing|-|do_nothing
kolmmake|GenerateLandscape|kolmmake out.klm 20 6 128
kolmsoft|SmoothPlane|kolmsoft kolm1.klm out.klm
kolmmesh_10|WriteScene|kolmmesh kolm2.klm out.asc 319 199 10 10
kolmmesh_2|WriteScene|kolmmesh kolm2.klm out.asc 319 199 2 2
floor_writer|-|floor_writer out.asc"

printf '%-13s %12s %12s %10s %7s %-12s %s\n' job instructions engine "maxRSS KiB" allocs "in engine" command
echo "$jobs" | while IFS='|' read -r name engine command; do
  # shellcheck disable=SC2086
  set -- $command
  program="$bin/$1"
  shift
  rm -f out.*
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$program" "$@" \
    </dev/null >/dev/null 2>cg.log
  total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' cg.log)
  inner="-"
  inside="-"
  if [ "$engine" != "-" ]; then
    rm -f out.*
    valgrind --tool=callgrind --toggle-collect="$engine*" --callgrind-out-file=engine.out \
      "$program" "$@" </dev/null >/dev/null 2>engine.log
    inner=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' engine.log)
    inside=$(callgrind_annotate --threshold=100 engine.out 2>/dev/null |
      grep -oE 'malloc|calloc|realloc|operator new|mmap|brk' | sort -u | tr '\n' ' ')
    inside="${inside:-none}"
  fi
  rm -f out.*
  /usr/bin/time -v "$program" "$@" </dev/null >/dev/null 2>time.log
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.log)
  rm -f out.*
  valgrind --tool=memcheck "$program" "$@" </dev/null >/dev/null 2>mc.log
  allocs=$(sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' mc.log | tr -d ,)
  printf '%-13s %12s %12s %10s %7s %-12s %s\n' "$name" "$total" "$inner" "$rss" "$allocs" "$inside" "$command"
done
