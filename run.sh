#!/usr/bin/env bash
# Installs what the programs need, builds them (Release, into build/, without the
# tests and benchmarks) and starts the windowed program with these arguments.
set -euo pipefail
cd "$(dirname "$0")"
. tools/common.sh
ensure_packages "${build_packages[@]}"
configure_into build
cmake --build build -j "$(nproc)" --target stl2nff_programs
exec build/stl2nff "$@"
