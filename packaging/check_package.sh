#!/usr/bin/env bash
# Builds the Debian package from a built folder, checks it with lintian (no
# error and no warning), unpacks it into a scratch root and checks it as a
# user would meet it: its dependencies, the files in their places, the program
# free of test hooks, the manual pages (rendered without a warning), the
# desktop entry, --help without a display, and a conversion typed into the unpacked program's
# window under the X server in DISPLAY, once from a folder of STL files and once
# from the root folder (it then works in the home folder). The folders it works
# in under BUILD_FOLDER/package are removed when it passes and kept when not.
#   packaging/check_package.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."

fail() {
    echo "FAILED: $*"
    exit 1
}

# At the end, whatever happens: the program started last is ended, and the
# folders the check unpacks and works in are removed when it passed, kept
# (and named) for a look when it failed. The package itself stays.
program_pid=
passed=0
finish() {
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
    local folders=("$build/package/root" "$build/package/work" "$build/package/home")
    if [ "$passed" = 1 ]; then
        rm -rf "${folders[@]}"
    else
        echo "kept for a look: ${folders[*]}"
    fi
}
trap finish EXIT

echo "== cpack"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/package/stl2nff_*.deb)
root=$build/package/root
dpkg -x "$deb" "$root"

echo "== lintian"
# Lintian warns on standard error that it runs as root (CI runs everything as
# root); that line is no finding about the package.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
    fail "lintian reports errors or warnings"
echo "lintian: no errors, no warnings"

echo "== dependencies"
dpkg-deb -I "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in 'libglut3\.12|freeglut3' 'libglew2\.' 'libglu1-mesa' 'libopengl0|libgl1' 'libglx0|libgl1' 'libglx-mesa0' \
    'libgl1-mesa-dri' 'libx11-6'; do
    grep -Eq "(^|, )($library)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

echo "== files"
files=(usr/bin/stl2nff usr/share/man/man1/stl2nff.1.gz usr/share/applications/stl2nff.desktop
    usr/share/icons/hicolor/scalable/apps/stl2nff.svg usr/share/doc/stl2nff/copyright
    usr/share/doc/stl2nff/changelog.gz)
if [ -e "$root/usr/bin/stl2nff-batch" ]; then
    files+=(usr/share/man/man1/stl2nff-batch.1.gz usr/share/bash-completion/completions/stl2nff-batch)
fi
for file in "${files[@]}"; do
    [ -s "$root/$file" ] || fail "$file is not in the package"
    echo "$file"
done
# The window tests' hook (every open waiting on a FIFO named in the
# environment) is only in the program built for the build folder.
hooks=$(grep -c -a STL2NFF_TEST_HOLD "$root/usr/bin/stl2nff" || true)
[ "$hooks" = 0 ] || fail "usr/bin/stl2nff contains the test hook STL2NFF_TEST_HOLD"
echo "usr/bin/stl2nff: no test hook"
desktop-file-validate "$root/usr/share/applications/stl2nff.desktop" || fail "the desktop entry is not valid"
grep -qx 'Terminal=false' "$root/usr/share/applications/stl2nff.desktop" || fail "the desktop entry lacks Terminal=false"

echo "== one version"
# The package, both programs' --version, the manual pages and the changelog's
# latest entry name the same version.
version=$(dpkg-deb -f "$deb" Version)
[ "$(env -u DISPLAY "$root/usr/bin/stl2nff" --version)" = "stl2nff $version" ] ||
    fail "stl2nff --version is not $version"
gzip -dc "$root/usr/share/doc/stl2nff/changelog.gz" | head -n 1 | grep -qF "stl2nff ($version) " ||
    fail "the changelog's latest entry is not $version"
gzip -dc "$root/usr/share/man/man1/stl2nff.1.gz" | grep -q "^\.TH .*\"stl2nff $version\"" ||
    fail "stl2nff.1 does not name $version"
if [ -e "$root/usr/bin/stl2nff-batch" ]; then
    [ "$("$root/usr/bin/stl2nff-batch" --version)" = "stl2nff-batch $version" ] ||
        fail "stl2nff-batch --version is not $version"
    gzip -dc "$root/usr/share/man/man1/stl2nff-batch.1.gz" | grep -q "^\.TH .*\"stl2nff\\\\-batch $version\"" ||
        fail "stl2nff-batch.1 does not name $version"
fi
echo "version $version everywhere"

echo "== manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "${page##*/} renders with warnings: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" | grep -q '^NAME' || fail "${page##*/} has no NAME section"
    echo "${page##*/}: no warnings"
done

echo "== --help without a display"
usage=$(env -u DISPLAY "$root/usr/bin/stl2nff" --help) || fail "--help exited with status $?"
grep -q 'folder it was started from' <<<"$usage" || fail "--help does not describe the installed program: $usage"
status=0
env -u DISPLAY "$root/usr/bin/stl2nff" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "without a display the program exited with status $status, not 1"

# A binary STL file holding the triangle (0,0,0), (1,0,0), (0,1,0).
write_cube() {
    {
        head -c 80 /dev/zero
        printf '\001\000\000\000'
        head -c 12 /dev/zero                                  # normal
        head -c 12 /dev/zero                                  # (0,0,0)
        printf '\000\000\200\077\000\000\000\000\000\000\000\000'   # (1,0,0)
        printf '\000\000\000\000\000\000\200\077\000\000\000\000'   # (0,1,0)
        printf '\000\000'
    } >"$1"
}

# What the program writes for it, after the title line.
expected=$(printf '%s\r\n' 'version 2.0' 'viewpos 0.000 0.000 0.000' 'viewdir 0.000 0.000 1.000' ' ' \
    'CUBE' '3' '0 0 0' '1 0 0' '0 1 0' '1' '3 1 2 3')

# Starts the unpacked program in folder $1 with HOME=$2, types both names and
# the closing key, and checks the NFF file in folder $3.
convert_in_window() {
    local start=$1 home=$2 target=$3
    (cd "$start" && HOME=$home exec "$root/usr/bin/stl2nff") &
    local pid=$!
    program_pid=$pid
    local window= i
    for i in $(seq 200); do
        window=$(xdotool search --onlyvisible --pid "$pid" --name '^Untitled$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window appeared within 20 s"
    xdotool windowfocus --sync "$window"
    xdotool type --delay 20 'CUBE.STL'
    xdotool key Return
    xdotool type --delay 20 'CUBE.NFF'
    xdotool key Return
    for i in $(seq 200); do
        tail -c 9 "$target/CUBE.NFF" 2>/dev/null | cmp -s - <(printf '3 1 2 3\r\n') && break
        sleep 0.05
    done
    sleep 0.3
    xdotool key space
    for i in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        fail "the program did not end after the closing key"
    fi
    local status=0
    wait "$pid" || status=$?
    program_pid=
    [ "$status" = 0 ] || fail "the program exited with status $status"
    [ -e "$target/CUBE.NFF" ] || fail "no CUBE.NFF in $target"
    [ "$(head -c 4 "$target/CUBE.NFF")" = "nff " ] || fail "CUBE.NFF does not start with the title line"
    [ "$(tail -n +2 "$target/CUBE.NFF")" = "$expected" ] || fail "CUBE.NFF differs: $(od -c "$target/CUBE.NFF")"
    echo "converted $target/CUBE.STL into CUBE.NFF"
}

echo "== the unpacked program under the X server ($DISPLAY)"
work=$build/package/work
home=$build/package/home
mkdir -p "$work" "$home"
write_cube "$work/CUBE.STL"
write_cube "$home/CUBE.STL"
convert_in_window "$work" "$home" "$work"
[ ! -e "$home/CUBE.NFF" ] || fail "started from $work, the program wrote into the home folder"
convert_in_window / "$home" "$home"
passed=1
echo "package checked: ${deb##*/}"
