#!/usr/bin/env bash
# Merges the --json reports of many stl2nff-batch jobs (REPORTS/*.jsonl) and
# their exit statuses into one summary on standard output: the reports, the
# files converted, failed and skipped, the triangles converted, each failed
# file's input and error, the outputs that two inputs lead to (names from a
# list go flat into -o's folder, so inputs of the same name in different
# folders meet there), and the jobs that did not end with status 0. The
# statuses come from GNU parallel's job log when one is named, otherwise from
# REPORTS/*.status (one number each, as the Slurm script writes them). Each
# report is summed on its own (jq -s holds one report, not the whole corpus),
# then the sums. Exit status 1 when anything failed or two inputs met.
#   cluster/merge-reports.sh REPORTS [JOBLOG] > summary.json
set -euo pipefail
reports=$1
joblog=${2:-}
shopt -s nullglob
files=("$reports"/*.jsonl)

if [ -n "$joblog" ]; then
    jobs=$(jq -R -s 'split("\n")[1:] | map(select(length > 0) | split("\t")
        | {job: (.[0] | tonumber), host: .[1], exit: (.[6] | tonumber), signal: (.[7] | tonumber)})' "$joblog")
else
    jobs=$(for status in "$reports"/*.status; do
        job=${status##*/}
        printf '{"job": %s, "exit": %s}\n' "${job%.status}" "$(cat "$status")"
    done | jq -s .)
fi
clashes=$(cat "${files[@]}" /dev/null | jq -r '"\(.output)\t\(.input)"' | sort -u | cut -f1 | uniq -d |
    jq -R -s 'split("\n") | map(select(length > 0))')

summary=$(for report in "${files[@]}"; do
    jq -s '{files: length,
            converted: (map(select(.status == "converted")) | length),
            failed: (map(select(.status == "failed")) | length),
            skipped: (map(select(.status == "skipped")) | length),
            triangles: (map(.triangles // 0) | add // 0),
            failures: map(select(.status == "failed") | {input, error})}' "$report"
done | jq -s --argjson reports "${#files[@]}" --argjson clashes "$clashes" --argjson jobs "$jobs" \
    '{reports: $reports,
      files: (map(.files) | add // 0),
      converted: (map(.converted) | add // 0),
      failed: (map(.failed) | add // 0),
      skipped: (map(.skipped) | add // 0),
      triangles: (map(.triangles) | add // 0),
      failures: (map(.failures) | add // []),
      clashing_outputs: $clashes,
      jobs: ($jobs | length),
      failed_jobs: ($jobs | map(select(.exit != 0 or (.signal // 0) != 0)) | sort_by(.job))}')
echo "$summary"
jq -e '.failed == 0 and .clashing_outputs == [] and .failed_jobs == []' <<<"$summary" >/dev/null
