#!/usr/bin/env bash
# Merges the --json reports of many stl2nff-batch jobs (REPORTS/*.jsonl) and
# their exit statuses into one summary of the corpus as it stands, on
# standard output: the inputs, the outputs that exist, the inputs that
# failed on their latest try, the outputs that two inputs lead to, the jobs
# whose latest run did not end with status 0, and the reports that could not
# be read (a job killed while it wrote), each named on standard error too.
#   cluster/merge-reports.sh REPORTS [JOBLOG] > summary.json
# An input counts once however many reports name it (a rerun's report names
# the inputs of its part again, the outputs made before as skipped): it has
# failed when no report has it converted or skipped. Names are told apart by
# their bytes (input_bytes and output_bytes where they are not UTF-8). The
# statuses come from GNU parallel's job log when one is named (a job's last
# line there: its rerun), otherwise from REPORTS/*.status. Each report is
# read on its own and the lines are sorted on disk, so the corpus need not
# fit in memory. Exit status 0 when all is well, 1 when anything failed, two
# inputs met or a report was cut, 2 when REPORTS or JOBLOG cannot be read.
set -euo pipefail
me=${0##*/}
usage_error() {
    echo "$me: $*" >&2
    exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage_error "usage: $me REPORTS [JOBLOG]"
reports=$1
joblog=${2:-}
[ -d "$reports" ] || usage_error "$reports: no such folder of reports"
shopt -s nullglob
files=("$reports"/*.jsonl)
[ ${#files[@]} -gt 0 ] || usage_error "$reports: no reports (*.jsonl) in this folder"
[ -z "$joblog" ] || [ -f "$joblog" ] || usage_error "$joblog: no such job log"
export LC_ALL=C   # names sorted and compared byte for byte
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One line per report line: input key, output key, status, triangles, the
# failure as JSON, the output name as JSON. A key is the name's bytes in hex
# when it is not UTF-8, its JSON text otherwise; neither holds a tab.
line_fields='def key(bytes; text): if bytes then "x" + bytes else (text | @json) end;
    [key(.input_bytes; .input), key(.output_bytes; .output), .status, (.triangles // 0 | tostring),
     ({input} + (if .input_bytes then {input_bytes} else {} end) + {error} | @json), (.output | @json)]
    | join("\t")'
cut_reports=()
: >"$tmp/lines"
for report in "${files[@]}"; do
    if jq -r "$line_fields" "$report" >"$tmp/one" 2>"$tmp/error"; then
        cat "$tmp/one" >>"$tmp/lines"
    else
        echo "$me: $report: cut short or not JSON ($(head -n 1 "$tmp/error")); left out of the summary" >&2
        cut_reports+=("$report")
    fi
done

# Each input once: failed unless some report has it converted or skipped.
read -r inputs failed succeeded < <(sort -t "$(printf '\t')" -s -k1,1 "$tmp/lines" |
    awk -F '\t' -v failures="$tmp/failures" '
        function settle() {
            if (key == "") return
            ++inputs
            if (ok) ++succeeded
            else { ++failed; if (failure != "") print failure > failures }
        }
        $1 != key { settle(); key = $1; ok = 0; failure = "" }
        $3 == "converted" || $3 == "skipped" { ok = 1 }
        $3 == "failed" { failure = $5 }
        END { settle(); printf "%d %d %d\n", inputs, failed, succeeded }')

# Each output once: it exists when some report has it converted or skipped;
# two inputs that lead to it are a clash.
read -r outputs triangles < <(sort -t "$(printf '\t')" -s -k2,2 -k1,1 "$tmp/lines" |
    awk -F '\t' -v clashes="$tmp/clashes" '
        function settle() {
            if (key == "") return
            if (exists) { ++outputs; sum += most }
            if (inputs > 1) print name > clashes
        }
        $2 != key { settle(); key = $2; name = $6; exists = 0; inputs = 0; last = ""; most = 0 }
        $1 != last { ++inputs; last = $1 }
        $3 == "converted" || $3 == "skipped" { exists = 1 }
        $3 == "converted" && $4 + 0 > most { most = $4 + 0 }
        END { settle(); printf "%d %.0f\n", outputs, sum }')
touch "$tmp/failures" "$tmp/clashes"

if [ -n "$joblog" ]; then
    jobs=$(jq -R -s 'split("\n")[1:] | map(select(length > 0) | split("\t")
        | {job: (.[0] | tonumber), host: .[1], exit: (.[6] | tonumber), signal: (.[7] | tonumber)})
        | reduce .[] as $run ({}; .[$run.job | tostring] = $run) | [.[]]' "$joblog")
else
    jobs=$(for status in "$reports"/*.status; do
        job=${status##*/}
        printf '{"job": %s, "exit": %s}\n' "${job%.status}" "$(cat "$status")"
    done | jq -s .)
fi

summary=$(jq -n --argjson reports $((${#files[@]} - ${#cut_reports[@]})) \
    --argjson files "$inputs" --argjson converted "$outputs" --argjson failed "$failed" \
    --argjson skipped $((succeeded - outputs)) --argjson triangles "$triangles" \
    --slurpfile failures "$tmp/failures" --slurpfile clashes "$tmp/clashes" --argjson jobs "$jobs" \
    '{reports: $reports, cut_reports: $ARGS.positional, files: $files, converted: $converted,
      failed: $failed, skipped: $skipped, triangles: $triangles, failures: $failures,
      clashing_outputs: $clashes, jobs: ($jobs | length),
      failed_jobs: ($jobs | map(select(.exit != 0 or (.signal // 0) != 0)) | sort_by(.job))}' \
    --args "${cut_reports[@]}")
echo "$summary"
jq -e '.failed == 0 and .clashing_outputs == [] and .failed_jobs == [] and .cut_reports == []' <<<"$summary" >/dev/null
