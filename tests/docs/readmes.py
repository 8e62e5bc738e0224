#!/usr/bin/env python3
# Checks that every folder git tracks files in has a README.md, and that each
# README names, in backticks, every tracked file directly in its folder (a
# group such as `a.h`, `a.cpp` names both; the top folder's files may be named
# in docs/developing.md instead). Prints one line per fault.
#   readmes.py SOURCE_FOLDER   (exit status 77 when it is no git checkout)
import os
import re
import subprocess
import sys

# Folders left out, with what lies under them: .ci/ is no part of the
# project's own files, and a file in a seed corpus (fuzz/corpus/<target>/) is an input
# the fuzzer reads, which fuzz/README.md describes corpus by corpus.
LEFT_OUT = (".ci", "fuzz/corpus")

# The top folder's README is for users; the developers' guide names the files
# beside it (the build files, the scripts, the tool settings).
NAMED_IN = {".": ("README.md", "docs/developing.md")}

SKIPPED = 77  # the exit status CTest takes for a skipped test

SPAN = re.compile(r"`([^`\n]+)`")


def left_out(folder):
    return any(folder == top or folder.startswith(top + "/") for top in LEFT_OUT)


def is_checkout(source):
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    return top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(source)


def tracked_files(source):
    listing = subprocess.run(["git", "-C", source, "ls-files", "-z"], stdout=subprocess.PIPE, check=True)
    names = [name for name in listing.stdout.decode("utf-8", "surrogateescape").split("\0") if name]
    # A file deleted from the working tree but not yet from the index is gone.
    return [name for name in names if os.path.lexists(os.path.join(source, name))]


def faults(source):
    by_folder = {}
    for name in tracked_files(source):
        folder, base = os.path.split(name)
        by_folder.setdefault(folder or ".", set()).add(base)
    found = []
    for folder in sorted(by_folder):
        if left_out(folder):
            continue
        readme = os.path.join(folder, "README.md")
        if "README.md" not in by_folder[folder]:
            found.append(f"{folder}/: no README.md")
            continue
        pages = NAMED_IN.get(folder, (os.path.normpath(readme),))
        named = set()
        for page in pages:
            if os.path.exists(os.path.join(source, page)):
                with open(os.path.join(source, page), encoding="utf-8") as f:
                    named.update(SPAN.findall(f.read()))
        for base in sorted(by_folder[folder] - {"README.md"} - named):
            found.append(f"{' or '.join(pages)}: does not name `{base}`")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: readmes.py SOURCE_FOLDER")
    if not is_checkout(sys.argv[1]):
        # A source tree unpacked from an archive: git knows none of its files.
        print(f"{sys.argv[1]} is not a git checkout: nothing to check")
        return SKIPPED
    found = faults(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} faults: every folder needs a README.md naming each of its files")
        return 1
    print("every folder's README.md names its files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
