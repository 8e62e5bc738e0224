#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and runs every test,
# with an Xvfb of its own when no display is set.
set -euo pipefail
cd "$(dirname "$0")"
. tools/common.sh
ensure_packages "${build_packages[@]}" "${test_packages[@]}"
build_into build

xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
        n=$((n + 1))
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.05
    done
    export DISPLAY=":$n"
    echo "Started Xvfb on $DISPLAY"
fi

# The unit tests and whole conversions again under the sanitizers: address and
# undefined behaviour for every store and table, threads for the programs where
# the program, housekeeping and keyboard threads meet. STL2NFF_SANITIZERS=0 skips.
run_sanitized() {
    local dir=$1 option=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "-D$option=ON" >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target stl2nff_runner "${@/%/_tests}" >/dev/null
    local name
    for name in "$@"; do
        echo "== $name under $option"
        "$dir/tests/${name}_tests" --gtest_brief=1
    done
}
if [ "${STL2NFF_SANITIZERS:-1}" != 0 ]; then
    export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
    run_sanitized build-asan STL2NFF_SANITIZE frame platform strings files console display conversion batch
    run_sanitized build-tsan STL2NFF_TSAN console display conversion batch
fi

# The fuzz targets, each for a bounded time (a tenth of it without the
# sanitizer passes).
echo "== fuzz targets"
if [ "${STL2NFF_SANITIZERS:-1}" != 0 ]; then
    fuzz/run.sh
else
    FUZZ_SCALE=0.1 fuzz/run.sh
fi

# Every test of the Release build, last, so that its summary closes the run.
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
