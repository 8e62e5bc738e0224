#!/usr/bin/env bash
# Cross-builds the programs for 64-bit Windows into a build folder
# (build-windows/ unless named) and packs them into a zip:
#   tools/build-windows.sh [FOLDER]
# Installs the MinGW-w64 cross compiler and Wine when missing (as root), takes
# the FreeGLUT and GLEW sources from the Debian archive the system already
# uses (an apt source list and lists folder of our own inside the build
# folder: the system's apt configuration stays as it is), builds both as
# static libraries once into FOLDER/deps (kept between runs), then builds
# stl2nff.exe and stl2nff-batch.exe statically linked (and beside them the
# Windows tests' helper program and the Windows error table's test,
# host_error_table.exe) and the zip
# FOLDER/programs/package/stl2nff-*-win64.zip, which it then checks.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
ensure_packages "${windows_packages[@]}"

out=${1:-build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
deps=$out/deps
prefix=$deps/prefix
jobs=${STL2NFF_JOBS:-$(nproc)}
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

# The source entries of every archive the system takes binary packages from:
# the deb822 files with "Types: deb" turned into "Types: deb-src", else the
# one-line entries of sources.list with "deb" turned into "deb-src".
write_source_list() {
    local apt=$1 f
    local parts=(/etc/apt/sources.list.d/*.sources)
    if [ -e "${parts[0]}" ]; then
        for f in "${parts[@]}"; do
            sed -e 's/^Types:.*$/Types: deb-src/' "$f"
            echo
        done >"$apt/deb-src.sources"
        echo "$apt/deb-src.sources"
    else
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$apt/deb-src.list"
        echo "$apt/deb-src.list"
    fi
}

fetch_sources() {
    local apt=$deps/apt src=$deps/src
    rm -rf "$apt" "$src"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
    local list
    list=$(write_source_list "$apt")
    local options=(-o "Dir::Etc::SourceList=$list" -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    apt-get "${options[@]}" -qq update
    (cd "$src" && apt-get "${options[@]}" -qq source --download-only freeglut glew)
    (cd "$src" && dpkg-source -x --no-check freeglut_*.dsc freeglut >/dev/null &&
        dpkg-source -x --no-check glew_*.dsc glew >/dev/null)
}

build_dependencies() {
    local src=$deps/src
    local glut_toolchain=$src/freeglut/mingw_cross_toolchain.cmake
    cmake -S "$src/freeglut" -B "$deps/build-freeglut" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$glut_toolchain" -DGNU_HOST=x86_64-w64-mingw32 \
        -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_DEMOS=OFF \
        -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$deps/build-freeglut" -j "$jobs" >/dev/null
    cmake --install "$deps/build-freeglut" >/dev/null
    cmake -S "$src/glew/build/cmake" -B "$deps/build-glew" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$glut_toolchain" -DGNU_HOST=x86_64-w64-mingw32 \
        -DBUILD_UTILS=OFF -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$deps/build-glew" -j "$jobs" >/dev/null
    cmake --install "$deps/build-glew" >/dev/null
}

if [ ! -e "$prefix/.built" ]; then
    echo "Building FreeGLUT and GLEW for Windows into $deps"
    rm -rf "$prefix" "$deps/build-freeglut" "$deps/build-glew"
    mkdir -p "$deps"
    # Their compilers' warnings are theirs: kept in a log, shown on failure.
    if ! (fetch_sources && build_dependencies) >"$deps/build.log" 2>&1; then
        cat "$deps/build.log" >&2
        echo "Building FreeGLUT and GLEW failed" >&2
        exit 1
    fi
    touch "$prefix/.built"
fi

cmake -S . -B "$out/programs" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSTL2NFF_WINDOWS_PREFIX="$prefix" >/dev/null
cmake --build "$out/programs" -j "$jobs" --target stl2nff_programs wine_helper host_error_table
# Only this build's zip: one of an earlier version would be checked and named too.
rm -f "$out"/programs/package/stl2nff-*-win64.zip
(cd "$out/programs" && cpack -G ZIP >/dev/null)
zip=$(ls "$out"/programs/package/stl2nff-*-win64.zip)
packaging/windows/check_zip.sh "$zip"
echo "Built $out/programs/stl2nff.exe, $out/programs/stl2nff-batch.exe and $zip"
