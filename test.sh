#!/usr/bin/env bash
# Installs what is missing and runs every test in stages, several at a time:
#   build     the Release build with the tests (build/)
#   asan      the unit tests and whole conversions under AddressSanitizer and
#             UndefinedBehaviorSanitizer (build-asan/)
#   tsan      the same where threads meet, under ThreadSanitizer (build-tsan/)
#   fuzz      every fuzz target for a bounded time (build-fuzz/)
#   package   the Debian package, unpacked and started under an X server
#   tests     every test of the Release build with CTest, window tests included
#   exhaustive
#             the Release build's tests over every value of a type (all 2^32
#             floats), each on every processor (ctest -L exhaustive)
#   format    every tracked C++ file against .clang-format (clang-format-14)
#   windows   the Windows programs cross-built (build-windows/) and run under
#             Wine beside the Release build's Linux programs
# Each stage prints a line when it starts and when it ends, with its time; its
# output goes to build-logs/STAGE.log and is shown in full when it fails. A
# sanitizer stage also prints a line for each test program as it finishes. A
# table of the stages with what each checked, CTest's summary of the Release
# tests and the count of every stage's tests end the run; the exit status is 1
# when any stage failed. The stages that need an X server get
# one of their own, except the Release tests, which use DISPLAY when it is set.
#   STL2NFF_SANITIZERS=0 ./test.sh    skips asan and tsan, and fuzzes a tenth as long
set -uo pipefail
cd "$(dirname "$0")"
. tools/common.sh
ensure_packages "${build_packages[@]}" "${test_build_packages[@]}" "${test_packages[@]}"

# The terminal, for the lines that sanitizer stages print while they run (their
# own output goes to their logs).
exec 3>&1

logs=$PWD/build-logs
rm -rf "$logs"
mkdir -p "$logs"
run_start=$(date +%s.%N)
sanitizers=${STL2NFF_SANITIZERS:-1}
# Four builds run at once: each takes half the processors.
jobs=$((($(nproc) + 1) / 2))
[ "$jobs" -ge 2 ] || jobs=2
export GTEST_BRIEF=1 CTEST_OUTPUT_ON_FAILURE=1

xvfb_pids=()
cleanup() {
    local pid
    for pid in "${xvfb_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

# An Xvfb of our own for the Release tests (when no display is set) and one for
# the package check, which types into its window.
if [ -z "${DISPLAY:-}" ]; then
    start_xvfb || exit 1
    xvfb_pids+=("$xvfb_started_pid")
    export DISPLAY=$display_started
fi
start_xvfb || exit 1
xvfb_pids+=("$xvfb_started_pid")
package_display=$display_started

seconds_since() {
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}

# Runs one stage: its command with the output in build-logs/NAME.log, the
# start and end lines, and the outcome in build-logs/NAME.result. Only the
# sanitizer stages keep the terminal on descriptor 3 (a process that another
# stage leaves behind must not hold a pipe that test.sh's output goes into).
stage() {
    local name=$1
    shift
    local start terminal=-
    start=$(date +%s.%N)
    [[ $name == [at]san ]] && terminal=3
    printf '%8s s  %-8s started\n' "$(seconds_since "$run_start")" "$name"
    local outcome=ok
    "$@" >"$logs/$name.log" 2>&1 3>&"$terminal" || outcome=FAILED
    local took
    took=$(seconds_since "$start")
    echo "$outcome $took" >"$logs/$name.result"
    printf '%8s s  %-8s %s after %s s\n' "$(seconds_since "$run_start")" "$name" "$outcome" "$took"
    [ "$outcome" = ok ]
}

# A stage that does not run, and why.
skipped() {
    echo "skipped ($2)" >"$logs/$1.result"
    printf '%8s s  %-8s skipped (%s)\n' "$(seconds_since "$run_start")" "$1" "$2"
}

build_release() {
    configure_into build -DSTL2NFF_TESTS=ON && cmake --build build -j "$jobs"
}

release_tests() {
    ctest --test-dir build -j "$(nproc)" --timeout 600 -LE exhaustive
}

# One program at a time, each using every processor: after the stages whose
# window tests wait on timers (the Release tests and the Windows tests under
# Wine), which a machine kept busy by them could make late.
exhaustive_tests() {
    while [ ! -e "$logs/tests.result" ] || [ ! -e "$logs/windows.result" ]; do
        sleep 1
    done
    ctest --test-dir build -L exhaustive --timeout 900
}

check_package() {
    DISPLAY=$package_display packaging/check_package.sh build
}

# Builds the runner and the named test programs with a sanitizer option and
# runs them all at once, without a display (none of them needs one), each
# with its output in build-logs/STAGE-NAME.log, appended to the stage's log,
# and a line on the terminal as each finishes. A name written NAME:N runs
# that program in N shards at once (GoogleTest's GTEST_TOTAL_SHARDS). Extra
# CMake arguments come before the names, up to "--".
sanitized_suites() {
    local stage_name=$1 dir=$2 option=$3
    shift 3
    local cmake_args=()
    while [ "$1" != -- ]; do
        cmake_args+=("$1")
        shift
    done
    shift
    local names=("${@%%:*}")
    configure_into "$dir" "-D$option=ON" -DSTL2NFF_TESTS=ON "${cmake_args[@]}" || return 1
    cmake --build "$dir" -j "$jobs" --target stl2nff_runner "${names[@]/%/_tests}" || return 1
    local entry name shards shard runs=()
    for entry in "$@"; do
        name=${entry%%:*}
        shards=1
        [ "$entry" = "$name" ] || shards=${entry#*:}
        for ((shard = 0; shard < shards; shard++)); do
            runs+=("$name $shard $shards")
            run_suite "$stage_name" "$dir" "$name" "$shard" "$shards" &
        done
    done
    wait
    local run failed=0 outcome log
    for run in "${runs[@]}"; do
        read -r name shard shards <<<"$run"
        log=$logs/$stage_name-$name-$shard
        read -r outcome <"$log.outcome"
        echo "== $name$( ((shards == 1)) || echo " (shard $((shard + 1)) of $shards)") under $option: $outcome"
        [ "$outcome" = passed ] || failed=1
        cat "$log.log"
        rm -f "$log.log" "$log.outcome"
    done
    return $failed
}

# Runs one test program (or one shard of it) for sanitized_suites, with its
# outcome in build-logs/STAGE-NAME-SHARD.outcome and a line on descriptor 3.
run_suite() {
    local stage_name=$1 dir=$2 name=$3 shard=$4 shards=$5
    local log=$logs/$stage_name-$name-$shard start outcome=passed shown=$name
    ((shards == 1)) || shown="$name $((shard + 1))/$shards"
    start=$(date +%s.%N)
    env -u DISPLAY GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$shard" \
        "$dir/tests/${name}_tests" >"$log.log" 2>&1 3>&- || outcome=FAILED
    echo "$outcome" >"$log.outcome"
    printf '%8s s  %-8s %s %s after %s s (%s)\n' "$(seconds_since "$run_start")" "$stage_name" "$shown" "$outcome" \
        "$(seconds_since "$start")" "$(gtest_counts "$log.log" | awk '{ print $1 " passed, " $2 " failed, " $3 " skipped" }')" >&3
}

# The passed, failed and skipped tests in GoogleTest's summaries in a log
# ("[  SKIPPED ] 1 test." with GTEST_BRIEF, "1 test, listed below:" without).
gtest_counts() {
    awk '/^\[  PASSED  \] [0-9]+ tests?\./ { p += $4 }
         /^\[  FAILED  \] [0-9]+ tests?[.,]/ { f += $4 }
         /^\[  SKIPPED \] [0-9]+ tests?[.,]/ { s += $4 }
         END { print p + 0, f + 0, s + 0 }' "$1"
}

# The address sanitizer build optimises with -O1, as the sanitizer's authors
# advise: it compiles in a third of the time of -O3 and still inlines. Its
# warnings do not stop it (the Release build holds the code to no warnings; at
# -O1 GCC's range analysis warns of truncations that cannot happen).
asan_suites() {
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 sanitized_suites asan build-asan STL2NFF_SANITIZE \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" -DSTL2NFF_WERROR=OFF -- \
        core platform strings files console display conversion startup chain_restore nff batch:2
}

# The real reader's test leaves threads to the converter it starts and only
# reads files back: it runs in the Release and ASan stages, not under TSan.
# ThreadSanitizer holds every instrumented process for atexit_sleep_ms before
# it ends (1000 by default, to catch races with threads still running then);
# the batch suite starts some 250 programs one after another, so that sleep
# alone took four minutes at a few percent of the processor. A tenth of a
# second still lets running threads meet the exit; the batch suite runs in
# four shards at once besides.
tsan_suites() {
    GTEST_FILTER='-batch_reader.*' TSAN_OPTIONS="halt_on_error=1 exitcode=66 atexit_sleep_ms=100" \
        sanitized_suites tsan build-tsan STL2NFF_TSAN -- \
        console display conversion chain_restore batch:4
}

fuzz_targets() {
    if [ "$sanitizers" != 0 ]; then
        fuzz/run.sh
    else
        FUZZ_SCALE=0.1 fuzz/run.sh
    fi
}

# The Windows programs: cross-built by tools/build-windows.sh (FreeGLUT and
# GLEW built once and kept in build-windows/deps), then their tests under
# Wine, with a prefix in build-windows/wine and an Xvfb of their own, against
# the Linux programs of the Release build, whose stage it waits for.
windows_programs() {
    STL2NFF_JOBS=$jobs tools/build-windows.sh build-windows || return 1
    while [ ! -e "$logs/build.result" ]; do
        sleep 1
    done
    local outcome
    read -r outcome _ <"$logs/build.result"
    [ "$outcome" = ok ] || { echo "the Release build failed"; return 1; }
    start_xvfb || return 1
    local xvfb=$xvfb_started_pid status=0
    export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all DISPLAY=$display_started
    # A new prefix, without offering to download Wine's .NET and browser
    # stand-ins, which the program does not use.
    [ -e "$WINEPREFIX/system.reg" ] ||
        WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i >/dev/null 2>&1 || status=1
    if [ $status = 0 ]; then
        # Into a file, not a pipe: a Wine process left behind would keep a
        # pipe open. Without a window manager Wine repeats a warning about
        # the focus, left out here.
        local output=$logs/windows-tests.log
        STL2NFF_WINDOWS_PROGRAM=$PWD/build-windows/programs/stl2nff.exe \
            STL2NFF_WINDOWS_BATCH=$PWD/build-windows/programs/stl2nff-batch.exe \
            STL2NFF_WINDOWS_HELPER=$PWD/build-windows/programs/wine_helper.exe timeout 900 \
            build/tests/windows/windows_tests >"$output" 2>&1 || status=1
        grep -v 'XGetInputFocus returned the focused window' "$output"
        rm -f "$output"
    fi
    wineserver -k 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    return $status
}

# Lists every tracked .cpp and .h file that clang-format-14 would change, with
# the difference; fails when there is one.
check_format() {
    local file differ=0
    while IFS= read -r -d '' file; do
        if ! clang-format-14 --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" -; then
            differ=1
        fi
    done < <(git ls-files -z -- '*.cpp' '*.h')
    [ $differ -eq 0 ] && echo "$(git ls-files -- '*.cpp' '*.h' | wc -l) tracked C++ files, every one formatted"
    return $differ
}

stages=(format build asan tsan fuzz package tests exhaustive windows)
stage_pids=()
stage format check_format &
stage_pids+=($!)
{
    if stage build build_release; then
        stage package check_package &
        stage tests release_tests &
        stage exhaustive exhaustive_tests &
        wait
    else
        skipped package "the build failed"
        skipped tests "the build failed"
        skipped exhaustive "the build failed"
    fi
} &
stage_pids+=($!)
if [ "$sanitizers" != 0 ]; then
    stage asan asan_suites &
    stage_pids+=($!)
    stage tsan tsan_suites &
    stage_pids+=($!)
else
    skipped asan "STL2NFF_SANITIZERS=0"
    skipped tsan "STL2NFF_SANITIZERS=0"
fi
stage fuzz fuzz_targets &
stage_pids+=($!)
if (ensure_packages "${windows_packages[@]}") >"$logs/windows-packages.log" 2>&1; then
    stage windows windows_programs &
    stage_pids+=($!)
else
    skipped windows "the MinGW-w64 cross compiler or Wine cannot be installed"
fi
wait "${stage_pids[@]}"

failed=()
for name in "${stages[@]}"; do
    read -r outcome _ <"$logs/$name.result"
    if [ "$outcome" = FAILED ]; then
        failed+=("$name")
        echo
        echo "==== $name failed; its output ($logs/$name.log):"
        cat "$logs/$name.log"
    fi
done

# What a stage checked, from its log: its tests (passed, failed, skipped,
# added to the totals of every stage) or what else it counts.
total_passed=0 total_failed=0 total_skipped=0
stage_checked() {
    local log=$logs/$1.log counts=
    checked=
    [ -s "$log" ] || return 0
    case $1 in
    asan | tsan | windows) counts=$(gtest_counts "$log") ;;
    tests | exhaustive)
        # CTest: "N% tests passed, F tests failed out of T", and the skipped
        # ones listed under "The following tests did not run".
        counts=$(awk '/tests passed, .* tests failed out of/ { t = $NF; f = $4 }
                      / \(Skipped\)$/ { s++ }
                      END { print t - f - s, f + 0, s + 0 }' "$log")
        ;;
    format) checked=$(grep -o '^[0-9]* tracked C++ files' "$log" | sed 's/ tracked C++//') ;;
    fuzz) checked="$(grep -c '^fuzz_.*: clean' "$log") fuzz targets clean" ;;
    package) checked="$(grep -c '^== ' "$log") groups of checks" ;;
    esac
    if [ -n "$counts" ]; then
        local passed failed skipped
        read -r passed failed skipped <<<"$counts"
        total_passed=$((total_passed + passed))
        total_failed=$((total_failed + failed))
        total_skipped=$((total_skipped + skipped))
        checked="$passed tests passed, $failed failed, $skipped skipped"
    fi
}

echo
printf '%-10s %-10s %-8s %s\n' stage outcome seconds checked
for name in "${stages[@]}"; do
    read -r outcome took rest <"$logs/$name.result"
    stage_checked "$name"
    if [ "$outcome" = skipped ]; then
        printf '%-10s %-10s %s\n' "$name" "$outcome" "$took${rest:+ $rest}"
    else
        printf '%-10s %-10s %-8s %s\n' "$name" "$outcome" "$took" "$checked"
    fi
done
printf '%-10s %-10s %s\n' total "$([ ${#failed[@]} -eq 0 ] && echo ok || echo FAILED)" "$(seconds_since "$run_start")"
echo

# CTest's own summary of the Release tests, then the count of every stage's
# tests, close the run.
if [ -s "$logs/tests.log" ]; then
    sed -n '/tests passed, /,$p' "$logs/tests.log"
fi
echo "Every stage: $total_passed tests passed, $total_failed failed, $total_skipped skipped" \
    "(the Release and exhaustive tests, the sanitizer stages and the Windows tests)"
[ ${#failed[@]} -eq 0 ]
