#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
. tools/common.sh
ensure_packages "${build_packages[@]}"
build_into build
exec build/stl2nff "$@"
