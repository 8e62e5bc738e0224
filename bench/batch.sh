#!/usr/bin/env bash
# Times stl2nff-batch side by side with admesh, ctmconv, assimp, meshlab's
# server (under Xvfb), meshio and one-thread I/O floors, each as a whole
# process, best and median of 5 runs taken in turns, every output to a new
# name, on the build folder's disk and on /dev/shm. Meshes: a jittered closed
# torus of 1,000,000 triangles in shuffled order (fixed seed), its ASCII twin
# (%e), its twin with a colour in every record's attribute bytes, tori of
# 1,000, 10,000 and 100,000 triangles and 1,000 files of 1,000 triangles;
# then the peak memory on 10,000,000 triangles. Rows of stl2nff-batch: the
# default (new files written in order from the formatting threads),
# --no-sync, "-" as the output redirected to a file, -j 1, --merge, the
# ASCII twin, and the coloured twin with and without --colours --normals,
# --merge --normals (also with --crease 30), and both of those on 80,000
# copies of one triangle and on 80,000 triangles about one edge; the default
# and -j 1 on one processor and on four (taskset); on /dev/shm, the default,
# -j 1 and the one-thread floor beside one busy process a processor, in turns
# with quiet runs; the default and --merge on 10,000,000 triangles in turns.
# Prints each time, ratio and peak memory, the load average before and
# after, and one line per aim, held or MISSED, for each place.
#   bench/batch.sh            (STL2NFF_BENCH_RUNS=N changes the 5 runs;
#                              STL2NFF_BENCH_WINDOW=1 adds the windowed path, the runner: 30 s a run)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh
ensure_packages "${build_packages[@]}" "${test_build_packages[@]}" admesh openctm-tools assimp-utils meshlab \
    python3-meshio xvfb python3 time
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSTL2NFF_TESTS=ON >/dev/null   # the runner is built with the tests
cmake --build build -j "$(nproc)" --target stl2nff-batch stl2nff_runner >/dev/null
mkdir -p build/bench-batch
cc -O2 -o build/bench-batch/batch_tools bench/batch_tools.c -lm
# meshlabserver wants an X display even to convert.
start_xvfb
trap 'kill "$xvfb_started_pid" 2>/dev/null || true' EXIT
export DISPLAY=$display_started

python3 - "${STL2NFF_BENCH_RUNS:-5}" "${STL2NFF_BENCH_WINDOW:-0}" <<'PY'
import os, shutil, statistics, subprocess, sys, time

runs = int(sys.argv[1])
with_window = sys.argv[2] == "1"
batch = os.path.abspath("build/stl2nff-batch")
runner = os.path.abspath("build/stl2nff_runner")
tools = os.path.abspath("build/bench-batch/batch_tools")
places = [("disk", os.path.abspath("build/bench-batch/run")), ("/dev/shm", f"/dev/shm/stl2nff-bench-{os.getpid()}")]
load_before = os.getloadavg()
help_text = subprocess.run([batch, "--help"], capture_output=True, text=True).stdout
has_surface = "--normals" in help_text
sizes_small = [1000, 10000, 100000]
# Debian's python3-meshio brings the module without its command.
meshio = ["/usr/bin/python3", "-c", "import sys; from meshio._cli import main; sys.exit(main())"]


def make_meshes(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "small"))
    subprocess.run([tools, "torus", "1000000", "1", "TORUS.STL"], cwd=folder, check=True)
    subprocess.run([tools, "ascii", "TORUS.STL", "TORUS_ASCII.STL"], cwd=folder, check=True)
    subprocess.run([tools, "colour", "TORUS.STL", "COLOURED.STL"], cwd=folder, check=True)
    subprocess.run([tools, "copies", "80000", "COPIES.STL"], cwd=folder, check=True)
    subprocess.run([tools, "fan", "80000", "FAN.STL"], cwd=folder, check=True)
    for count in sizes_small:
        subprocess.run([tools, "torus", str(count), "1", f"T{count}.STL"], cwd=folder, check=True)
    for i in range(1000):
        subprocess.run([tools, "torus", "1000", str(i + 2), f"small/{i:04}.stl"], cwd=folder, check=True)


def whole_process(command, folder, env=None):
    """The wall time and peak resident memory (MB) of one run of command. The
    memory comes from /usr/bin/time: a child forked by this process would
    count this process's own pages from before its exec."""
    os.sync()   # no write-back of an earlier run's file competes with this one
    memory = os.path.join(folder, ".peak")
    before = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", memory] + command, cwd=folder,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=None if env is None else dict(os.environ, **env))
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
    """Each row: its name, a function of the run number giving the command
    and the names it writes (new for each run), and the environment it adds."""
    small = sorted(f"small/{name}" for name in os.listdir(os.path.join(folder, "small")))
    rows = [
        ("stl2nff-batch", lambda r: ([batch, "TORUS.STL", f"b{r}.nff"], [f"b{r}.nff"]), None),
        ("stl2nff-batch --no-sync", lambda r: ([batch, "--no-sync", "TORUS.STL", f"n{r}.nff"], [f"n{r}.nff"]), None),
        ("stl2nff-batch IN - > OUT (in order to standard output)",
         lambda r: (["sh", "-c", f'exec "$0" TORUS.STL - > d{r}.nff', batch], [f"d{r}.nff"]), None),
        ("stl2nff-batch -j 1", lambda r: ([batch, "-j", "1", "TORUS.STL", f"j{r}.nff"], [f"j{r}.nff"]), None),
    ]
    # The same on the processors taskset gives: the threads share one, or four.
    for cpus in ("0", "0-3"):
        rows += [
            (f"taskset -c {cpus}: stl2nff-batch",
             lambda r, c=cpus: (["taskset", "-c", c, batch, "TORUS.STL", f"y{c}_{r}.nff"], [f"y{c}_{r}.nff"]), None),
            (f"taskset -c {cpus}: stl2nff-batch -j 1",
             lambda r, c=cpus: (["taskset", "-c", c, batch, "-j", "1", "TORUS.STL", f"z{c}_{r}.nff"], [f"z{c}_{r}.nff"]),
             None),
        ]
    rows += [
        ("stl2nff-batch --merge", lambda r: ([batch, "--merge", "TORUS.STL", f"m{r}.nff"], [f"m{r}.nff"]), None),
        ("stl2nff-batch, ASCII twin", lambda r: ([batch, "TORUS_ASCII.STL", f"a{r}.nff"], [f"a{r}.nff"]), None),
    ]
    if has_surface:
        rows += [
            ("stl2nff-batch, coloured twin", lambda r: ([batch, "COLOURED.STL", f"ck{r}.nff"], [f"ck{r}.nff"]), None),
            ("stl2nff-batch --colours --normals, coloured twin",
             lambda r: ([batch, "--colours", "--normals", "COLOURED.STL", f"cn{r}.nff"], [f"cn{r}.nff"]), None),
            ("stl2nff-batch --merge --normals",
             lambda r: ([batch, "--merge", "--normals", "TORUS.STL", f"ms{r}.nff"], [f"ms{r}.nff"]), None),
            ("stl2nff-batch --merge --normals --crease 30",
             lambda r: ([batch, "--merge", "--normals", "--crease", "30", "TORUS.STL", f"mc{r}.nff"], [f"mc{r}.nff"]),
             None),
            ("80,000 copies of a triangle: stl2nff-batch --merge --normals",
             lambda r: ([batch, "--merge", "--normals", "COPIES.STL", f"cs{r}.nff"], [f"cs{r}.nff"]), None),
            ("80,000 copies of a triangle: stl2nff-batch --merge --normals --crease 30",
             lambda r: ([batch, "--merge", "--normals", "--crease", "30", "COPIES.STL", f"cc{r}.nff"], [f"cc{r}.nff"]),
             None),
            ("80,000 triangles about one edge: stl2nff-batch --merge --normals",
             lambda r: ([batch, "--merge", "--normals", "FAN.STL", f"fs{r}.nff"], [f"fs{r}.nff"]), None),
            ("80,000 triangles about one edge: stl2nff-batch --merge --normals --crease 30",
             lambda r: ([batch, "--merge", "--normals", "--crease", "30", "FAN.STL", f"fc{r}.nff"], [f"fc{r}.nff"]),
             None),
        ]
    rows += [
        ("floor: read STL, write as many bytes",
         lambda r: ([tools, "floor", "TORUS.STL", str(nff_bytes), f"f{r}"], [f"f{r}"]), None),
        ("floor + fsync", lambda r: ([tools, "floor-sync", "TORUS.STL", str(nff_bytes), f"g{r}"], [f"g{r}"]), None),
    ]
    for count in sizes_small:
        rows += [
            (f"{count:,} triangles: stl2nff-batch",
             lambda r, c=count: ([batch, f"T{c}.STL", f"t{c}_{r}.nff"], [f"t{c}_{r}.nff"]), None),
            (f"{count:,} triangles: stl2nff-batch -j 1",
             lambda r, c=count: ([batch, "-j", "1", f"T{c}.STL", f"u{c}_{r}.nff"], [f"u{c}_{r}.nff"]), None),
        ]
    rows += [
        ("admesh --write-off", lambda r: (["admesh", f"--write-off=o{r}.off", "TORUS.STL"], [f"o{r}.off"]), None),
        ("admesh --write-off, ASCII twin",
         lambda r: (["admesh", f"--write-off=p{r}.off", "TORUS_ASCII.STL"], [f"p{r}.off"]), None),
        ("ctmconv IN.stl OUT.obj", lambda r: (["ctmconv", "TORUS.STL", f"c{r}.obj"], [f"c{r}.obj"]), None),
        ("assimp export IN.stl OUT.obj", lambda r: (["assimp", "export", "TORUS.STL", f"x{r}.obj"], [f"x{r}.obj"]), None),
        ("meshlabserver -i IN.stl -o OUT.obj",
         lambda r: (["meshlabserver", "-i", "TORUS.STL", "-o", f"e{r}.obj"], [f"e{r}.obj"]), None),
        ("meshio convert IN.stl OUT.obj", lambda r: (meshio + ["convert", "TORUS.STL", f"k{r}.obj"], [f"k{r}.obj"]), None),
        ("1,000 small files: stl2nff-batch -o",
         lambda r: (["sh", "-c", f'mkdir s{r} && exec "$0" -o s{r} "$@"', batch] + small, [f"s{r}"]), None),
        ("1,000 small files: stl2nff-batch --no-sync -o",
         lambda r: (["sh", "-c", f'mkdir q{r} && exec "$0" --no-sync -o q{r} "$@"', batch] + small, [f"q{r}"]), None),
        ("1,000 small files: admesh in a shell loop",
         lambda r: (["sh", "-c", f'mkdir l{r} && for f in small/*.stl; do admesh --write-off=l{r}/${{f#small/}}.off "$f" >/dev/null || exit 1; done'],
                    [f"l{r}"]), None),
    ]
    if with_window:
        rows.append(("windowed path (runner)",
                     lambda r: ([runner, "--cwd", folder, "--line", "TORUS.STL", "--line", f"W{r}.NFF", "--end-key"],
                                [f"W{r}.NFF"]), None))
    return rows


results = {}
for place, folder in places:
    make_meshes(folder)
    subprocess.run([batch, "TORUS.STL", "size.nff"], cwd=folder, check=True)
    nff_bytes = os.path.getsize(os.path.join(folder, "size.nff"))
    rows = rows_of(folder, nff_bytes)
    times = {name: [] for name, _, _ in rows}
    peaks = {name: 0.0 for name, _, _ in rows}
    sizes = {}
    kept = {}
    # Rows take turns, so that each sees the same load.
    for r in range(runs):
        for name, make, env in rows:
            command, written = make(r)
            elapsed, peak = whole_process(command, folder, env)
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
            if r == 0 and os.path.isfile(os.path.join(folder, written[0])):
                sizes[name] = os.path.getsize(os.path.join(folder, written[0]))
            if (r == 0 and name.startswith("stl2nff-batch") and "merge" not in name and "ASCII" not in name and
                    "colour" not in name):
                kept[name] = written[0]
            else:
                remove(folder, written)
    # Every path writes the same bytes.
    same = all(subprocess.call(["cmp", "-s", "size.nff", name], cwd=folder) == 0 for name in kept.values())
    remove(folder, list(kept.values()) + ["size.nff"])
    results[place] = (times, peaks, sizes, same, nff_bytes)

# Beside one busy process a processor (each a shell loop), on /dev/shm: the
# default, -j 1 and the one-thread floor that flushes, in turns with quiet
# runs of all three. The floor's own ratio is what the machine gives one
# thread that writes the file.
shm = places[1][1]
busy_count = os.cpu_count()
busy = {name: [] for name in ("quiet", "quiet -j 1", "quiet floor", "busy", "busy -j 1", "busy floor")}
for r in range(runs):
    for name in busy:
        if name == "busy":
            spinners = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(busy_count)]
        if name.endswith("floor"):
            command = [tools, "floor-sync", "TORUS.STL", str(results["/dev/shm"][4]), f"busy{r}.nff"]
        else:
            command = [batch] + (["-j", "1"] if name.endswith("-j 1") else []) + ["TORUS.STL", f"busy{r}.nff"]
        busy[name].append(whole_process(command, shm)[0])
        remove(shm, [f"busy{r}.nff"])
        if name == "busy floor":
            for spinner in spinners:
                spinner.kill()
                spinner.wait()

# Peak memory on 10,000,000 triangles, binary and ASCII, with and without -j 1,
# and merged on one, eight and every thread; the default and --merge timed in turns.
subprocess.run([tools, "torus", "10000000", "1", "BIG.STL"], cwd=shm, check=True)
subprocess.run([tools, "ascii", "BIG.STL", "BIG_ASCII.STL"], cwd=shm, check=True)
big = {}
big_rows = [("binary", [batch, "BIG.STL", "big.nff"]), ("binary -j 1", [batch, "-j", "1", "BIG.STL", "big1.nff"]),
            ("ASCII", [batch, "BIG_ASCII.STL", "biga.nff"]),
            ("ASCII -j 1", [batch, "-j", "1", "BIG_ASCII.STL", "biga1.nff"]),
            ("--merge", [batch, "--merge", "BIG.STL", "bigm.nff"]),
            ("--merge -j 8", [batch, "--merge", "-j", "8", "BIG.STL", "bigm8.nff"]),
            ("--merge -j 1", [batch, "--merge", "-j", "1", "BIG.STL", "bigm1.nff"])]
big_times = {"binary": [], "--merge": []}
for r in range(runs):
    for name, command in big_rows:
        if r > 0 and name not in big_times:
            continue
        elapsed, peak = whole_process(command, shm)
        if name in big_times:
            big_times[name].append(elapsed)
        big[name] = (elapsed, max(peak, big[name][1] if name in big else 0.0))
        remove(shm, [command[-1]])
for name, values in big_times.items():
    big[name] = (statistics.median(values), big[name][1])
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
    print(f"the outputs of every stl2nff-batch row on the torus are {'the same' if same else 'DIFFERENT'}")
print(f"\npeak memory on 10,000,000 triangles (/dev/shm; the default and --merge: median of {runs} in turns): " +
      ", ".join(f"{name} {peak:.1f} MB ({seconds:.2f} s)" for name, (seconds, peak) in big.items()))
print(f"\nbeside {busy_count} busy processes (/dev/shm), median of {runs} in turns with quiet runs: " +
      ", ".join(f"{name} {statistics.median(values):.3f} s" for name, values in busy.items()))

# The aims, with the medians, on both places.
aims = []
def aim(text, held, figure):
    aims.append(f"aim {text}: {'held' if held else 'MISSED'} ({figure})")
for place, _ in places:
    times, peaks, sizes, _, _ = results[place]
    m = {name: statistics.median(values) for name, values in times.items()}
    base = m["stl2nff-batch"]
    floor, floor_sync = m["floor: read STL, write as many bytes"], m["floor + fsync"]
    unsynced = m["stl2nff-batch --no-sync"]
    tmpfs = place == "/dev/shm"
    unsynced_aim, flushed_aim = (1.2, 1.2) if tmpfs else (1.6, 1.3)
    aim(f"{place}: --no-sync at most {unsynced_aim}x the one-thread write() floor", unsynced <= unsynced_aim * floor,
        f"{unsynced / floor:.2f}x, {unsynced:.3f} s against {floor:.3f} s")
    aim(f"{place}: default (flushed) at most {flushed_aim}x the floor + fsync", base <= flushed_aim * floor_sync,
        f"{base / floor_sync:.2f}x, {base:.3f} s against {floor_sync:.3f} s")
    one = m["stl2nff-batch -j 1"]
    if tmpfs:
        aim(f"{place}: -j 1 at most 3x the one-thread floor", one <= 3 * floor, f"{one / floor:.2f}x, {one:.3f} s")
    else:
        aims.append(f"ratio {place}: -j 1 {one / floor:.2f}x the one-thread floor, {one:.3f} s")
    alone, alone_one = m["taskset -c 0: stl2nff-batch"], m["taskset -c 0: stl2nff-batch -j 1"]
    aim(f"{place}: on one processor (taskset -c 0) the default at most 1.2x -j 1", alone <= 1.2 * alone_one,
        f"{alone / alone_one:.2f}x, {alone:.3f} s against {alone_one:.3f} s")
    four, four_one = m["taskset -c 0-3: stl2nff-batch"], m["taskset -c 0-3: stl2nff-batch -j 1"]
    aim(f"{place}: on four processors (taskset -c 0-3) the default at most a third of -j 1's time",
        3 * four <= four_one, f"{four / four_one:.2f}x, {four:.3f} s against {four_one:.3f} s")
    for count in sizes_small:
        d, j = m[f"{count:,} triangles: stl2nff-batch"], m[f"{count:,} triangles: stl2nff-batch -j 1"]
        aim(f"{place}: default at {count:,} triangles no slower than -j 1", d <= j,
            f"{1000 * d:.1f} ms against {1000 * j:.1f} ms")
    # On the disk the flush of 1,000 files dominates: compared with --no-sync there.
    loop = m["1,000 small files: admesh in a shell loop"]
    ours_name = "1,000 small files: stl2nff-batch " + ("--no-sync -o" if place == "disk" else "-o")
    aim(f"{place}: 1,000 small files at least 30x faster than the admesh loop ({ours_name.split(': ')[1]})",
        loop >= 30 * m[ours_name], f"{loop / m[ours_name]:.1f}x")
    for peer, factor in [("admesh --write-off", 10), ("ctmconv IN.stl OUT.obj", 30), ("assimp export IN.stl OUT.obj", 40),
                         ("meshlabserver -i IN.stl -o OUT.obj", None), ("meshio convert IN.stl OUT.obj", None)]:
        if factor is None:
            aims.append(f"ratio {place}: {peer.split()[0]} {m[peer] / base:.1f}x the default's time")
        else:
            aim(f"{place}: at least {factor}x faster than {peer.split()[0]}", m[peer] >= factor * base,
                f"{m[peer] / base:.1f}x")
    merge = m["stl2nff-batch --merge"]
    aim(f"{place}: --merge at most 1.2x the default's time", merge <= 1.2 * base, f"{merge / base:.2f}x")
    ascii = m["stl2nff-batch, ASCII twin"]
    aim(f"{place}: ASCII twin at most 3x the binary file's time", ascii <= 3 * base, f"{ascii / base:.2f}x")
    aim(f"{place}: ASCII twin at least 10x faster than admesh on it", m["admesh --write-off, ASCII twin"] >= 10 * ascii,
        f"{m['admesh --write-off, ASCII twin'] / ascii:.1f}x")
    ratio = sizes["stl2nff-batch --merge"] / sizes["stl2nff-batch"]
    aim(f"{place}: --merge's file at most 40% of the unmerged size", ratio <= 0.4, f"{100 * ratio:.0f}%")
    if has_surface:
        plain, surface = m["stl2nff-batch, coloured twin"], m["stl2nff-batch --colours --normals, coloured twin"]
        aim(f"{place}: --colours --normals at most 1.4x the default's time (coloured twin)", surface <= 1.4 * plain,
            f"{surface / plain:.2f}x")
        smooth = m["stl2nff-batch --merge --normals"]
        aim(f"{place}: --merge --normals at most 1.5x --merge's time", smooth <= 1.5 * merge, f"{smooth / merge:.2f}x")
        for what, plain, creased in [
                ("the torus", "stl2nff-batch --merge --normals", "stl2nff-batch --merge --normals --crease 30"),
                ("80,000 copies of a triangle", "80,000 copies of a triangle: stl2nff-batch --merge --normals",
                 "80,000 copies of a triangle: stl2nff-batch --merge --normals --crease 30"),
                ("80,000 triangles about one edge", "80,000 triangles about one edge: stl2nff-batch --merge --normals",
                 "80,000 triangles about one edge: stl2nff-batch --merge --normals --crease 30")]:
            aim(f"{place}: --crease 30 at most 3x --merge --normals alone ({what})", m[creased] <= 3 * m[plain],
                f"{m[creased] / m[plain]:.2f}x, {m[creased]:.3f} s against {m[plain]:.3f} s")
        aims.append(f"sizes {place}: --colours --normals "
                    f"{sizes['stl2nff-batch --colours --normals, coloured twin'] / 1e6:.1f} MB against "
                    f"{sizes['stl2nff-batch, coloured twin'] / 1e6:.1f} MB; --merge --normals "
                    f"{sizes['stl2nff-batch --merge --normals'] / 1e6:.1f} MB, with --crease 30 "
                    f"{m['stl2nff-batch --merge --normals --crease 30']:.3f} s, "
                    f"{sizes['stl2nff-batch --merge --normals --crease 30'] / 1e6:.1f} MB")
quiet, crowded = statistics.median(busy["quiet"]), statistics.median(busy["busy"])
aim(f"/dev/shm: beside {busy_count} busy processes the default at most 2x its quiet time", crowded <= 2 * quiet,
    f"{crowded / quiet:.2f}x, {crowded:.3f} s against {quiet:.3f} s; -j 1 "
    f"{statistics.median(busy['busy -j 1']) / statistics.median(busy['quiet -j 1']):.2f}x, the one-thread floor "
    f"{statistics.median(busy['busy floor']) / statistics.median(busy['quiet floor']):.2f}x")
merged_big, plain_big = big["--merge"][0], big["binary"][0]
aim("--merge on 10,000,000 triangles at most 1.1x the default's time", merged_big <= 1.1 * plain_big,
    f"{merged_big / plain_big:.2f}x, {merged_big:.2f} s against {plain_big:.2f} s")
for name in ("binary", "binary -j 1"):
    aim(f"peak memory at most 64 MB on 10,000,000 triangles, {name}", big[name][1] <= 64, f"{big[name][1]:.1f} MB")
for name in ("--merge", "--merge -j 8", "--merge -j 1"):
    aim(f"{name} peak memory at most 350 MB on 10,000,000 triangles", big[name][1] <= 350, f"{big[name][1]:.1f} MB")
print("\n" + "\n".join(aims))
PY
