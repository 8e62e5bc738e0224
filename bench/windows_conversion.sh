#!/usr/bin/env bash
# The window's conversion under Wine against the Linux program's, side by
# side: a 3,732-triangle binary STL file typed into each program's window
# under an Xvfb of its own, timed from the Enter after the NFF name until the
# NFF file's last line is written, in alternating rounds; the medians, the
# ratio to the Linux program and the load average. Another Windows build
# (STL2NFF_WINDOWS_BASELINE=<its stl2nff.exe>) is measured beside it.
#   bench/windows_conversion.sh [ROUNDS]   (after ./test.sh or tools/build-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
rounds=${1:-5}
linux=$PWD/build/stl2nff
windows=$PWD/build-windows/programs/stl2nff.exe
baseline=${STL2NFF_WINDOWS_BASELINE:-}
[ -x "$linux" ] && [ -e "$windows" ] || { echo "build the programs first (./test.sh)"; exit 1; }
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all
[ -e "$WINEPREFIX/system.reg" ] || WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i >/dev/null 2>&1
start_xvfb
xvfb=$xvfb_started_pid
export DISPLAY=$display_started
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$linux" "$work/stl2nff"
cp "$windows" "$work/stl2nff.exe"
[ -z "$baseline" ] || cp "$baseline" "$work/baseline.exe"

# The mesh: 3,732 triangles of corners spread over [-100, 100].
python3 - "$work/MESH.STL" <<'PY'
import random, struct, sys
random.seed(1)
count = 3732
data = bytearray(80) + struct.pack('<i', count)
for _ in range(count):
    data += struct.pack('<12f', 0, 0, 1, *[random.uniform(-100, 100) for _ in range(9)]) + b'\0\0'
open(sys.argv[1], 'wb').write(data)
PY
last_line="3 11194 11195 11196"

# One conversion typed into a program's window; prints its seconds.
convert_once() {
    rm -f "$work/MESH.NFF"
    (cd / && exec "$@" >/dev/null 2>&1) &
    local pid=$! window= i
    for i in $(seq 300); do
        window=$(xdotool search --name '^Untitled$' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.1
    done
    sleep 1
    xdotool windowfocus --sync "$window"
    xdotool type --delay 30 MESH.STL
    xdotool key Return
    xdotool type --delay 30 MESH.NFF
    local start
    start=$(date +%s.%N)
    xdotool key Return
    until [ -e "$work/MESH.NFF" ] && tail -c 40 "$work/MESH.NFF" | grep -q "^$last_line"; do
        sleep 0.005
    done
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f\n", b - a }'
    sleep 0.3
    xdotool windowfocus --sync "$window" key space
    wait "$pid" || true
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

names=(linux windows)
commands=("$work/stl2nff" "wine $work/stl2nff.exe")
if [ -n "$baseline" ]; then
    names+=(baseline)
    commands+=("wine $work/baseline.exe")
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    for k in "${!names[@]}"; do
        # shellcheck disable=SC2086
        convert_once ${commands[$k]} >>"$work/${names[$k]}.times"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
linux_median=$(median <"$work/linux.times")
for name in "${names[@]}"; do
    m=$(median <"$work/$name.times")
    awk -v n="$name" -v m="$m" -v l="$linux_median" -v r="$rounds" \
        'BEGIN { printf "%-9s median of %d: %.3f s  (%.2fx the Linux program)\n", n, r, m, m / l }'
done
