#!/usr/bin/env python3
# Runs the shell examples of Markdown files against the built programs: every
# ```sh block in a scratch folder of its file, with the build folder's
# programs on PATH, checked for its exit status and for the output an
# ```output block after it shows.
#   run_examples.py BUILD_FOLDER FILE.md...
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Why a block may be shown without being run: each needs what a scratch folder
# without a display, root or network cannot give.
REASONS = {
    "starts a window",
    "installs packages",
    "runs the tests",
    "builds the project",
    "needs Wine",
    "needs ssh or Slurm",
    "needs the Windows shell",
}

MARK = re.compile(r"^<!--\s*shown, not run:\s*(.*?)\s*-->$")
FENCE = re.compile(r"^```\s*([\w-]*)\s*$")
TIMEOUT = 120  # seconds a block may take


class Block:
    def __init__(self, path, line, kind, text, mark):
        self.path, self.line, self.kind, self.text, self.mark = path, line, kind, text, mark
        self.output = None  # the lines of the ```output block after it


def parse(path):
    """The fenced blocks of a Markdown file, with the mark before each, and the
    problems of the marks and output blocks themselves."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, problems = [], []
    mark, mark_line, i = None, 0, 0
    while i < len(lines):
        line = lines[i].strip()
        m = MARK.match(line)
        fence = FENCE.match(line)
        if m:
            if mark is not None:
                problems.append(f"{path}:{mark_line}: a mark without a block after it")
            mark, mark_line = m.group(1), i + 1
        elif fence:
            kind, start = fence.group(1), i + 1
            i += 1
            body = []
            while i < len(lines) and lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            if i == len(lines):
                problems.append(f"{path}:{start}: a block that is never closed")
            if kind == "output":
                owner = blocks[-1] if blocks and blocks[-1].kind == "sh" else None
                if owner is None or owner.output is not None:
                    problems.append(f"{path}:{start}: an output block without an example block before it")
                else:
                    owner.output = body
            if mark is not None and kind != "sh":
                problems.append(f"{path}:{mark_line}: a mark before a block that is not sh")
            blocks.append(Block(path, start, kind, "\n".join(body) + "\n", mark))
            mark = None
        elif line and mark is not None:
            problems.append(f"{path}:{mark_line}: a mark not right before a block")
            mark = None
        i += 1
    if mark is not None:
        problems.append(f"{path}:{mark_line}: a mark without a block after it")
    return [b for b in blocks if b.kind == "sh"], problems


def matches(expected, actual):
    """Whether the output lines match: a line "..." stands for any lines."""
    if not expected:
        return not actual
    if expected[0].strip() == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0].rstrip() == actual[0].rstrip() and matches(expected[1:], actual[1:])


def scratch_folder(build, source):
    """A folder holding build/ as the examples name it: the programs, the
    built manual pages and copies of the sample files, but no other file of
    the real build folder, which no example may change; and the checkout's
    scripts that examples start (cluster/)."""
    top = tempfile.mkdtemp(prefix="stl2nff-examples-")
    for scripts in ("cluster",):
        if os.path.isdir(os.path.join(source, scripts)):
            os.symlink(os.path.join(source, scripts), os.path.join(top, scripts))
    own = os.path.join(top, "build")
    os.mkdir(own)
    os.mkdir(os.path.join(top, "home"))
    for program in ("stl2nff", "stl2nff-batch"):
        if os.path.exists(os.path.join(build, program)):
            os.symlink(os.path.join(build, program), os.path.join(own, program))
    os.symlink(os.path.join(build, "packaging"), os.path.join(own, "packaging"))
    for sample in ("CUBE.STL", "TORUS.STL", "ASCII.STL"):
        shutil.copy(os.path.join(build, sample), own)
    return top


def run(block, folder):
    """Runs one block; returns what went wrong, or None."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["PATH"] = os.path.join(folder, "build") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["HOME"] = os.path.join(folder, "home")
    env["LC_ALL"] = "C.UTF-8"
    env["MANWIDTH"] = "80"
    env["TMPDIR"] = folder
    try:
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block.text], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return f"did not end within {TIMEOUT} s"
    output = done.stdout.decode("utf-8", "replace").replace(folder, "SCRATCH")
    actual = output.split("\n")
    if actual and actual[-1] == "":
        actual.pop()
    if done.returncode != 0:
        return f"exited with status {done.returncode}:\n{output}"
    if block.output is not None and not matches(block.output, actual):
        shown = "\n".join(block.output)
        return f"printed\n{output}\ninstead of\n{shown}"
    return None


def main(argv):
    build = os.path.abspath(argv[1])
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    failures = 0
    for path in argv[2:]:
        blocks, problems = parse(path)
        for problem in problems:
            print(f"FAILED {problem}")
        failures += len(problems)
        folder = scratch_folder(build, source)
        try:
            for block in blocks:
                where = f"{os.path.relpath(block.path)}:{block.line}"
                if block.mark is not None:
                    if block.mark in REASONS:
                        print(f"shown, not run: {where} ({block.mark})")
                    else:
                        print(f"FAILED {where}: the reason '{block.mark}' is not one of: {', '.join(sorted(REASONS))}")
                        failures += 1
                    continue
                fault = run(block, folder)
                if fault is None:
                    print(f"passed: {where}")
                else:
                    print(f"FAILED {where}: the example {fault}\n--- the example:\n{block.text}---")
                    failures += 1
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"{failures} failed" if failures else "every example passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
