#!/usr/bin/env python3
# The README check on small git trees: a folder without a README.md and a
# file its README leaves unnamed must fail it, each with its line; the
# folders left out and the files git does not track must not.
#   readmes_test.py
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "readmes.py")

TOP = {"README.md": "`a.txt`", "a.txt": ""}

# (name, tracked files and their text, untracked files, exit status, a line the report must hold)
CASES = [
    ("every file named", {**TOP, "sub/README.md": "| `b.c` | b |", "sub/b.c": ""}, {}, 0, "names its files"),
    ("a folder without a README", {**TOP, "sub/b.c": ""}, {}, 1, "sub/: no README.md"),
    ("the top folder without a README", {"a.txt": ""}, {}, 1, "./: no README.md"),
    ("a README in a folder above does not count", {**TOP, "sub/deep/b.c": "", "sub/README.md": "`deep/b.c`"}, {},
     1, "sub/deep/: no README.md"),
    ("a file left unnamed", {**TOP, "sub/README.md": "`c.c`", "sub/b.c": "", "sub/c.c": ""}, {}, 1,
     "sub/README.md: does not name `b.c`"),
    ("a name outside backticks", {**TOP, "sub/README.md": "b.c holds b", "sub/b.c": ""}, {}, 1,
     "does not name `b.c`"),
    ("a longer name holding the file's", {**TOP, "sub/README.md": "`xb.c`, `b.cpp`", "sub/b.c": ""}, {}, 1,
     "does not name `b.c`"),
    ("a group names each file", {**TOP, "sub/README.md": "| `b.h`, `b.cpp` | b |", "sub/b.h": "", "sub/b.cpp": ""},
     {}, 0, "names its files"),
    ("a hidden file counts", {**TOP, ".gitignore": ""}, {}, 1, "README.md or docs/developing.md: does not name `.gitignore`"),
    ("the top folder's files in the developers' guide",
     {**TOP, "b.txt": "", "docs/README.md": "`developing.md`", "docs/developing.md": "`b.txt`"}, {}, 0,
     "names its files"),
    ("another folder's files not in the developers' guide",
     {**TOP, "docs/README.md": "`developing.md`", "docs/developing.md": "`b.c`", "sub/README.md": "", "sub/b.c": ""},
     {}, 1, "sub/README.md: does not name `b.c`"),
    ("untracked files not asked for", TOP, {"sub/b.c": "", "c.txt": ""}, 0, "names its files"),
    ("a folder of folders needs none", {**TOP, "sub/deep/README.md": "`b.c`", "sub/deep/b.c": ""}, {}, 0,
     "names its files"),
    ("the CI folder and the seed corpora left out",
     {**TOP, ".ci/run.yml": "", ".ci/jobs/x.yml": "", "fuzz/README.md": "`t.cpp`", "fuzz/t.cpp": "",
      "fuzz/corpus/t/seed": ""}, {}, 0, "names its files"),
    ("a folder only named like the CI folder", {**TOP, ".circle/run.yml": ""}, {}, 1, ".circle/: no README.md"),
    ("the fuzz folder itself not left out", {**TOP, "fuzz/t.cpp": "", "fuzz/corpus/t/seed": ""}, {}, 1,
     "fuzz/: no README.md"),
]


def make_tree(top, tracked, untracked, git=True):
    for name, text in {**tracked, **untracked}.items():
        path = os.path.join(top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    if git:
        subprocess.run(["git", "init", "-q", top], check=True)
        subprocess.run(["git", "-C", top, "add", "--", *tracked], check=True)


class ReadmeCheck(unittest.TestCase):
    def test_cases(self):
        for name, tracked, untracked, status, line in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                make_tree(top, tracked, untracked)
                done = subprocess.run([sys.executable, CHECK, top], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True)
                self.assertEqual(done.returncode, status, done.stdout)
                self.assertIn(line, done.stdout)

    def test_skipped_outside_a_checkout(self):
        # An unpacked source archive, here inside a checkout of its own
        # folder's parent: git's files are the parent's, not the tree's.
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {"README.md": ""}, {})
            tree = os.path.join(top, "unpacked")
            make_tree(tree, {"a.txt": ""}, {}, git=False)
            done = subprocess.run([sys.executable, CHECK, tree], stdout=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 77, done.stdout)
            self.assertIn("is not a git checkout", done.stdout)


if __name__ == "__main__":
    unittest.main()
