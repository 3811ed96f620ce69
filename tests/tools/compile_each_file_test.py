#!/usr/bin/python3
"""The check of tools/compile_each_file.py on a made-up build folder: a batch
whose second file compiles only behind the first (it uses a name the first
declares, an include the first makes) fails the check and is named, the same
files each complete in themselves pass; given the changed files, only the
files that read one are checked.

Usage: compile_each_file_test.py <source root>
"""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = SOURCE_ROOT / "tools" / "compile_each_file.py"

NAMES = '#pragma once\n#include <string>\nnamespace names {\ninline const std::string greeting = "hello";\n}\n'
FIRST = '#include "lib/names.h"\nusing namespace names;\nstd::string hello() { return greeting; }\n'


class CompileEachFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = Path(self.dir.name) / "src"
        self.build = Path(self.dir.name) / "build"
        (self.root / "lib").mkdir(parents=True)
        self.build.mkdir()
        (self.build / "CMakeCache.txt").write_text(f"CMAKE_HOME_DIRECTORY:INTERNAL={self.root}\n")

    def tearDown(self):
        self.dir.cleanup()

    def check(self, sources, changed=None):
        """Runs the script over one batch of the sources (name, text) in their order; with `changed`
        (files relative to the source folder), over the batch built by ninja, which records what it read."""
        (self.root / "lib" / "names.h").write_text(NAMES)
        for name, text in sources:
            (self.root / "lib" / name).write_text(text)
        batch = self.build / "lib_batch_0.cpp"
        batch.write_text("// The source files of one compiler run.\n" +
                         "".join(f'#include "lib/{name}"\n' for name, _ in sources))
        command = f"/usr/bin/c++ -I{self.root} -Wall -Werror -std=c++17 -o lib/batch_0.o -c {batch}"
        (self.build / "compile_commands.json").write_text(
            json.dumps([{"directory": str(self.build), "command": command, "file": str(batch)}]))
        # The batch itself compiles: only the file alone can fail.
        self.assertEqual(subprocess.run(command.replace("-o lib/batch_0.o -c", "-fsyntax-only").split(),
                                        cwd=self.build).returncode, 0)
        options = []
        if changed is not None:
            (self.build / "build.ninja").write_text(
                f"rule cxx\n  command = {command.replace(str(batch), '$in')} -MD -MF $out.d\n"
                f"  depfile = $out.d\n  deps = gcc\nbuild lib/batch_0.o: cxx {batch}\n")
            subprocess.run(["ninja", "-C", str(self.build)], check=True, stdout=subprocess.DEVNULL)
            (self.build / "changed.txt").write_text("".join(f"{name}\n" for name in changed))
            options = ["--changed", str(self.build / "changed.txt")]
        return subprocess.run([sys.executable, str(SCRIPT), "--jobs", "2", *options, str(self.build)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_a_file_that_needs_what_its_batch_gives_before_it_fails(self):
        cases = [
            ("a name without its namespace", '#include "lib/names.h"\nstd::string shout() { return greeting + "!"; }\n'),
            ("no include of its own", "std::string twice(const std::string &s) { return s + s; }\n"),
        ]
        for what, second in cases:
            with self.subTest(what):
                run = self.check([("first.cpp", FIRST), ("second.cpp", second), ("third.cpp", "int three = 3;\n")])
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn("2 source files compiled on their own, 1 failed\n  lib/second.cpp\n", run.stdout)
                self.assertIn("--- lib/second.cpp does not compile on its own", run.stderr)

    def test_files_complete_in_themselves_pass(self):
        second = '#include "lib/names.h"\nstd::string shout() { return names::greeting + "!"; }\n'
        run = self.check([("first.cpp", FIRST), ("second.cpp", second)])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout, "1 source files compiled on their own, 0 failed\n")

    def test_with_the_changed_files_only_the_files_that_read_one_are_checked(self):
        second = '#include "lib/names.h"\nstd::string shout() { return greeting + "!"; }\n'
        sources = [("first.cpp", FIRST), ("second.cpp", second), ("third.cpp", "int three = 3;\n")]
        (self.root / "lib" / "unread.h").write_text("int unread();\n")
        # Of a batch that read a changed file, only the files that read it themselves.
        cases = [(["lib/unread.h", "README.md"], 0, "0 source files compiled on their own, 0 failed\n"),
                 (["lib/names.h"], 1, "1 source files compiled on their own, 1 failed\n  lib/second.cpp\n"),
                 (["lib/second.cpp"], 1, "1 source files compiled on their own, 1 failed\n  lib/second.cpp\n"),
                 (["lib/third.cpp"], 0, "1 source files compiled on their own, 0 failed\n")]
        for changed, status, output in cases:
            with self.subTest(changed):
                run = self.check(sources, changed)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertEqual(run.stdout, output)


if __name__ == "__main__":
    unittest.main()
