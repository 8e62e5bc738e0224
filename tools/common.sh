# Shared by run.sh, test.sh and bench/run.sh: installing missing Debian
# packages, configuring and building, Xvfb servers of our own.

# What the programs need to build.
build_packages=(g++ cmake freeglut3-dev libglew-dev libglu1-mesa-dev libx11-dev)
# What the tests and benchmarks need to build (-DSTL2NFF_TESTS=ON); the idle
# benchmark counts pictures through the X DAMAGE extension.
test_build_packages=(libgtest-dev libbenchmark-dev libxdamage-dev)
# What test.sh runs: the X server, typing, captures, the fuzz compiler, the
# package tools (dpkg-shlibdeps, manual pages, the desktop entry check, lintian),
# the formatter, pinned to one version so that its output never moves, and a
# real mesh reader with its STL models for the batch converter's files
# (python3 reads its JSON reports), and GNU parallel and jq for the
# many-machines recipes of cluster/.
test_packages=(xvfb xdotool x11-apps clang libclang-rt-14-dev dpkg-dev file man-db groff-base desktop-file-utils
    lintian clang-format-14 assimp-utils assimp-testmodels python3 parallel jq)
# What the Windows build needs: the cross compiler, Wine to run its programs,
# and dpkg-source to unpack the FreeGLUT and GLEW source packages.
windows_packages=(g++-mingw-w64-x86-64-posix wine cmake dpkg-dev xz-utils)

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

# Configures the given folder for a Release build with extra CMake arguments.
configure_into() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# Configures and builds everything into the given folder with extra CMake arguments.
build_into() {
    configure_into "$@"
    cmake --build "$1" -j "$(nproc)"
}

# Starts an Xvfb of our own on the first free display number from 90 (the next
# one when another server takes the number first) and sets display_started to
# its name (":N") and xvfb_started_pid to its process id.
display_started=
xvfb_started_pid=
start_xvfb() {
    local n=90 i
    for _ in $(seq 50); do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
            n=$((n + 1))
        done
        # -noreset: without it the server resets whenever its last client
        # leaves and refuses connections meanwhile, so a program started just
        # after a test's or a probe's connection ended could find no display.
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb_started_pid=$!
        for i in $(seq 200); do
            kill -0 "$xvfb_started_pid" 2>/dev/null || break
            if [ -e "/tmp/.X11-unix/X$n" ]; then
                display_started=":$n"
                return 0
            fi
            sleep 0.05
        done
        kill "$xvfb_started_pid" 2>/dev/null || true
        wait "$xvfb_started_pid" 2>/dev/null || true
        n=$((n + 1))
    done
    echo "cannot start Xvfb" >&2
    return 1
}
