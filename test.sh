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
# table of the stages and CTest's summary of the Release tests end the run; the
# exit status is 1 when any stage failed. The stages that need an X server get
# one of their own, except the Release tests, which use DISPLAY when it is set.
#   STL2NFF_SANITIZERS=0 ./test.sh    skips asan and tsan, and fuzzes a tenth as long
set -uo pipefail
cd "$(dirname "$0")"
. tools/common.sh
ensure_packages "${build_packages[@]}" "${test_build_packages[@]}" "${test_packages[@]}"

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
# start and end lines, and the outcome in build-logs/NAME.result.
stage() {
    local name=$1
    shift
    local start
    start=$(date +%s.%N)
    printf '%8s s  %-8s started\n' "$(seconds_since "$run_start")" "$name"
    local outcome=ok
    "$@" >"$logs/$name.log" 2>&1 || outcome=FAILED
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

# One program at a time, each using every processor.
exhaustive_tests() {
    ctest --test-dir build -L exhaustive --timeout 900
}

check_package() {
    DISPLAY=$package_display packaging/check_package.sh build
}

# Builds the runner and the named test programs with a sanitizer option and
# runs them all at once, without a display (none of them needs one), each
# with its output in build-logs/STAGE-NAME.log, appended to the stage's log.
# Extra CMake arguments come before the names, up to "--".
sanitized_suites() {
    local stage_name=$1 dir=$2 option=$3
    shift 3
    local cmake_args=()
    while [ "$1" != -- ]; do
        cmake_args+=("$1")
        shift
    done
    shift
    configure_into "$dir" "-D$option=ON" -DSTL2NFF_TESTS=ON "${cmake_args[@]}" || return 1
    cmake --build "$dir" -j "$jobs" --target stl2nff_runner "${@/%/_tests}" || return 1
    local name pids=() failed=0
    for name in "$@"; do
        env -u DISPLAY "$dir/tests/${name}_tests" >"$logs/$stage_name-$name.log" 2>&1 &
        pids+=($!)
    done
    local i
    for i in "${!pids[@]}"; do
        name=${*:i+1:1}
        if wait "${pids[$i]}"; then
            echo "== $name under $option: passed"
        else
            echo "== $name under $option: FAILED"
            failed=1
        fi
        cat "$logs/$stage_name-$name.log"
        rm -f "$logs/$stage_name-$name.log"
    done
    return $failed
}

# The address sanitizer build optimises with -O1, as the sanitizer's authors
# advise: it compiles in a third of the time of -O3 and still inlines. Its
# warnings do not stop it (the Release build holds the code to no warnings; at
# -O1 GCC's range analysis warns of truncations that cannot happen).
asan_suites() {
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 sanitized_suites asan build-asan STL2NFF_SANITIZE \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" -DSTL2NFF_WERROR=OFF -- \
        core platform strings files console display conversion startup chain_restore nff batch
}

# The real reader's test leaves threads to the converter it starts and only
# reads files back: it runs in the Release and ASan stages, not under TSan.
tsan_suites() {
    GTEST_FILTER='-batch_reader.*' TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
        sanitized_suites tsan build-tsan STL2NFF_TSAN -- \
        console display conversion chain_restore batch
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
    [ $differ -eq 0 ] && echo "every tracked C++ file is formatted"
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

echo
printf '%-10s %-10s %s\n' stage outcome seconds
for name in "${stages[@]}"; do
    read -r outcome took rest <"$logs/$name.result"
    printf '%-10s %-10s %s\n' "$name" "$outcome" "$took${rest:+ $rest}"
done
printf '%-10s %-10s %s\n' total "$([ ${#failed[@]} -eq 0 ] && echo ok || echo FAILED)" "$(seconds_since "$run_start")"
echo

# CTest's own summary of the Release tests closes the run.
if [ -s "$logs/tests.log" ]; then
    sed -n '/tests passed, /,$p' "$logs/tests.log"
fi
[ ${#failed[@]} -eq 0 ]
