#!/bin/sh
# Installs the build into a scratch prefix, as `cmake --install` does for a
# user, and checks that every tool runs from there with its manual page.
# Usage: install_test.sh build-dir tool...
set -eu
build=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for tool in "$@"; do
  test -x "$scratch/prefix/bin/$tool" || { echo "missing bin/$tool"; exit 1; }
  page="$scratch/prefix/share/man/man1/$tool.1"
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1) || { echo "$page does not render"; exit 1; }
  # man finds the page of a tool on the PATH in ../share/man beside it.
  found=$(env -u MANPATH PATH="$scratch/prefix/bin:$PATH" man -w "$tool" 2>&1) || true
  [ "$found" = "$page" ] || { echo "man -w $tool with the prefix on PATH: $found"; exit 1; }
  for section in NAME SYNOPSIS "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    echo "$rendered" | grep -q "^$section" || { echo "$tool.1 lacks $section"; exit 1; }
  done
  set +e
  "$scratch/prefix/bin/$tool" > "$scratch/usage" </dev/null
  code=$?
  set -e
  [ "$code" -eq 1 ] || { echo "$tool without arguments exited with $code"; exit 1; }
  grep -q "Usage: " "$scratch/usage" || { echo "$tool printed no usage"; exit 1; }
done
echo "installed and runs: $*"
