#!/bin/sh
# A tiled world made, meshed and published with GNU parallel, the stages of
# scripts/slurm-world.sh (whose options it takes, and whose README part
# says what each stage makes): the whole map here, the tiles as parallel's
# jobs, here or on other machines, then the mosaic and the pyramid here.
#
#   scripts/parallel-world.sh [--sshlogin LOGINS] [--jobs N] slurm-world option... DIR [-- kolmworld option...]
#
#   --sshlogin LOGINS  parallel's --sshlogin (host1,host2 or 8/host1,:): the
#                      tiles' jobs run there over ssh, where DIR, this folder
#                      and the tools lie at the same paths (a shared file
#                      system)
#   --jobs N           jobs at once on each machine (default its cores)
# As with Slurm, every output is renamed into place once whole and a stage
# whose outputs are there is skipped: after a Ctrl-C or a lost machine the
# same command finishes the world with the same bytes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
stages=$here/slurm-world.sh
logins="" jobs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sshlogin) logins=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) break ;;
  esac
done
command -v parallel >/dev/null || { echo "parallel-world: no GNU parallel on PATH" >&2; exit 1; }

count=$("$stages" --stage count "$@")
"$stages" --stage whole "$@"
# The tiles with the same options, the task's index in front of them.
seq 0 $((count - 1)) | parallel --will-cite --halt now,fail=1 ${jobs:+--jobs "$jobs"} \
  ${logins:+--sshlogin "$logins" --workdir "$PWD"} -q "$stages" --stage tile --index {} "$@"
"$stages" --stage final "$@"
