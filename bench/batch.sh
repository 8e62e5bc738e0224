#!/usr/bin/env bash
# Times stl2nff-batch side by side with the windowed program's path (the
# runner), admesh, ctmconv, assimp and a one-thread I/O floor, each as a whole
# process, best and median of 5 runs taken in turns, every output to a new
# name, on the build folder's disk and on /dev/shm. Meshes: a jittered closed
# torus of 1,000,000 triangles in shuffled order (fixed seed), its ASCII twin
# (%e), its twin with a colour in every record's attribute bytes, and 1,000
# files of 1,000 triangles; then the peak memory on
# 10,000,000 triangles. Prints each time, ratio and peak memory, the load
# average before and after, and one line per aim, held or missed.
#   bench/batch.sh            (STL2NFF_BENCH_RUNS=N changes the 5 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
ensure_packages "${build_packages[@]}" "${test_build_packages[@]}" admesh openctm-tools assimp-utils python3 time
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSTL2NFF_TESTS=ON >/dev/null   # the runner is built with the tests
cmake --build build -j "$(nproc)" --target stl2nff-batch stl2nff_runner >/dev/null
mkdir -p build/bench-batch
cc -O2 -o build/bench-batch/batch_tools bench/batch_tools.c -lm

python3 - "${STL2NFF_BENCH_RUNS:-5}" <<'PY'
import os, shutil, statistics, subprocess, sys, time

runs = int(sys.argv[1])
batch = os.path.abspath("build/stl2nff-batch")
runner = os.path.abspath("build/stl2nff_runner")
tools = os.path.abspath("build/bench-batch/batch_tools")
places = [("disk", os.path.abspath("build/bench-batch/run")), ("/dev/shm", f"/dev/shm/stl2nff-bench-{os.getpid()}")]
load_before = os.getloadavg()
help_text = subprocess.run([batch, "--help"], capture_output=True, text=True).stdout
has_merge = "--merge" in help_text
has_surface = "--normals" in help_text


def make_meshes(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "small"))
    subprocess.run([tools, "torus", "1000000", "1", "TORUS.STL"], cwd=folder, check=True)
    subprocess.run([tools, "ascii", "TORUS.STL", "TORUS_ASCII.STL"], cwd=folder, check=True)
    subprocess.run([tools, "colour", "TORUS.STL", "COLOURED.STL"], cwd=folder, check=True)
    for i in range(1000):
        subprocess.run([tools, "torus", "1000", str(i + 2), f"small/{i:04}.stl"], cwd=folder, check=True)


def whole_process(command, folder):
    """The wall time and peak resident memory (MB) of one run of command. The
    memory comes from /usr/bin/time: a child forked by this process would
    count this process's own pages from before its exec."""
    os.sync()   # no write-back of an earlier run's file competes with this one
    memory = os.path.join(folder, ".peak")
    before = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", memory] + command, cwd=folder,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - before
    if status != 0:
        sys.exit(f"failed: {' '.join(command)} (status {status})")
    with open(memory) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.remove(memory)
    return elapsed, peak


def remove(folder, names):
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)


def rows_of(folder, nff_bytes):
    """Each row: its name and a function of the run number giving the command
    and the names it writes (new for each run)."""
    small = sorted(f"small/{name}" for name in os.listdir(os.path.join(folder, "small")))
    rows = [
        ("stl2nff-batch", lambda r: ([batch, "TORUS.STL", f"b{r}.nff"], [f"b{r}.nff"])),
        ("stl2nff-batch -j 1", lambda r: ([batch, "-j", "1", "TORUS.STL", f"j{r}.nff"], [f"j{r}.nff"])),
    ]
    if has_merge:
        rows.append(("stl2nff-batch --merge", lambda r: ([batch, "--merge", "TORUS.STL", f"m{r}.nff"], [f"m{r}.nff"])))
    if has_surface:
        rows += [
            ("stl2nff-batch, coloured twin", lambda r: ([batch, "COLOURED.STL", f"k{r}.nff"], [f"k{r}.nff"])),
            ("stl2nff-batch --colours --normals, coloured twin",
             lambda r: ([batch, "--colours", "--normals", "COLOURED.STL", f"n{r}.nff"], [f"n{r}.nff"])),
            ("stl2nff-batch --merge --normals",
             lambda r: ([batch, "--merge", "--normals", "TORUS.STL", f"s{r}.nff"], [f"s{r}.nff"])),
            ("stl2nff-batch --merge --normals --crease 30",
             lambda r: ([batch, "--merge", "--normals", "--crease", "30", "TORUS.STL", f"e{r}.nff"], [f"e{r}.nff"])),
        ]
    rows += [
        ("stl2nff-batch, ASCII twin", lambda r: ([batch, "TORUS_ASCII.STL", f"a{r}.nff"], [f"a{r}.nff"])),
        ("floor: read STL, write as many bytes", lambda r: ([tools, "floor", "TORUS.STL", str(nff_bytes), f"f{r}"], [f"f{r}"])),
        ("admesh --write-off", lambda r: (["admesh", f"--write-off=o{r}.off", "TORUS.STL"], [f"o{r}.off"])),
        ("admesh --write-off, ASCII twin", lambda r: (["admesh", f"--write-off=p{r}.off", "TORUS_ASCII.STL"], [f"p{r}.off"])),
        ("ctmconv IN.stl OUT.obj", lambda r: (["ctmconv", "TORUS.STL", f"c{r}.obj"], [f"c{r}.obj"])),
        ("assimp export IN.stl OUT.obj", lambda r: (["assimp", "export", "TORUS.STL", f"x{r}.obj"], [f"x{r}.obj"])),
        ("windowed path (runner)",
         lambda r: ([runner, "--cwd", folder, "--line", "TORUS.STL", "--line", f"W{r}.NFF", "--end-key"], [f"W{r}.NFF"])),
        ("1,000 small files: stl2nff-batch -o",
         lambda r: (["sh", "-c", f'mkdir s{r} && exec "$0" -o s{r} "$@"', batch] + small, [f"s{r}"])),
        ("1,000 small files: admesh in a shell loop",
         lambda r: (["sh", "-c", f'mkdir l{r} && for f in small/*.stl; do admesh --write-off=l{r}/${{f#small/}}.off "$f" >/dev/null || exit 1; done'],
                    [f"l{r}"])),
    ]
    return rows


results = {}
for place, folder in places:
    make_meshes(folder)
    subprocess.run([batch, "TORUS.STL", "size.nff"], cwd=folder, check=True)
    nff_bytes = os.path.getsize(os.path.join(folder, "size.nff"))
    rows = rows_of(folder, nff_bytes)
    times = {name: [] for name, _ in rows}
    peaks = {name: 0.0 for name, _ in rows}
    sizes = {}
    # Rows take turns, so that each sees the same load.
    for r in range(runs):
        for name, make in rows:
            command, written = make(r)
            elapsed, peak = whole_process(command, folder)
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
            if r == 0 and os.path.isfile(os.path.join(folder, written[0])):
                sizes[name] = os.path.getsize(os.path.join(folder, written[0]))
            if r == 0 and name == "stl2nff-batch -j 1":
                same = subprocess.call(["cmp", "-s", "b0.nff", "j0.nff"], cwd=folder) == 0
            if r != 0 or name not in ("stl2nff-batch", "stl2nff-batch -j 1"):
                remove(folder, written)
    remove(folder, ["b0.nff", "j0.nff", "size.nff"])
    results[place] = (times, peaks, sizes, same, nff_bytes)

# Peak memory on 10,000,000 triangles, binary and ASCII, with and without -j 1,
# and merged.
shm = places[1][1]
subprocess.run([tools, "torus", "10000000", "1", "BIG.STL"], cwd=shm, check=True)
subprocess.run([tools, "ascii", "BIG.STL", "BIG_ASCII.STL"], cwd=shm, check=True)
big = {}
big_rows = [("binary", [batch, "BIG.STL", "big.nff"]), ("binary -j 1", [batch, "-j", "1", "BIG.STL", "big1.nff"]),
            ("ASCII", [batch, "BIG_ASCII.STL", "biga.nff"]),
            ("ASCII -j 1", [batch, "-j", "1", "BIG_ASCII.STL", "biga1.nff"])]
if has_merge:
    big_rows += [("--merge", [batch, "--merge", "BIG.STL", "bigm.nff"]),
                 ("--merge -j 1", [batch, "--merge", "-j", "1", "BIG.STL", "bigm1.nff"])]
for name, command in big_rows:
    big[name] = whole_process(command, shm)
    remove(shm, [command[-1]])
load_after = os.getloadavg()
for _, folder in places:
    shutil.rmtree(folder, ignore_errors=True)

print(f"stl2nff-batch on {os.cpu_count()} processors, {time.strftime('%Y-%m-%d %H:%M %Z')}; "
      f"load average before {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}, "
      f"after {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}")
print(f"1,000,000 shuffled triangles (STL 50.0 MB, NFF {results[places[0][0]][4] / 1e6:.1f} MB); "
      f"best and median of {runs}, whole processes; ratio: median / stl2nff-batch's median")
for place, _ in places:
    times, peaks, sizes, same, _ = results[place]
    base = statistics.median(times["stl2nff-batch"])
    print(f"\n{place}:\n| program | best s | median s | ratio | peak MB |\n|---|---|---|---|---|")
    for name in times:
        median = statistics.median(times[name])
        print(f"| {name} | {min(times[name]):.3f} | {median:.3f} | {median / base:.2f}x | {peaks[name]:.1f} |")
    print(f"the outputs of the default and of -j 1 are {'the same' if same else 'DIFFERENT'}")
print("\npeak memory on 10,000,000 triangles (/dev/shm): " +
      ", ".join(f"{name} {peak:.1f} MB ({seconds:.2f} s)" for name, (seconds, peak) in big.items()))

# The aims, on /dev/shm with the medians.
times, peaks, sizes, _, _ = results["/dev/shm"]
m = {name: statistics.median(values) for name, values in times.items()}
base = m["stl2nff-batch"]
aims = []
def aim(text, held, figure):
    aims.append(f"aim {text}: {'held' if held else 'MISSED'} ({figure})")
for peer, factor in [("admesh --write-off", 10), ("ctmconv IN.stl OUT.obj", 30), ("assimp export IN.stl OUT.obj", 40)]:
    aim(f"at least {factor}x faster than {peer.split()[0]}", m[peer] >= factor * base, f"{m[peer] / base:.1f}x")
floor = m["floor: read STL, write as many bytes"]
aim("at most 1.2x the one-thread floor", base <= 1.2 * floor, f"{base / floor:.2f}x")
ascii = m["stl2nff-batch, ASCII twin"]
aim("ASCII twin at most 3x the binary file's time", ascii <= 3 * base, f"{ascii / base:.2f}x")
aim("ASCII twin at least 10x faster than admesh on it", m["admesh --write-off, ASCII twin"] >= 10 * ascii,
    f"{m['admesh --write-off, ASCII twin'] / ascii:.1f}x")
aim("-j 1 at most 3x the default's time", m["stl2nff-batch -j 1"] <= 3 * base,
    f"{m['stl2nff-batch -j 1'] / base:.2f}x, {m['stl2nff-batch -j 1']:.3f} s on one thread")
loop, ours = m["1,000 small files: admesh in a shell loop"], m["1,000 small files: stl2nff-batch -o"]
aim("1,000 small files at least 20x faster than the admesh loop", loop >= 20 * ours, f"{loop / ours:.1f}x")
for name in ("binary", "binary -j 1"):
    aim(f"peak memory at most 64 MB on 10,000,000 triangles, {name}", big[name][1] <= 64, f"{big[name][1]:.1f} MB")
if has_merge:
    merge = m["stl2nff-batch --merge"]
    aim("--merge at most 1.5x the default's time", merge <= 1.5 * base, f"{merge / base:.2f}x")
    aim("--merge at least 10x faster than admesh --write-off", m["admesh --write-off"] >= 10 * merge,
        f"{m['admesh --write-off'] / merge:.1f}x")
    ratio = sizes["stl2nff-batch --merge"] / sizes["stl2nff-batch"]
    aim("--merge's file at most 40% of the unmerged size", ratio <= 0.4, f"{100 * ratio:.0f}%")
    aim("--merge's peak memory at most 1.2 GB on 10,000,000 triangles", big["--merge"][1] <= 1200,
        f"{big['--merge'][1]:.1f} MB")
    print(f"--merge: {merge:.3f} s, {sizes['stl2nff-batch --merge'] / 1e6:.1f} MB, peak {peaks['stl2nff-batch --merge']:.1f} MB; "
          f"admesh {m['admesh --write-off']:.3f} s, {sizes['admesh --write-off'] / 1e6:.1f} MB, peak {peaks['admesh --write-off']:.1f} MB; "
          f"ctmconv {m['ctmconv IN.stl OUT.obj']:.3f} s, {sizes['ctmconv IN.stl OUT.obj'] / 1e6:.1f} MB, peak {peaks['ctmconv IN.stl OUT.obj']:.1f} MB")
else:
    print("the --merge row is skipped: stl2nff-batch --help lists no --merge")
if has_surface:
    plain, surface = m["stl2nff-batch, coloured twin"], m["stl2nff-batch --colours --normals, coloured twin"]
    aim("--colours --normals at most 1.5x the default's time (coloured twin)", surface <= 1.5 * plain,
        f"{surface / plain:.2f}x")
    smooth = m["stl2nff-batch --merge --normals"]
    aim("--merge --normals at most 1.5x --merge's time", smooth <= 1.5 * m["stl2nff-batch --merge"],
        f"{smooth / m['stl2nff-batch --merge']:.2f}x")
    print(f"--colours --normals: {sizes['stl2nff-batch --colours --normals, coloured twin'] / 1e6:.1f} MB against "
          f"{sizes['stl2nff-batch, coloured twin'] / 1e6:.1f} MB; --merge --normals {sizes['stl2nff-batch --merge --normals'] / 1e6:.1f} MB, "
          f"with --crease 30 {m['stl2nff-batch --merge --normals --crease 30']:.3f} s, "
          f"{sizes['stl2nff-batch --merge --normals --crease 30'] / 1e6:.1f} MB")
print("\n" + "\n".join(aims))
PY
