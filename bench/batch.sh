#!/usr/bin/env bash
# Times stl2nff-batch side by side with the windowed program's path (the
# runner on a tenth of the mesh, scaled by ten), admesh, ctmconv, assimp and
# the I/O floor, on one 1,000,000-triangle closed torus made with a fixed seed;
# prints each time, each ratio and the batch program's peak memory.
#   bench/batch.sh [TRIANGLES]      (default 1000000; the runner gets a tenth)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
ensure_packages "${build_packages[@]}" "${test_build_packages[@]}" admesh openctm-tools assimp-utils python3 time
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSTL2NFF_TESTS=ON >/dev/null   # the runner is built with the tests
cmake --build build -j "$(nproc)" --target stl2nff-batch stl2nff_runner >/dev/null

triangles=${1:-1000000}
work=build/bench-batch
rm -rf "$work" && mkdir -p "$work"
python3 - "$triangles" "$work" <<'PY'
import os, random, resource, struct, subprocess, sys, time, math

triangles, work = int(sys.argv[1]), sys.argv[2]
batch = os.path.abspath("build/stl2nff-batch")
runner = os.path.abspath("build/stl2nff_runner")


def torus(path, count, seed=1):
    """A closed torus of count triangles (a grid of quads around both circles),
    the radii shaken by a fixed-seed noise so the texts are not all alike."""
    random.seed(seed)
    around = int(math.sqrt(count))
    while count % (2 * around):
        around -= 1
    rings = count // (2 * around)
    points = []
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(around):
            v = 2 * math.pi * j / around
            r = 3.0 + random.uniform(-0.01, 0.01)
            points.append(((10 + r * math.cos(v)) * math.cos(u), (10 + r * math.cos(v)) * math.sin(u), r * math.sin(v)))
    record = struct.Struct("<12fH")
    with open(path, "wb") as out:
        out.write(b"torus".ljust(80, b"\0") + struct.pack("<i", count))
        chunk = []
        for i in range(rings):
            for j in range(around):
                a = points[i * around + j]
                b = points[((i + 1) % rings) * around + j]
                c = points[((i + 1) % rings) * around + (j + 1) % around]
                d = points[i * around + (j + 1) % around]
                chunk.append(record.pack(0, 0, 0, *a, *b, *c, 0))
                chunk.append(record.pack(0, 0, 0, *a, *c, *d, 0))
            if len(chunk) > 100000:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))


def timed(command, output, runs=3):
    """The best wall time of runs. The output file is removed and the disk
    synced before each run, so no run pays for an earlier one's file."""
    best = None
    for _ in range(runs):
        remove(output)
        os.sync()   # no write-back of an earlier run's file competes with this one
        before = time.perf_counter()
        status = subprocess.call(command, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - before
        if status != 0:
            sys.exit(f"failed: {' '.join(command)} (status {status})")
        best = elapsed if best is None else min(best, elapsed)
    return best


def peak_memory(command, output):
    """The peak resident memory in MB, from /usr/bin/time (a child of this
    process would count this process's own memory from before its exec)."""
    remove(output)
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=work, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def remove(name):
    try:
        os.remove(os.path.join(work, name))
    except FileNotFoundError:
        pass


def io_floor(stl, nff_bytes, out):
    """Reads the STL file and writes as many bytes as the NFF file has, in 1 MiB blocks."""
    remove(out)
    os.sync()
    before = time.perf_counter()
    with open(stl, "rb", buffering=0) as f:
        while f.read(1 << 20):
            pass
    block = b"\0" * (1 << 20)
    with open(os.path.join(work, out), "wb", buffering=0) as f:
        left = nff_bytes
        while left > 0:
            left -= f.write(block[: min(left, len(block))])
    return time.perf_counter() - before


big, small = os.path.join(work, "TORUS.STL"), os.path.join(work, "SMALL.STL")
torus(big, triangles)
torus(small, triangles // 10)

rows = []
# The batch program and the floor take turns, so that both see the same load.
batch_peak = peak_memory([batch, "TORUS.STL", "TORUS.NFF"], "TORUS.NFF")
nff_bytes = os.path.getsize(os.path.join(work, "TORUS.NFF"))
batch_time, floor = None, None
for _ in range(7):
    t = timed([batch, "TORUS.STL", "TORUS.NFF"], "TORUS.NFF", runs=1)
    f = io_floor(big, nff_bytes, "FLOOR.NFF")
    batch_time = t if batch_time is None else min(batch_time, t)
    floor = f if floor is None else min(floor, f)
rows.append(("stl2nff-batch", batch_time))
one_time = timed([batch, "-j", "1", "TORUS.STL", "TORUS1.NFF"], "TORUS1.NFF")
one_peak = peak_memory([batch, "-j", "1", "TORUS.STL", "TORUS1.NFF"], "TORUS1.NFF")
rows.append(("I/O floor (read STL, write as many bytes)", floor))
window = timed([runner, "--cwd", os.path.abspath(work), "--line", "SMALL.STL", "--line", "SMALL.NFF", "--end-key"], "SMALL.NFF", runs=1)
rows.append(("windowed path (runner, a tenth, x10)", window * 10))
rows.append(("admesh --write-off", timed(["admesh", "--write-off=torus.off", "TORUS.STL"], "torus.off")))
rows.append(("ctmconv IN.stl OUT.obj", timed(["ctmconv", "TORUS.STL", "torus_ctm.obj"], "torus_ctm.obj")))
rows.append(("assimp export IN.stl OUT.obj", timed(["assimp", "export", "TORUS.STL", "torus_assimp.obj"], "torus_assimp.obj")))

aims = {"I/O floor (read STL, write as many bytes)": ("within", 3), "windowed path (runner, a tenth, x10)": ("faster", 50),
        "admesh --write-off": ("faster", 10), "ctmconv IN.stl OUT.obj": ("faster", 10),
        "assimp export IN.stl OUT.obj": ("faster", 15)}
print(f"{triangles:,} triangles, NFF {nff_bytes / 1e6:.1f} MB, {os.cpu_count()} processors")
print(f"{'program':44} {'seconds':>9} {'ratio to batch':>15}  aim")
for name, seconds in rows:
    ratio = seconds / batch_time
    aim = ""
    if name in aims:
        kind, factor = aims[name]
        held = ratio * 3 >= 1 if kind == "within" else ratio >= factor
        aim = (f"batch within {factor}x" if kind == "within" else f">= {factor}x") + (" held" if held else " MISSED")
    print(f"{name:44} {seconds:9.3f} {ratio:14.1f}x  {aim}")
print(f"stl2nff-batch peak memory: {batch_peak:.1f} MB, {one_peak:.1f} MB with -j 1 ({one_time:.3f} s); "
      f"aim <= 64 MB with -j 1: {'held' if one_peak <= 64 else 'MISSED'}")
cmp = subprocess.call(["cmp", "-s", os.path.join(work, "TORUS.NFF"), os.path.join(work, "TORUS1.NFF")])
print("the outputs of the default and of -j 1 are " + ("the same" if cmp == 0 else "DIFFERENT"))
PY
