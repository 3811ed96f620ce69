#!/usr/bin/python3
"""The check of bench/interleaved_runs.py with stand-in benchmark programs
that print Google Benchmark's JSON: figures and ratios of measured
benchmarks, and no figure for one that skipped itself or whose program
failed.

Usage: interleaved_runs_test.py <source root>
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = SOURCE_ROOT / "bench" / "interleaved_runs.py"

# A stand-in program: its benchmarks come from a JSON file beside it, one list
# per round (the round counted in a file), or it fails when the list is "fail".
PROGRAM = """#!/usr/bin/python3
import json, sys
from pathlib import Path
here = Path(sys.argv[0]).resolve()
counter = here.with_suffix(".round")
n = int(counter.read_text()) if counter.exists() else 0
counter.write_text(str(n + 1))
rounds = json.loads(here.with_suffix(".json").read_text())
benchmarks = rounds[min(n, len(rounds) - 1)]
if benchmarks == "fail":
    print("the test data is missing", file=sys.stderr)
    sys.exit(3)
print(json.dumps({"context": {}, "benchmarks": benchmarks}))
"""


def bench(name, cpu_us):
    return {"name": name + "/iterations:1", "run_type": "iteration", "iterations": 1,
            "real_time": cpu_us, "cpu_time": cpu_us, "time_unit": "us"}


def skipped(name, message):
    return {"name": name, "run_type": "iteration", "error_occurred": True, "error_message": message,
            "iterations": 0, "real_time": 0, "cpu_time": 0, "time_unit": "ns"}


class InterleavedRunsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def program(self, name, rounds):
        path = Path(self.dir.name) / name
        path.write_text(PROGRAM)
        path.chmod(0o755)
        path.with_suffix(".json").write_text(json.dumps(rounds))
        return str(path)

    def run_script(self, *args):
        run = subprocess.run([sys.executable, str(SCRIPT), "--runs", "3", *args], capture_output=True, text=True)
        return run.returncode, run.stdout

    def line_of(self, output, name):
        """The row of the benchmark, not of a ratio that names it."""
        lines = [line for line in output.splitlines() if line.split()[:1] == [name] and " / " not in line]
        self.assertEqual(len(lines), 1, output)
        return lines[0]

    def test_measured_benchmarks_give_medians_and_ratios(self):
        program = self.program("fast", [[bench("BM_A", 10), bench("BM_B", 30)]])
        code, out = self.run_script(program, "--ratio", "BM_A:BM_B")
        self.assertEqual(code, 0, out)
        self.assertIn("cpu us 10 (10-10)", self.line_of(out, "BM_A"))
        self.assertIn("BM_B / BM_A (cpu us): 3 (3-3)", out)

    def test_ratios_name_benchmarks_whose_arguments_hold_colons(self):
        # Two builds of one program: their benchmarks are named by the path.
        (Path(self.dir.name) / "before").mkdir()
        (Path(self.dir.name) / "after").mkdir()
        first = self.program("before/bench", [[bench("BM_A/case:0", 10), bench("BM_A/case:1", 20)]])
        second = self.program("after/bench", [[bench("BM_A/case:0", 15), bench("BM_A/case:1", 20)]])
        code, out = self.run_script(first, second, "--ratio", f"{first} BM_A/case:0:{second} BM_A/case:0",
                                    "--ratio", f"{first} BM_A/case:1:{second} BM_A/case:1")
        self.assertEqual(code, 0, out)
        self.assertIn(f"{second} BM_A/case:0 / {first} BM_A/case:0 (cpu us): 1.5 (1.5-1.5)", out)
        self.assertIn(f"{second} BM_A/case:1 / {first} BM_A/case:1 (cpu us): 1 (1-1)", out)

    def test_skipped_or_failed_benchmarks_give_no_figure(self):
        cases = [
            # (rounds of the second program, expected words on BM_B's line)
            ([[skipped("BM_B", "the log file cannot be read")]],
             "skipped in 3 of 3 rounds: the log file cannot be read; no figure"),
            ([[bench("BM_B", 30)], [skipped("BM_B", "the vrbus daemon did not start")], [bench("BM_B", 30)]],
             "skipped in 1 of 3 rounds: the vrbus daemon did not start; no figure"),
            ([[bench("BM_B", 30)], "fail", [bench("BM_B", 30)]],
             "failed in 1 of 3 rounds (its program failed); no figure"),
        ]
        for rounds, expected in cases:
            with self.subTest(expected=expected):
                for stale in Path(self.dir.name).glob("*.round"):
                    stale.unlink()
                first = self.program("first", [[bench("BM_A", 10)]])
                second = self.program("second", rounds)
                code, out = self.run_script(first, second, "--ratio", "BM_A:BM_B")
                line = self.line_of(out, "BM_B")
                self.assertIn(expected, line)
                self.assertNotIn("cpu us", line)
                self.assertIn("BM_B / BM_A: no figure (BM_B ", out)
                self.assertIn("cpu us 10 (10-10)", self.line_of(out, "BM_A"))
                failed = "fail" in rounds
                self.assertEqual(code, 1 if failed else 0, out)
                if failed:
                    self.assertIn(f"{second}: FAILED (exit code 3: the test data is missing)", out)

    def test_a_program_that_never_runs_is_named(self):
        program = self.program("broken", ["fail"])
        code, out = self.run_script(program, "--ratio", "BM_A:BM_B")
        self.assertEqual(code, 1)
        self.assertIn(f"{program}: FAILED (exit code 3: the test data is missing)", out)
        self.assertIn("BM_B / BM_A: no figure (BM_A was not run; BM_B was not run)", out)


if __name__ == "__main__":
    unittest.main()
