#!/usr/bin/env bash
# Converts the STL files of a NUL-separated list on several machines with GNU
# parallel: the list is cut into CHUNKS parts (split -n l/K/N), and each part
# is one stl2nff-batch job on whichever host has a free job slot, writing
# into WORK/nff with its --json report in WORK/reports/K.jsonl. Parallel's job
# log, WORK/jobs.log, holds every job's host and exit status; the exit status
# is the number of jobs that failed (0: every file converted).
#   cluster/parallel.sh WORK SSHLOGINS [CHUNKS]
# WORK is a folder that every host sees under the same path, holding
# all.list (find ... -print0 > WORK/all.list). SSHLOGINS is parallel's
# --sshlogin list: "node1,node2", "8/node1" for 8 jobs at once there, ":" for
# this machine. CHUNKS (default 64) should be a few times the job slots, so
# that a slow host holds up less. Rerun with STL2NFF_RESUME=1 to run only the
# jobs that failed (--resume-failed); stl2nff-batch -n skips outputs made.
set -euo pipefail
work=$(cd "$1" && pwd)
sshlogins=$2
chunks=${3:-64}
batch=${STL2NFF_BATCH:-stl2nff-batch}
mkdir -p "$work/nff" "$work/reports"
resume=()
[ "${STL2NFF_RESUME:-0}" = 0 ] || resume=(--resume-failed)
seq "$chunks" | parallel --sshlogin "$sshlogins" --workdir "$work" --joblog "$work/jobs.log" "${resume[@]}" \
    "split -n l/{}/$chunks -t '\\0' all.list | $batch -q -n --files-from - -0 --json -o nff > reports/{}.jsonl"
