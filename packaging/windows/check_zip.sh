#!/usr/bin/env bash
# Checks the Windows zip as a Windows user meets it: exactly the two programs,
# the two text files and the three sample STL files in one folder; stl2nff.exe a program of the window
# subsystem (no console of its own opens beside its window) and
# stl2nff-batch.exe one of the console subsystem; neither carrying the Linux
# window tests' hook; the texts with CR LF line ends, README.txt the Windows
# guide rather than the Linux README.
#   packaging/windows/check_zip.sh ZIP_OR_FOLDER
# A folder stands for the zip's unpacked top folder.
set -euo pipefail

fail() {
    echo "FAILED: $*"
    exit 1
}

if [ -d "$1" ]; then
    top=$1
else
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    unzip -q "$1" -d "$scratch"
    tops=("$scratch"/*)
    [ ${#tops[@]} = 1 ] && [ -d "${tops[0]}" ] || fail "the zip does not hold exactly one folder"
    top=${tops[0]}
fi

files=$(cd "$top" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$files" = "ASCII.STL CUBE.STL LICENSE.txt README.txt TORUS.STL stl2nff-batch.exe stl2nff.exe " ] ||
    fail "unexpected files: $files"

# The samples as the README's first conversion needs them: two binary files
# whose size fits their count (84 + 50 bytes a triangle), and an ASCII one.
for sample in CUBE.STL:12 TORUS.STL:1024; do
    name=${sample%:*} triangles=${sample#*:}
    [ "$(stat -c %s "$top/$name")" = $((84 + 50 * triangles)) ] || fail "$name is not a binary STL file of $triangles triangles"
done
head -c 6 "$top/ASCII.STL" | grep -qx 'solid ' || fail "ASCII.STL is not an ASCII STL file"

objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump) || fail "no objdump"
subsystem() {
    "$objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*(\(.*\))$/\1/p'
}
[ "$(subsystem "$top/stl2nff.exe")" = "Windows GUI" ] ||
    fail "stl2nff.exe is a program of the $(subsystem "$top/stl2nff.exe") subsystem, not Windows GUI"
[ "$(subsystem "$top/stl2nff-batch.exe")" = "Windows CUI" ] ||
    fail "stl2nff-batch.exe is a program of the $(subsystem "$top/stl2nff-batch.exe") subsystem, not Windows CUI"
echo "subsystems: stl2nff.exe Windows GUI, stl2nff-batch.exe Windows CUI"

for program in stl2nff.exe stl2nff-batch.exe; do
    ! grep -q STL2NFF_TEST_HOLD "$top/$program" || fail "$program carries the window tests' hook"
done

for text in README.txt LICENSE.txt; do
    ! grep -q $'[^\r]$' "$top/$text" || fail "$text has a line without CR LF"
done
head -n 1 "$top/README.txt" | grep -q 'for 64-bit Windows' || fail "README.txt is not the Windows guide"
grep -q 'CUBE.STL' "$top/README.txt" || fail "README.txt names no sample file"
grep -q 'numbers the vertices of its NFF files from 1' "$top/README.txt" ||
    fail "README.txt does not say that the window numbers vertices from 1"
! grep -qE '\./run\.sh|apt-get|apt install' "$top/README.txt" || fail "README.txt speaks of the Linux build"
echo "zip: the programs, their texts and the samples as a Windows user needs them"
