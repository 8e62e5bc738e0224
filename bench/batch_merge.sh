#!/usr/bin/env bash
# stl2nff-batch's --merge against another build of it (the baseline), the
# two programs taken in turns in every round: batch.sh's --merge rows on the
# shuffled 1,000,000-triangle torus and --merge on 10,000,000 triangles on
# one, eight and every thread, with the default beside each size. Prints the
# median time and peak memory of each, the ratio to the baseline, whether the
# two wrote the same bytes, the load average before and after, and a line
# per aim, held or missed. Outputs go to /dev/shm, with --no-sync.
#   bench/batch_merge.sh BASELINE [ROUNDS]      (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
ensure_packages "${build_packages[@]}" python3 time
[ $# -ge 1 ] || { echo "usage: bench/batch_merge.sh BASELINE [ROUNDS]" >&2; exit 2; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 4 --target stl2nff-batch >/dev/null
work=/dev/shm/stl2nff-bench-merge-$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/batch_tools" bench/batch_tools.c -lm

python3 - "$(realpath "$1")" "${2:-7}" "$work" <<'PY'
import os, statistics, subprocess, sys, time

baseline, rounds, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
programs = [("baseline", baseline), ("this build", os.path.abspath("build/stl2nff-batch"))]
tools = os.path.join(work, "batch_tools")
subprocess.run([tools, "torus", "1000000", "1", "TORUS.STL"], cwd=work, check=True)
subprocess.run([tools, "torus", "10000000", "1", "BIG.STL"], cwd=work, check=True)
rows = [
    ("1M: default", ["TORUS.STL"]),
    ("1M: --merge", ["--merge", "TORUS.STL"]),
    ("1M: --merge --normals", ["--merge", "--normals", "TORUS.STL"]),
    ("1M: --merge --normals --crease 30", ["--merge", "--normals", "--crease", "30", "TORUS.STL"]),
    ("10M: default", ["BIG.STL"]),
    ("10M: --merge", ["--merge", "BIG.STL"]),
    ("10M: --merge -j 8", ["--merge", "-j", "8", "BIG.STL"]),
    ("10M: --merge -j 1", ["--merge", "-j", "1", "BIG.STL"]),
]


def run(program, arguments, output):
    """The wall time and peak resident memory (MB) of one whole process."""
    before = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "peak", program, "--no-sync"] + arguments + [output],
                   cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - before
    with open(os.path.join(work, "peak")) as f:
        return elapsed, int(f.read().split()[-1]) / 1024


load_before = os.getloadavg()
times = {(row, name): [] for row, _ in rows for name, _ in programs}
peaks = {(row, name): 0.0 for row, _ in rows for name, _ in programs}
same = {}
for r in range(rounds):
    for row, arguments in rows:
        # The programs take turns, the first of each pair alternating.
        order = programs if r % 2 == 0 else programs[::-1]
        for name, program in order:
            elapsed, peak = run(program, arguments, f"{name[0]}.nff")
            times[(row, name)].append(elapsed)
            peaks[(row, name)] = max(peaks[(row, name)], peak)
        if r == 0:
            same[row] = subprocess.call(["cmp", "-s", "b.nff", "t.nff"], cwd=work) == 0
        for name, _ in programs:
            os.remove(os.path.join(work, f"{name[0]}.nff"))
load_after = os.getloadavg()

print(f"stl2nff-batch --merge on {os.cpu_count()} processors, {time.strftime('%Y-%m-%d %H:%M %Z')}, /dev/shm, "
      f"--no-sync; medians of {rounds} rounds in turns; load average before "
      f"{' '.join(f'{x:.2f}' for x in load_before)}, after {' '.join(f'{x:.2f}' for x in load_after)}")
print("| row | baseline s | this build s | ratio | baseline peak MB | this build peak MB | same bytes |")
print("|---|---|---|---|---|---|---|")
m = {key: statistics.median(values) for key, values in times.items()}
for row, _ in rows:
    old, new = m[(row, "baseline")], m[(row, "this build")]
    print(f"| {row} | {old:.3f} | {new:.3f} | {new / old:.2f}x | {peaks[(row, 'baseline')]:.1f} | "
          f"{peaks[(row, 'this build')]:.1f} | {'yes' if same[row] else 'NO'} |")


def aim(text, held, figure):
    print(f"aim {text}: {'held' if held else 'MISSED'} ({figure})")


merge, default = m[("10M: --merge", "this build")], m[("10M: default", "this build")]
aim("--merge on 10,000,000 triangles at most 1.1x the default's time", merge <= 1.1 * default,
    f"{merge / default:.2f}x, {merge:.3f} s against {default:.3f} s")
for row in ("10M: --merge", "10M: --merge -j 8", "10M: --merge -j 1"):
    peak = peaks[(row, "this build")]
    aim(f"{row.split(': ')[1]} on 10,000,000 triangles at most 350 MB", peak <= 350, f"{peak:.1f} MB")
slower = [(row, m[(row, "this build")] / m[(row, "baseline")]) for row, _ in rows]
worst = max(slower, key=lambda pair: pair[1])
aim("no row more than 5% slower than the baseline", worst[1] <= 1.05, f"the slowest: {worst[0]}, {worst[1]:.2f}x")
PY
