#!/usr/bin/env python3
# The example runner on small Markdown files: the faults it must catch (a
# failing example, output that differs, a mark with an unknown reason or in
# the wrong place) and what it must let pass.
#   checker_test.py
import os
import subprocess
import sys
import tempfile
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_examples.py")

# (name, Markdown text, exit status, a line the report must hold)
CASES = [
    ("passing example", "```sh\ntrue\n```\n", 0, "passed: "),
    ("failing example", "```sh\nfalse\n```\n", 1, "exited with status 1"),
    ("an early command fails", "```sh\nfalse\ntrue\n```\n", 1, "exited with status 1"),
    ("a pipe fails on its left", "```sh\nfalse | cat\n```\n", 1, "exited with status 1"),
    ("output as shown", "```sh\necho one; echo two\n```\n\nprints\n\n```output\none\ntwo\n```\n", 0, "passed: "),
    ("output with a gap", "```sh\nseq 5\n```\n```output\n1\n...\n5\n```\n", 0, "passed: "),
    ("output differs", "```sh\necho one\n```\n```output\ntwo\n```\n", 1, "instead of"),
    ("output missing a line", "```sh\necho one\n```\n```output\none\ntwo\n```\n", 1, "instead of"),
    ("output with a line more", "```sh\necho one; echo two\n```\n```output\none\n```\n", 1, "instead of"),
    ("standard error counts as output", "```sh\necho oops >&2\n```\n```output\noops\n```\n", 0, "passed: "),
    ("known reason", "<!-- shown, not run: starts a window -->\n```sh\nfalse\n```\n", 0, "shown, not run: "),
    ("unknown reason", "<!-- shown, not run: too slow -->\n```sh\nfalse\n```\n", 1, "is not one of"),
    ("mark with prose after it", "<!-- shown, not run: starts a window -->\ntext\n```sh\nfalse\n```\n", 1,
     "a mark not right before a block"),
    ("mark at the end", "```sh\ntrue\n```\n<!-- shown, not run: starts a window -->\n", 1,
     "a mark without a block after it"),
    ("mark on an output block", "<!-- shown, not run: starts a window -->\n```text\nx\n```\n", 1,
     "not sh"),
    ("output without an example", "```output\nx\n```\n", 1, "an output block without an example block"),
    ("blocks of one file share a folder", "```sh\necho x > f\n```\n```sh\ntest -s f\n```\n", 0, "every example passed"),
    ("no display for the examples", "```sh\ntest -z \"${DISPLAY-}\"\n```\n", 0, "passed: "),
    ("the build folder's samples", "```sh\ntest -e build/CUBE.STL\n```\n", 0, "passed: "),
    ("a block that is never closed", "```sh\ntrue\n", 1, "never closed"),
    ("other languages are not run", "```bat\nfalse\n```\n", 0, "every example passed"),
]


class Checker(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as top:
            build = os.path.join(top, "build")
            os.makedirs(os.path.join(build, "packaging"))
            for sample in ("CUBE.STL", "TORUS.STL", "ASCII.STL"):
                open(os.path.join(build, sample), "w").close()
            for name, text, status, line in CASES:
                with self.subTest(name):
                    page = os.path.join(top, "page.md")
                    with open(page, "w") as f:
                        f.write(text)
                    env = dict(os.environ, DISPLAY=":99")
                    done = subprocess.run([sys.executable, RUNNER, build, page], env=env,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                    self.assertEqual(done.returncode, status, done.stdout)
                    self.assertIn(line, done.stdout)


if __name__ == "__main__":
    unittest.main()
