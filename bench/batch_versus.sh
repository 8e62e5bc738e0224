#!/usr/bin/env bash
# Times another build of stl2nff-batch against this one, in turns (the two
# swap places every round), on the rows of batch.sh that are stl2nff-batch's
# own (the 1,000,000-triangle torus, its twins, smaller tori, 1,000 small
# files) and --merge on 100,000 and 10,000,000 triangles, on the build
# folder's disk and on /dev/shm; medians, the ratio of this
# build's median to the other's, the load average before and after, and a
# closing line: held when no figure of this build is more than 5% slower.
#   bench/batch_versus.sh OTHER_STL2NFF_BATCH   (STL2NFF_BENCH_RUNS=N changes the 7 rounds)
set -euo pipefail
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: bench/batch_versus.sh OTHER_STL2NFF_BATCH" >&2
    exit 2
fi
other=$(realpath "$1")
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSTL2NFF_TESTS=ON >/dev/null
cmake --build build -j 4 --target stl2nff-batch >/dev/null
mkdir -p build/bench-batch
cc -O2 -o build/bench-batch/batch_tools bench/batch_tools.c -lm

python3 - "${STL2NFF_BENCH_RUNS:-7}" "$other" <<'PY'
import os, shutil, statistics, subprocess, sys, time

runs = int(sys.argv[1])
programs = {"other": sys.argv[2], "this": os.path.abspath("build/stl2nff-batch")}
tools = os.path.abspath("build/bench-batch/batch_tools")
places = [("disk", os.path.abspath("build/bench-batch/versus")), ("/dev/shm", f"/dev/shm/stl2nff-versus-{os.getpid()}")]
load_before = os.getloadavg()

# Each row: its name, what comes before the program (taskset), and the
# program's arguments before the output name; None as the output: a folder.
rows = [
    ("default", [], ["TORUS.STL"]),
    ("--no-sync", [], ["--no-sync", "TORUS.STL"]),
    ("-j 1", [], ["-j", "1", "TORUS.STL"]),
    ("--merge", [], ["--merge", "TORUS.STL"]),
    ("ASCII twin", [], ["TORUS_ASCII.STL"]),
    ("--colours --normals, coloured twin", [], ["--colours", "--normals", "COLOURED.STL"]),
    ("--merge --normals", [], ["--merge", "--normals", "TORUS.STL"]),
    ("--merge --normals --crease 30", [], ["--merge", "--normals", "--crease", "30", "TORUS.STL"]),
    ("10,000 triangles", [], ["T10000.STL"]),
    ("100,000 triangles", [], ["T100000.STL"]),
    ("100,000 triangles, --merge", [], ["--merge", "T100000.STL"]),
    ("10,000,000 triangles", [], ["T10M.STL"]),
    ("10,000,000 triangles, --merge", [], ["--merge", "T10M.STL"]),
    ("10,000,000 triangles, --merge -j 1", [], ["--merge", "-j", "1", "T10M.STL"]),
    ("taskset -c 0", ["taskset", "-c", "0"], ["TORUS.STL"]),
    ("taskset -c 0, -j 1", ["taskset", "-c", "0"], ["-j", "1", "TORUS.STL"]),
    ("taskset -c 0-3", ["taskset", "-c", "0-3"], ["TORUS.STL"]),
    ("IN - > OUT", None, ["TORUS.STL", "-"]),
    ("1,000 small files -o", [], None),
]


def make_meshes(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "small"))
    for args in (["torus", "1000000", "1", "TORUS.STL"], ["ascii", "TORUS.STL", "TORUS_ASCII.STL"],
                 ["colour", "TORUS.STL", "COLOURED.STL"], ["torus", "10000", "1", "T10000.STL"],
                 ["torus", "100000", "1", "T100000.STL"], ["torus", "10000000", "1", "T10M.STL"]):
        subprocess.run([tools] + args, cwd=folder, check=True)
    for i in range(1000):
        subprocess.run([tools, "torus", "1000", str(i + 2), f"small/{i:04}.stl"], cwd=folder, check=True)


def timed(command, folder):
    os.sync()   # no write-back of an earlier run's file competes with this one
    before = time.perf_counter()
    status = subprocess.call(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - before
    if status != 0:
        sys.exit(f"failed: {' '.join(command)} (status {status})")
    return elapsed


def run_row(program, row, folder):
    name, before, arguments = row
    if arguments is None:
        small = sorted(f"small/{entry}" for entry in os.listdir(os.path.join(folder, "small")))
        os.mkdir(os.path.join(folder, "out"))
        elapsed = timed([program, "-o", "out"] + small, folder)
        shutil.rmtree(os.path.join(folder, "out"))
        return elapsed
    if before is None:
        elapsed = timed(["sh", "-c", 'exec "$0" "$@" > out.nff', program] + arguments, folder)
    else:
        elapsed = timed(before + [program] + arguments + ["out.nff"], folder)
    os.remove(os.path.join(folder, "out.nff"))
    return elapsed


print(f"this stl2nff-batch ({programs['this']}) against {programs['other']}, on {os.cpu_count()} processors, "
      f"{time.strftime('%Y-%m-%d %H:%M %Z')}; medians of {runs} rounds in turns")
worst = 0.0
for place, folder in places:
    make_meshes(folder)
    times = {(row[0], who): [] for row in rows for who in programs}
    for r in range(runs):
        order = list(programs) if r % 2 == 0 else list(reversed(programs))
        for row in rows:
            for who in order:
                times[(row[0], who)].append(run_row(programs[who], row, folder))
    shutil.rmtree(folder, ignore_errors=True)
    print(f"\n{place}:\n| row | other s | this s | this / other |\n|---|---|---|---|")
    for row in rows:
        other, this = (statistics.median(times[(row[0], who)]) for who in ("other", "this"))
        worst = max(worst, this / other)
        flag = " SLOWER" if this > 1.05 * other else ""
        print(f"| {row[0]} | {other:.3f} | {this:.3f} | {this / other:.2f}x{flag} |")
load_after = os.getloadavg()
print(f"\nload average before {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}, "
      f"after {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}")
print(f"aim no figure more than 5% slower than the other build: {'held' if worst <= 1.05 else 'MISSED'} "
      f"(the worst {worst:.2f}x)")
PY
