#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for a bounded
# time from its committed seeds, all at once. New inputs go to a scratch corpus
# in the build folder, so the committed seeds stay as they are. A crash, a hang
# (an input taking over 10 s), a sanitizer report or a leak fails the run.
#   FUZZ_SCALE=0.1 fuzz/run.sh      shorter runs (each at least 3 s)
#   fuzz/run.sh NAME...             only the named targets
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh

# Seconds for each target at full length.
declare -A seconds=(
    [num_text]=20
    [conversion]=20
    [line_editor]=20
    [chain_restore]=60
    [batch_differential]=60
)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTL2NFF_FUZZ=ON -DSTL2NFF_WERROR=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" >build-fuzz/build.log 2>&1 || {
    cat build-fuzz/build.log
    exit 1
}

# Every target that fuzz/CMakeLists.txt declares, unless names were given (a
# program left in build-fuzz/ by an older checkout is not one of them).
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    mapfile -t names < <(sed -n 's/^stl2nff_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
if [ ${#names[@]} -eq 0 ]; then
    echo "no fuzz targets"
    exit 0
fi

scale=${FUZZ_SCALE:-1}
pids=()
for name in "${names[@]}"; do
    full=${seconds[$name]:-20}
    time=$(awk -v s="$full" -v k="$scale" 'BEGIN { t = int(s * k + 0.5); print (t < 3 ? 3 : t) }')
    work=build-fuzz/work/$name
    rm -rf "$work" && mkdir -p "$work" build-fuzz/artifacts
    echo "fuzz_$name: ${time} s"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "build-fuzz/fuzz/fuzz_$name" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
        "$work" "fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$' || true)
        echo "fuzz_$name: clean, ${runs:-?} runs"
    else
        failed=1
        echo "fuzz_$name: FAILED (build-fuzz/$name.log):"
        tail -n 60 "build-fuzz/$name.log"
    fi
done
exit $failed
