# Shared by run.sh and test.sh: installing missing Debian packages and building.

build_packages=(g++ cmake freeglut3-dev libglew-dev libglu1-mesa-dev libx11-dev libxdamage-dev libgtest-dev libbenchmark-dev)
test_packages=(xvfb xdotool x11-apps clang libclang-rt-14-dev)

# Installs the named packages that are missing (root), or prints the command
# and exits 1 (not root).
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds into the given folder with extra CMake arguments.
build_into() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
