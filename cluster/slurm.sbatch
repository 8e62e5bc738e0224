#!/usr/bin/env bash
# Converts the STL files of a NUL-separated list as a Slurm job array: task K
# of N takes the K-th of N parts of the list (split -n l/K/N) and converts it
# with one stl2nff-batch on the task's processors into nff/, its --json report
# in reports/K.jsonl and its exit status in reports/K.status (Slurm keeps it
# too: sacct -j JOB -X -o JobID,State,ExitCode). Submit from a folder that
# every node sees, holding all.list (find ... -print0 > all.list):
#   mkdir -p nff reports && sbatch --array=1-64 cluster/slurm.sbatch
#SBATCH --job-name=stl2nff
#SBATCH --cpus-per-task=8
#SBATCH --output=reports/%a.log
set -uo pipefail
task=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-1} + 1))
chunks=$SLURM_ARRAY_TASK_COUNT
batch=${STL2NFF_BATCH:-stl2nff-batch}
split -n "l/$task/$chunks" -t '\0' all.list |
    "$batch" -q -n -j "${SLURM_CPUS_PER_TASK:-1}" --files-from - -0 --json -o nff >"reports/$task.jsonl"
status=$?
echo "$status" >"reports/$task.status"
exit "$status"
