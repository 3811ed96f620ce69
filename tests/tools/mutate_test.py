#!/usr/bin/python3
"""The check of tools/mutate.py on a fixture: a CMake project of one small
unit and its test, written to a temporary folder. The mutants the script
lists, what becomes of each when run (caught, survived, skipped because it
does not compile), the file put back after the run and after an
interruption, and the mutants of a git range.

Usage: mutate_test.py <source root>
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SOURCE_ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
MUTATE = SOURCE_ROOT / "tools" / "mutate.py"
FIXTURE = SOURCE_ROOT / "tests" / "tools" / "mutate_fixture"

PROJECT = """cmake_minimum_required(VERSION 3.16)
project(fixture CXX)
enable_testing()
add_executable(calc_test calc/clamp.cpp calc/clamp_test.cpp)
add_test(NAME calc_clamp COMMAND calc_test)
set_tests_properties(calc_clamp PROPERTIES LABELS calc)
"""

LISTED = """\
calc/clamp.cpp:10: comparison: if (value <= low)
calc/clamp.cpp:12: comparison: if (value >= high)
calc/clamp.cpp:21: equality: for (int n = 0; n == count; ++n)
calc/clamp.cpp:29: swapped arguments: return "<" + repeat(times, text) + ">";
calc/clamp.cpp:34: comparison: return !(index + 1 <= size);
calc/clamp.cpp:34: plus/minus one: return !(index - 1 < size);
calc/clamp.cpp:34: dropped !: return (index + 1 < size);
calc/clamp.cpp:46: neighbour's slot: connect(0, &Panel::release);
calc/clamp.cpp:47: neighbour's slot: connect(1, &Panel::press);
"""

# The outcome of each mutant in the order listed: the edges of clamp_to and
# is_last are not pinned (the edges' mutants are equivalent), the loop and the
# first button are.
OUTCOMES = ["survived", "survived", "caught", "skipped", "survived", "survived", "survived", "caught", "survived"]


class MutateScript(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vyr-mutate-test-"))
        self.addCleanup(shutil.rmtree, self.folder)
        (self.folder / "calc").mkdir()
        for name in ("clamp.cpp", "clamp_test.cpp", "panel.h"):
            shutil.copy(FIXTURE / name, self.folder / "calc" / name)
        (self.folder / "CMakeLists.txt").write_text(PROJECT)
        self.source = self.folder / "calc" / "clamp.cpp"
        self.original = self.source.read_bytes()

    def mutate(self, *arguments):
        return [sys.executable, str(MUTATE), "--source-dir", str(self.folder), *arguments]

    def configure(self):
        subprocess.run(["cmake", "-S", str(self.folder), "-B", str(self.folder / "build"), "-G", "Ninja"],
                       check=True, capture_output=True, timeout=600)

    def test_lists_the_mutants_of_the_fixture(self):
        listed = subprocess.run(self.mutate("--list", str(self.source)), capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stdout, LISTED)

    def test_runs_each_mutant_skips_those_that_do_not_compile_and_puts_the_file_back(self):
        self.configure()
        run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                         str(self.source)), capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)  # survivors
        outcomes = [line.split(": ")[-1].split(" (")[0] for line in run.stdout.splitlines()
                    if line.startswith("[")]
        self.assertEqual(outcomes, OUTCOMES, run.stdout)
        self.assertIn("8 mutants run, 2 caught, 6 survived, 1 skipped (do not compile)", run.stdout)
        # A survivor comes with its diff.
        self.assertIn("-    connect(1, &Panel::release);\n+    connect(1, &Panel::press);\n", run.stdout)
        self.assertEqual(self.source.read_bytes(), self.original)

    def test_an_interrupted_run_puts_the_file_back(self):
        self.configure()
        process = subprocess.Popen(self.mutate("--build-dir", str(self.folder / "build"), str(self.source)),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 120
        while self.source.read_bytes() == self.original and process.poll() is None:
            self.assertLess(time.monotonic(), deadline, "no mutant was applied")
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        _, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, errors)
        self.assertIn("interrupted (SIGINT)", errors)
        self.assertEqual(self.source.read_bytes(), self.original)

    def test_a_git_range_gives_the_mutants_of_its_changed_lines(self):
        def git(*arguments):
            subprocess.run(["git", "-C", str(self.folder), *arguments], check=True, capture_output=True,
                           timeout=60, env={**os.environ, "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t",
                                            "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@t"})
        git("init", "-q")
        git("add", ".")
        git("commit", "-qm", "fixture")
        self.source.write_text(self.original.decode().replace("if (value > high)", "if (value > high + 1)"))
        git("commit", "-qam", "changed line")
        listed = subprocess.run(self.mutate("--list", "--git-range", "HEAD~1..HEAD"), capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stdout, "calc/clamp.cpp:12: comparison: if (value >= high + 1)\n"
                                        "calc/clamp.cpp:12: plus/minus one: if (value > high - 1)\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
