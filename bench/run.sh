#!/usr/bin/env bash
# Builds the project and runs every benchmark program, printing their figures.
# Some need an X display (the idle measurement); they skip themselves without one.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
ensure_packages "${build_packages[@]}" "${test_build_packages[@]}"
build_into build -DSTL2NFF_TESTS=ON
for program in build/bench/bench_*; do
    echo "== ${program##*/}"
    "$program" "$@"
done
echo "== batch.sh"
bench/batch.sh
echo "== batch_sync.sh"
bench/batch_sync.sh
