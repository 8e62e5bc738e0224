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

cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
