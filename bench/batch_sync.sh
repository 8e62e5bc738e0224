#!/usr/bin/env bash
# What flushing each output to the disk costs stl2nff-batch: the default run
# (fsync of each file before its rename and of its folder after) against
# --no-sync, side by side in the same rounds, on 1,000 small meshes into one
# folder and on one 1,000,000-triangle mesh. Prints the median of each, the
# ratio and the load average; outputs go to build/bench-sync on the disk the
# build folder is on.
#   bench/batch_sync.sh [ROUNDS]      (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
ensure_packages "${build_packages[@]}" python3
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target stl2nff-batch >/dev/null

rounds=${1:-7}
work=build/bench-sync
rm -rf "$work" && mkdir -p "$work"
python3 - "$rounds" "$work" <<'PY'
import math, os, random, shutil, statistics, struct, subprocess, sys, time

rounds, work = int(sys.argv[1]), sys.argv[2]
batch = os.path.abspath("build/stl2nff-batch")


def torus(path, count, seed):
    """A closed torus of count triangles, its radii shaken by a fixed-seed noise."""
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


small = os.path.join(work, "small")
os.makedirs(small)
for k in range(1000):
    torus(os.path.join(small, f"part{k:04d}.stl"), random.Random(k).choice([240, 480, 960, 1920]), k)
torus(os.path.join(work, "big.stl"), 1000000, 1)
small_inputs = sorted(os.path.join("small", name) for name in os.listdir(small))


def run(arguments, clear):
    """Wall seconds of one run, after its old outputs are removed and the disk
    synced, so that no earlier run's write-back competes with it."""
    clear()
    os.sync()
    before = time.perf_counter()
    subprocess.run([batch, "-q"] + arguments, cwd=work, check=True)
    return time.perf_counter() - before


def clear_folder():
    shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
    os.makedirs(os.path.join(work, "out"))


def clear_big():
    if os.path.exists(os.path.join(work, "big.nff")):
        os.remove(os.path.join(work, "big.nff"))


shapes = [
    ("1,000 small files (-o FOLDER)", small_inputs + ["-o", "out"], clear_folder),
    ("one 1,000,000-triangle file", ["big.stl", "big.nff"], clear_big),
]
print(f"rounds: {rounds}, load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
print(f"| input | default (synced), median s | --no-sync, median s | synced ÷ no-sync | cost of the flush |")
print(f"|---|---:|---:|---:|---:|")
for name, arguments, clear in shapes:
    synced, unsynced = [], []
    for r in range(rounds):
        # Alternate which goes first, so that neither always runs on a warmer machine.
        order = [True, False] if r % 2 == 0 else [False, True]
        for sync in order:
            seconds = run(arguments + ([] if sync else ["--no-sync"]), clear)
            (synced if sync else unsynced).append(seconds)
    a, b = statistics.median(synced), statistics.median(unsynced)
    print(f"| {name} | {a:.3f} | {b:.3f} | {a / b:.2f} | {100 * (a - b) / a:.0f}% of the run |")
print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
PY
