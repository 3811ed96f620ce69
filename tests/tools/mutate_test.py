#!/usr/bin/python3
"""The check of tools/mutate.py on a fixture: a CMake project of one small
unit and its test, written to a temporary folder. The mutants the script
lists, what becomes of each when run (caught, survived, skipped because it
does not compile), the file put back after the run and after an
interruption (which leaves no process of the run and no object of the
mutant behind), and the mutants of a git range.

Usage: mutate_test.py <source root>
"""
import ctypes
import importlib.util
import json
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

# The kinds the fixture's run and list check; each other kind has its row in NEW_KINDS.
FIRST_KINDS = "comparison,equality,plus/minus one,and/or,dropped !,true/false,swapped arguments,neighbour's slot"

# A small source and the mutants of one kind that it gives.
NEW_KINDS = [
    ("deleted statement", """\
void store(int *values, int count)
{
    int sum = 0;
    for (int n = 0; n < count; ++n)
        sum += values[n];
    values[0] = sum;
    notify(values,
           count);
    if (sum == 0)
        return;
    emit stored(sum);
}
int twice(int value)
{
    return value * 2;
}
""", """\
5: deleted statement: {} // was: sum += values[n];
6: deleted statement: {} // was: values[0] = sum;
11: deleted statement: {} // was: emit stored(sum);
15: deleted statement: {} // was: return value * 2;
"""),
    ("dropped clause", """\
bool ready(bool open, bool idle, int count)
{
    return open && (idle || count > 0) && count < 9;
}
""", """\
3: dropped clause: return (idle || count > 0) && count < 9;
3: dropped clause: return open && count < 9;
3: dropped clause: return open && (idle || count > 0);
3: dropped clause: return open && (count > 0) && count < 9;
3: dropped clause: return open && (idle) && count < 9;
"""),
    ("else as if", """\
int sign_of(int value)
{
    int sign;
    if (value < 0)
        sign = -1;
    else
        sign = 1;
    if (value > 0) {
        return 1;
    } else {
        return 0;
    }
}
""", """\
7: else as if: sign = -1;
11: else as if: return 1;
"""),
    ("constant moved by one", """\
int scaled(int value)
{
    const double half = 0.5;
    return value * 10 + 0x0F + 1;
    return 0700 | 0b10;
}
struct Sized {
    virtual int size() const = 0;
    virtual void clear() override = 0;
    int count = 0;
};
""", """\
4: constant moved by one: return value * 11 + 0x0F + 1;
4: constant moved by one: return value * 9 + 0x0F + 1;
4: constant moved by one: return value * 10 + 0x10 + 1;
4: constant moved by one: return value * 10 + 0x0E + 1;
4: constant moved by one: return value * 10 + 0x0F + 2;
4: constant moved by one: return value * 10 + 0x0F + 0;
5: constant moved by one: return 0701 | 0b10;
5: constant moved by one: return 0677 | 0b10;
5: constant moved by one: return 0700 | 0b11;
5: constant moved by one: return 0700 | 0b01;
10: constant moved by one: int count = 1;
"""),
    ("other variable", """\
double rate(int done, int size, double scale)
{
    int count = done;
    double ratio = scale;
    return done / size;
}
""", """\
3: other variable: int count = size;
5: other variable: return count / size;
5: other variable: return size / size;
5: other variable: return done / done;
5: other variable: return done / count;
"""),
    ("min/max swapped", """\
int limited(int value, int high)
{
    return std::min(value, high) + qMax(0, value);
}
""", """\
3: min/max swapped: return std::max(value, high) + qMax(0, value);
3: min/max swapped: return std::min(value, high) + qMin(0, value);
"""),
    # A loop's or a bound's "<" moves to "<=" as every comparison does.
    ("comparison", """\
void each(int count)
{
    for (int n = 0; n < count; ++n)
        visit(n);
}
""", """\
3: comparison: for (int n = 0; n <= count; ++n)
"""),
    # Outside loops and bounds too: in conditions, answers and values.
    ("comparison", """\
bool late(int due, int now)
{
    bool over = now > due;
    if (now < due)
        return now <= due - 5;
}
""", """\
3: comparison: bool over = now >= due;
4: comparison: if (now <= due)
5: comparison: return now < due - 5;
"""),
    ("reversed comparison", """\
bool late(int due, int now)
{
    return now < due || now >= 2 * due;
}
""", """\
3: reversed comparison: return now > due || now >= 2 * due;
3: reversed comparison: return now < due || now <= 2 * due;
"""),
    # "+ 1" and "- 1" are the plus/minus one kind's; a sign is no operator between blanks.
    ("plus/minus", """\
int span(int first, int last)
{
    return last - first + 1 + (-first);
}
""", """\
3: plus/minus: return last - first + 1 - (-first);
3: plus/minus: return last + first + 1 + (-first);
"""),
    # A pointer's star is no operator between blanks.
    ("times/divided", """\
int scaled(const int *value, int num, int den)
{
    return *value * num / den;
}
""", """\
3: times/divided: return *value / num / den;
3: times/divided: return *value * num * den;
"""),
    ("lost condition", """\
void step(Shape *shape, int count)
{
    if (count > 0 && shape->ready())
        shape->grow(count);
    else if (shape->full())
        return;
    if (true)
        shape->clear();
}
""", """\
3: lost condition: if (true)
5: lost condition: else if (true)
"""),
    # The other members of the same object that the nearby lines read.
    ("sibling member", """\
int area(const Size &size, const Size &limit)
{
    if (size.width < limit.width)
        return size.width * size.height;
    return limit.depth;
}
""", """\
3: sibling member: if (size.height < limit.width)
3: sibling member: if (size.width < limit.depth)
4: sibling member: return size.height * size.height;
4: sibling member: return size.width * size.width;
5: sibling member: return limit.width;
"""),
    # Another function of the same object that the nearby lines call, the nearest first.
    ("other call", """\
void fill(Shape *shape, Pen &pen)
{
    shape->grow(pen.width());
    shape->clear();
    pen.reset();
}
""", """\
3: other call: shape->clear(pen.width());
3: other call: shape->grow(pen.reset());
4: other call: shape->grow();
5: other call: pen.width();
"""),
    # Each entry of a constant table, one of a struct defined in place too,
    # takes its neighbour's place on its line; a table that is not constant is left.
    ("table entry", """\
constexpr struct
{
    uint8_t bit;
    uint32_t flag;
} g_flags[] = {
    {0x01, Extended}, {0x02, Remote},
};
const char *const g_names[] = {"a", "b", "c"};
static int g_counts[] = {1, 2};
""", """\
6: table entry: {0x02, Remote}, {0x02, Remote},
6: table entry: {0x01, Extended}, {0x01, Extended},
8: table entry: const char *const g_names[] = {"b", "b", "c"};
8: table entry: const char *const g_names[] = {"a", "c", "c"};
8: table entry: const char *const g_names[] = {"a", "b", "b"};
"""),
]

# The outcome of each mutant in the order listed: the edges of clamp_to and
# is_last are not pinned (the edges' mutants are equivalent), the loop and the
# first button are.
OUTCOMES = ["survived", "survived", "caught", "skipped", "survived", "survived", "survived", "caught", "survived"]


def adopt_orphans():
    """Makes this process the one that orphans below it are handed to."""
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


def descendants():
    """The ids of the living processes below this one."""
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = Path("/proc", entry, "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z":
            parents[int(entry)] = int(fields[1])
    found = set()
    level = {os.getpid()}
    while level:
        level = {pid for pid, parent in parents.items() if parent in level} - found
        found |= level
    return found


def command_line(pid):
    try:
        return Path("/proc", str(pid), "cmdline").read_bytes().replace(b"\0", b" ").decode().strip()
    except OSError:
        return "(ended)"


def reap():
    try:
        while os.waitpid(-1, os.WNOHANG)[0] != 0:
            pass
    except ChildProcessError:
        pass


def end_descendants(deadline):
    """Lets the processes below this one end until the deadline, then kills them."""
    while descendants() and time.monotonic() < deadline:
        reap()
        time.sleep(0.05)
    for pid in descendants():
        os.kill(pid, signal.SIGKILL)
    time.sleep(0.1)
    reap()


def outcomes_of(output):
    return [line.split(": ")[-1].split(" (")[0] for line in output.splitlines() if line.startswith("[")]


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

    def configure(self, *options):
        subprocess.run(["cmake", "-S", str(self.folder), "-B", str(self.folder / "build"), "-G", "Ninja", *options],
                       check=True, capture_output=True, timeout=600)

    def listed(self, *arguments):
        listed = subprocess.run(self.mutate("--list", *arguments), capture_output=True, text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        return listed.stdout

    def test_lists_the_mutants_of_the_fixture(self):
        self.assertEqual(self.listed("--kinds", FIRST_KINDS, str(self.source)), LISTED)

    def test_each_kind_makes_its_mutants_of_a_small_source(self):
        for kind, source, expected in NEW_KINDS:
            with self.subTest(kind=kind):
                path = self.folder / "calc" / "kind.cpp"
                path.write_text(source)
                self.assertEqual(self.listed("--kinds", kind, str(path)),
                                 "".join(f"calc/kind.cpp:{line}\n" for line in expected.splitlines()))

    def test_a_sample_is_drawn_per_file_and_leaves_the_unsampled_kinds_whole(self):
        other = self.folder / "calc" / "other.cpp"
        other.write_text(NEW_KINDS[0][1])
        sample = ["--sample", "3", "--seed", "5", "--unsampled", "deleted statement"]
        both = self.listed(*sample, str(self.source), str(other)).splitlines()
        alone = self.listed(*sample, str(self.source)).splitlines()
        of_clamp = [line for line in both if line.startswith("calc/clamp.cpp")]
        self.assertEqual(of_clamp, alone)
        for name, deletions in (("calc/clamp.cpp", 10), ("calc/other.cpp", 4)):
            of_file = [line for line in both if line.startswith(name)]
            self.assertEqual(sum("deleted statement" in line for line in of_file), deletions, both)
            self.assertEqual(len(of_file), deletions + 3, both)
        reseeded = self.listed("--sample", "3", "--seed", "6", "--unsampled", "deleted statement", str(self.source))
        self.assertNotEqual(reseeded.splitlines(), alone)
        # A run taken up at a line runs the rest of the same sample.
        first = int(alone[len(alone) // 2].split(":")[1])
        taken_up = self.listed(*sample, "--lines", f"{first}-9999", str(self.source)).splitlines()
        self.assertEqual(taken_up, [line for line in alone if int(line.split(":")[1]) >= first])
        # A mutant of the sample judged equivalent leaves it, and no other mutant takes its place.
        judged = next(line for line in alone if "deleted statement" not in line)
        number = int(judged.split(":")[1])
        code = self.source.read_text().splitlines()
        above = next(code[i].strip() for i in range(number - 2, -1, -1) if code[i].strip())
        kind, mutated = judged.split(": ", 2)[1:]
        equivalents = self.folder / "equivalent.txt"
        equivalents.write_text(f"calc/clamp.cpp: {kind}\n^ {above}\n- {code[number - 1].strip()}\n+ {mutated}\n"
                               "= judged by hand\n")
        after_judging = self.listed(*sample, "--equivalents", str(equivalents), str(self.source)).splitlines()
        self.assertEqual(after_judging, [line for line in alone if line != judged])
        refused = subprocess.run(self.mutate("--list", "--lines", "9-3", str(self.source)), capture_output=True,
                                 text=True, timeout=60)
        self.assertIn("not a range of lines FIRST-LAST: 9-3", refused.stderr)

    def test_a_mutant_listed_as_equivalent_is_skipped_after_its_line_moved(self):
        equivalents = self.folder / "equivalent.txt"
        # Two equal lines, told apart by the line above them.
        self.source.write_text("\n\n" + self.original.decode().replace("        return high;\n",
                                                                       "        return high;\n    if (value < low)\n"))
        equivalents.write_text("# judged by hand\n\ncalc/clamp.cpp: comparison\n^ {\n-     if (value < low)\n"
                               "+ if (value <= low)\n= the value at the edge is returned either way\n")
        listed = self.listed("--equivalents", str(equivalents), "--kinds", "comparison", str(self.source))
        self.assertEqual(listed, "calc/clamp.cpp:14: comparison: if (value >= high)\n"
                                 "calc/clamp.cpp:16: comparison: if (value <= low)\n"
                                 "calc/clamp.cpp:37: comparison: return !(index + 1 <= size);\n")
        equivalents.write_text("calc/clamp.cpp: comparison\n^ {\n- if (value < low)\n+ if (value <= low)\n=\n")
        unjudged = subprocess.run(self.mutate("--list", "--equivalents", str(equivalents), str(self.source)),
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(unjudged.returncode, 2)
        self.assertIn("equivalent.txt:1: an entry is", unjudged.stderr)

    def test_an_entry_that_no_mutant_matches_is_named(self):
        equivalents = self.folder / "equivalent.txt"
        entry = "calc/clamp.cpp: comparison\n^ {}\n- if (value < low)\n+ if (value <= low)\n= the edge either way\n"
        equivalents.write_text(entry.format("{") + "\n" + entry.format("int clamp(int value)") + "\n" +
                               entry.format("{").replace("calc/clamp.cpp", "calc/other.cpp"))
        listed = subprocess.run(self.mutate("--list", "--equivalents", str(equivalents), "--kinds", "comparison",
                                            str(self.source)),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        # Only the entry whose line above is gone; other files' entries are not this run's.
        self.assertEqual(listed.stderr, f"{equivalents}: no mutant of calc/clamp.cpp matches the entry for the "
                                        "comparison of \"if (value < low)\" below \"int clamp(int value)\": its "
                                        "lines changed; judge the mutant again and write the entry anew, or take "
                                        "it out\n")
        self.assertEqual(listed.stdout, "calc/clamp.cpp:12: comparison: if (value >= high)\n"
                                        "calc/clamp.cpp:34: comparison: return !(index + 1 <= size);\n")

    def test_the_projects_own_list_reads(self):
        # Merges keep the entries of both sides line by line (merge=union): one that interleaved two entries'
        # lines leaves an entry cut short, and every run of the script would stop at it.
        self.listed("--equivalents", str(SOURCE_ROOT / "tools" / "mutate_equivalent.txt"), str(self.source))

    def test_a_project_files_tests_are_those_of_the_label_that_holds_them(self):
        # The label of a source folder's tests: the nearest folder name that is a label, unless the folder's
        # tests stand under another (a subfolder named like a top folder whose tests are elsewhere).
        spec = importlib.util.spec_from_file_location("mutate", MUTATE)
        mutate = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mutate)
        labels = {path.name for path in (SOURCE_ROOT / "tests").iterdir() if path.is_dir()}
        cases = [("interfaces/diag/diag_detail.h", "interfaces"), ("interfaces/widgets/channel_choice.cpp", "interfaces"),
                 ("core/widgets/form_support.cpp", "core"), ("editor/tools/dax_diff.cpp", "editor"),
                 ("windows/diag/x.cpp", "diagwin"), ("windows/registry/x.cpp", "app"),
                 ("diag/transport/iso_tp_protocol.cpp", "diag"), ("windows/logging/log_writer.h", "logging"),
                 ("widgets/graph/x.cpp", "widgets"), ("description/a2l/keyword_table.h", "description")]
        for path, label in cases:
            with self.subTest(path):
                self.assertEqual(mutate.labels_of(SOURCE_ROOT / path, SOURCE_ROOT, labels), [label])

    def test_more_lines_above_tell_apart_equal_pairs_of_lines(self):
        path = self.folder / "calc" / "twins.cpp"
        path.write_text("int first(int value)\n{\n    if (value < 0)\n        return 0;\n    return value;\n}\n"
                        "int second(int value)\n{\n    if (value < 0)\n        return 0;\n    return value;\n}\n")
        equivalents = self.folder / "equivalent.txt"

        def listed_with(above, header="calc/twins.cpp: comparison"):
            equivalents.write_text(f"{header}\n{above}- if (value < 0)\n+ if (value <= 0)\n= zero is zero\n")
            return self.listed("--equivalents", str(equivalents), "--kinds", "comparison", str(path))

        first, second = "calc/twins.cpp:3: comparison: if (value <= 0)\n", "calc/twins.cpp:9: comparison: if (value <= 0)\n"
        for above, left in (("^ {\n", ""),
                            ("^ int second(int value)\n^ {\n", first),
                            ("^ int first(int value)\n^ {\n", second),
                            ("^ }\n^ int second(int value)\n^ {\n", first),
                            # Farther than the file goes, or in the wrong order: no match.
                            ("^ }\n^ }\n^ int second(int value)\n^ {\n", first + second),
                            ("^ {\n^ int second(int value)\n", first + second)):
            with self.subTest(above=above):
                self.assertEqual(listed_with(above), left)
        for entry in ("^ {\n" * 7, ""):
            with self.subTest(entry=entry):
                equivalents.write_text(f"calc/twins.cpp: comparison\n{entry}- if (value < 0)\n+ if (value <= 0)\n= x\n")
                refused = subprocess.run(self.mutate("--list", "--equivalents", str(equivalents), str(path)),
                                         capture_output=True, text=True, timeout=60)
                self.assertEqual(refused.returncode, 2)
                self.assertIn("equivalent.txt:1: an entry is \"<file>: <kind>\", up to 6", refused.stderr)
        equivalents.write_text("calc/twins.cpp: comparison\n^ {\ncalc/twins.cpp: comparison\n^ {\n- if (value < 0)\n"
                               "+ if (value <= 0)\n= x\n")
        cut = subprocess.run(self.mutate("--list", "--equivalents", str(equivalents), str(path)),
                             capture_output=True, text=True, timeout=60)
        self.assertIn("equivalent.txt:1: an entry is cut short", cut.stderr)

    def test_runs_each_mutant_skips_those_that_do_not_compile_and_puts_the_file_back(self):
        self.configure()
        run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                         "--kinds", FIRST_KINDS, str(self.source)),
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)  # survivors
        self.assertEqual(outcomes_of(run.stdout), OUTCOMES, run.stdout)
        self.assertIn("calc/clamp.cpp: 8 run, 2 caught, 6 survived, 1 skipped, 0 listed as equivalent", run.stdout)
        self.assertIn("8 mutants run, 2 caught, 6 survived, 1 skipped (do not compile)", run.stdout)
        # A survivor comes with its diff.
        self.assertIn("-    connect(1, &Panel::release);\n+    connect(1, &Panel::press);\n", run.stdout)
        self.assertEqual(self.source.read_bytes(), self.original)

    def test_two_trees_share_the_mutants_out_and_give_the_outcomes_of_one(self):
        trees = [self.folder / "tree_a", self.folder / "tree_b"]
        for tree in trees:
            tree.mkdir()
            shutil.copytree(self.folder / "calc", tree / "calc")
            shutil.copy(self.folder / "CMakeLists.txt", tree)
            subprocess.run(["cmake", "-S", str(tree), "-B", str(tree / "build"), "-G", "Ninja"],
                           check=True, capture_output=True, timeout=600)
        run = subprocess.run(self.mutate("--trees", ",".join(map(str, trees)), "--timeout", "60",
                                         "--targets", "calc_test", "--kinds", FIRST_KINDS, str(self.source)),
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(sorted(outcomes_of(run.stdout)), sorted(OUTCOMES), run.stdout)
        self.assertIn("8 mutants run, 2 caught, 6 survived, 1 skipped (do not compile)", run.stdout)
        for tree in trees:
            self.assertEqual((tree / "calc" / "clamp.cpp").read_bytes(), self.original)
        self.assertEqual(self.source.read_bytes(), self.original)
        # A tree that does not hold the checkout's file is refused before anything runs.
        (trees[1] / "calc" / "clamp.cpp").write_text("// another file\n")
        refused = subprocess.run(self.mutate("--trees", ",".join(map(str, trees)), str(self.source)),
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("each tree must be a copy of the checkout", refused.stderr)

    def test_the_tests_of_a_new_label_run_without_a_mutant_on_a_build_without_it(self):
        # Another folder's test uses clamp.cpp too: the caught mutant of clamp.cpp is put back in the
        # source, and the tests of "show", first run without a mutant after it, must not see it.
        (self.folder / "show").mkdir()
        (self.folder / "show" / "show.cpp").write_text(
            "#include <string>\nstd::string repeat(const std::string &text, int count);\n"
            "bool shows_twice(const std::string &text)\n{\n    return repeat(text, 2).size() == 2 * text.size();\n}\n")
        (self.folder / "show" / "show_test.cpp").write_text(
            "#include <string>\nbool shows_twice(const std::string &text);\n"
            "int main()\n{\n    return shows_twice(\"ab\") ? 0 : 1;\n}\n")
        with open(self.folder / "CMakeLists.txt", "a") as project:
            project.write("add_executable(show_test calc/clamp.cpp show/show.cpp show/show_test.cpp)\n"
                          "add_test(NAME show_twice COMMAND show_test)\n"
                          "set_tests_properties(show_twice PROPERTIES LABELS show)\n")
        self.configure()
        run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                         "--kinds", "equality", str(self.source), str(self.folder / "show")),
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(outcomes_of(run.stdout), ["caught", "caught"], run.stdout + run.stderr)
        self.assertNotIn("fail or are none without a mutant", run.stdout + run.stderr)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_a_process_a_test_leaves_behind_is_reaped_as_it_ends(self):
        # The test starts a process that outlives its parent, then waits for it to leave /proc: the run,
        # which adopts such orphans, must reap them as init would, or the test fails without a mutant.
        waits = ("sh -c 'sleep 0.3 & echo $! > orphan.pid'; pid=$(cat orphan.pid); "
                 "for i in $(seq 300); do [ -e /proc/$pid ] || exit 0; sleep 0.1; done; exit 1")
        (self.folder / "CMakeLists.txt").write_text(
            PROJECT + f'add_test(NAME calc_orphan COMMAND sh -c "{waits}")\n'
                      "set_tests_properties(calc_orphan PROPERTIES LABELS calc)\n")
        self.configure()
        run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                         "--kinds", "equality", str(self.source)),
                             capture_output=True, text=True, timeout=600)
        self.assertNotIn("fail or are none without a mutant", run.stderr)
        self.assertEqual(outcomes_of(run.stdout), ["caught"], run.stdout + run.stderr)

    def test_a_test_program_the_build_does_not_make_ends_the_run_with_its_reason(self):
        # The whole build leaves the test's program out, so CTest names no command for the test.
        (self.folder / "CMakeLists.txt").write_text(
            PROJECT + "set_target_properties(calc_test PROPERTIES EXCLUDE_FROM_ALL TRUE)\n")
        self.configure()
        run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--kinds", "equality",
                                         str(self.source)), capture_output=True, text=True, timeout=600)
        self.assertIn("the tests of calc fail or are none without a mutant", run.stderr)
        self.assertNotIn("Traceback", run.stderr)
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(self.source.read_bytes(), self.original)

    def test_a_mutants_build_makes_what_its_labels_tests_run_and_the_programs_tied_to_them(self):
        # Three more programs link clamp.cpp: the test program of another label, a program of bin/ that the
        # build ties to the test program (its tests start it) and one of bin/ that nothing ties to it. Each
        # link of any of them adds a line to a file of its own.
        links = {name: self.folder / "build" / f"{name}.links" for name in ("other_test", "started", "untied")}
        for test_command, relinked in (("calc_test", {"started"}), ("sh -c $<TARGET_FILE:calc_test>", set(links))):
            with self.subTest(test_command=test_command):
                project = PROJECT.replace("COMMAND calc_test", f"COMMAND {test_command}") + (
                    "add_executable(other_test calc/clamp.cpp calc/clamp_test.cpp)\n"
                    "add_test(NAME other_clamp COMMAND other_test)\n"
                    "set_tests_properties(other_clamp PROPERTIES LABELS other)\n")
                for name in ("started", "untied"):
                    project += (f"add_executable({name} calc/clamp.cpp calc/clamp_test.cpp)\n"
                                f"set_target_properties({name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "
                                "${CMAKE_BINARY_DIR}/bin)\n")
                project += "add_dependencies(calc_test started)\n"
                for name, path in links.items():
                    project += f"add_custom_command(TARGET {name} POST_BUILD COMMAND sh -c \"echo >> {path}\" VERBATIM)\n"
                (self.folder / "CMakeLists.txt").write_text(project)
                shutil.rmtree(self.folder / "build", ignore_errors=True)
                self.configure()
                run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                                 "--kinds", "equality", str(self.source)),
                                     capture_output=True, text=True, timeout=600)
                self.assertEqual(outcomes_of(run.stdout), ["caught"], run.stdout + run.stderr)
                # The tree's first build links all; the mutant's build relinks what the test program's build
                # makes, and everything where a test runs a script, which may start anything.
                self.assertEqual({name: len(path.read_text().splitlines()) for name, path in links.items()},
                                 {name: 2 if name in relinked else 1 for name in links})

    def test_a_header_mutant_that_a_program_beyond_the_labels_tests_cannot_compile_is_skipped(self):
        # The header's two numbers are two cases of a switch in a program that no test of calc runs: a
        # number moved onto the other's does not compile there, one moved elsewhere survives.
        header = self.folder / "calc" / "limits.h"
        original = "enum Limit {\n    Low = 0,\n    High = 1,\n};\n"
        header.write_text(original)
        (self.folder / "calc" / "report.cpp").write_text(
            '#include "limits.h"\nint main(int count, char **)\n{\n    switch (count) {\n    case Low:\n'
            '    case High:\n        return 0;\n    }\n    return 1;\n}\n')
        (self.folder / "CMakeLists.txt").write_text(PROJECT + "add_executable(report calc/report.cpp)\n")
        self.configure()
        run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                         "--kinds", "constant moved by one", str(header)),
                             capture_output=True, text=True, timeout=600)
        self.assertIn("calc/limits.h: 1 run, 0 caught, 1 survived, 2 skipped", run.stdout, run.stdout + run.stderr)
        self.assertIn("+    High = 2,", run.stdout)
        self.assertEqual(header.read_text(), original)

    def test_an_interrupted_run_ends_its_build_and_the_next_build_compiles_the_original(self):
        # A compiler that marks its start and takes a while: the interruption lands in the build of
        # the first mutant. Ninja starts it in a process group of its own, so it outlives a killed
        # Ninja; this process adopts such orphans, which shows whether any is left.
        marker = self.folder / "compiling"
        launcher = self.folder / "slow_compiler"
        launcher.write_text(f'#!/bin/sh\ntouch "{marker}"\nsleep 3\nexec "$@"\n')
        launcher.chmod(0o755)
        self.configure(f"-DCMAKE_CXX_COMPILER_LAUNCHER={launcher}")
        subprocess.run(["cmake", "--build", str(self.folder / "build")], check=True, capture_output=True,
                       timeout=600)
        unit = next((self.folder / "build").rglob("clamp.cpp.o"))
        original_unit = unit.read_bytes()
        marker.unlink()
        adopt_orphans()

        process = subprocess.Popen(self.mutate("--build-dir", str(self.folder / "build"), str(self.source)),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 300
        while not marker.exists() and process.poll() is None:
            self.assertLess(time.monotonic(), deadline, "no mutant was compiled")
            time.sleep(0.01)
        self.assertNotEqual(self.source.read_bytes(), self.original)
        process.send_signal(signal.SIGINT)
        _, errors = process.communicate(timeout=120)
        left = {pid: command_line(pid) for pid in descendants()}
        # What is left may write on into the build tree: it ends before the tree is built and removed.
        end_descendants(deadline=time.monotonic() + 30)
        rebuilt = subprocess.run(["cmake", "--build", str(self.folder / "build")], capture_output=True,
                                 timeout=600)

        self.assertEqual(process.returncode, 130, errors)
        self.assertIn("interrupted (SIGINT)", errors)
        self.assertEqual(self.source.read_bytes(), self.original)
        self.assertEqual(left, {}, "processes of the run are left")
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stdout)
        self.assertEqual(unit.read_bytes(), original_unit, "the object after the interruption is not the original's")

    def test_a_run_told_to_stop_twice_at_once_ends_all_it_started(self):
        # A run as the main process starts it, of a command that would write long after: the first request
        # to stop ends the command, the second must not cut that ending short and leave it running.
        adopt_orphans()
        for attempt in range(5):
            started, late = self.folder / f"started{attempt}", self.folder / f"late{attempt}"
            run = subprocess.Popen([sys.executable, str(MUTATE), "--run-bounded", "60", "--", "sh", "-c",
                                    f"touch {started}; sleep 30; touch {late}"],
                                   stderr=subprocess.DEVNULL)
            self.addCleanup(run.kill)
            deadline = time.monotonic() + 60
            while not started.exists():
                self.assertLess(time.monotonic(), deadline, "the command did not start")
                time.sleep(0.01)
            run.send_signal(signal.SIGINT)
            run.send_signal(signal.SIGTERM)
            code = run.wait(timeout=120)
            left = {pid: command_line(pid) for pid in descendants()}
            end_descendants(deadline=time.monotonic())
            self.assertEqual(code, 125, f"attempt {attempt}")
            self.assertEqual(left, {}, f"attempt {attempt}: processes of the run are left")

    def test_no_file_a_run_writes_grows_past_the_limit(self):
        # A mutant that makes a test log on without end must not fill the disc: the run's files are bounded.
        spec = importlib.util.spec_from_file_location("mutate", MUTATE)
        mutate = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mutate)
        limit = self.folder / "limit.txt"
        run = subprocess.run([sys.executable, str(MUTATE), "--run-bounded", "60", "--", "sh", "-c",
                              f"ulimit -f > {limit}"], timeout=120)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(limit.read_text().strip(), str(mutate.FILE_SIZE_LIMIT // 512))  # sh counts 512-byte blocks

    def test_a_sweep_takes_folders_and_runs_whole_the_kinds_of_the_functions_named(self):
        (self.folder / "calc" / "deep").mkdir()
        writer = self.folder / "calc" / "deep" / "writer.cpp"
        writer.write_text("void write_all(int *out)\n{\n    out[0] = 1;\n    flush(out);\n}\n"
                          "void read_all(int *in)\n{\n    in[0] = 2;\n}\n")
        (self.folder / "tests").mkdir()
        (self.folder / "tests" / "writer_test.cpp").write_text("void check()\n{\n    run(1);\n}\n")
        (self.folder / "calc" / "notes.txt").write_text("x = 1;\n")
        listed = self.listed("--kinds", "deleted statement", "--exclude", "calc/clamp_test.cpp,calc/panel.h",
                             str(self.folder / "calc"), str(self.folder / "tests"))
        # Every source file below the folders, but the excluded ones, the tests and other files.
        self.assertEqual(sorted({line.split(":")[0] for line in listed.splitlines()}),
                         ["calc/clamp.cpp", "calc/deep/writer.cpp"])
        self.assertEqual(len(listed.splitlines()), 10 + 3, listed)
        # With no sample besides, only the writing function's deletions are run.
        whole_in_writers = self.listed("--kinds", "deleted statement", "--sample", "0", "--unsampled",
                                       "deleted statement", "--unsampled-in", "write", str(writer))
        self.assertEqual(whole_in_writers, "calc/deep/writer.cpp:3: deleted statement: {} // was: out[0] = 1;\n"
                                           "calc/deep/writer.cpp:4: deleted statement: {} // was: flush(out);\n")

    def test_a_sweep_stopped_is_taken_up_from_its_record(self):
        self.configure()
        record = self.folder / "sweep.txt"
        sweep = self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60", "--kinds", FIRST_KINDS,
                            "--record", str(record), "--exclude", "calc/clamp_test.cpp,calc/panel.h",
                            str(self.folder / "calc"))
        first = subprocess.run(sweep, capture_output=True, text=True, timeout=600)
        self.assertEqual(outcomes_of(first.stdout), OUTCOMES, first.stdout + first.stderr)
        whole = "8 mutants run, 2 caught, 6 survived, 1 skipped (do not compile), 0 listed as equivalent"
        self.assertIn(whole + "\n", first.stdout)
        self.assertIn("\ncalc/: 8 run, 2 caught, 6 survived, 1 skipped, 0 listed as equivalent\n", first.stdout)
        # Stopped after four mutants, in the middle of writing the fifth's line.
        lines = record.read_text().splitlines(keepends=True)
        self.assertEqual(len(lines), len(OUTCOMES))
        # A line a mutant: the digest of its key and its outcome's letter, not the key's lines.
        for line in lines:
            self.assertRegex(line, r"^[A-Za-z0-9_-]{11} [ctsx]\n$")
        record.write_text("".join(lines[:4]) + lines[4][:10])
        taken_up = subprocess.run(sweep, capture_output=True, text=True, timeout=600)
        self.assertEqual(outcomes_of(taken_up.stdout), OUTCOMES[4:], taken_up.stdout + taken_up.stderr)
        self.assertIn(whole + ", 4 of them from the record\n", taken_up.stdout)
        self.assertIn("\ncalc/: 8 run, 2 caught, 6 survived, 1 skipped, 0 listed as equivalent\n", taken_up.stdout)
        self.assertEqual(taken_up.returncode, 1)  # the recorded survivors count
        # A record that holds every mutant: nothing is run again.
        again = subprocess.run(sweep, capture_output=True, text=True, timeout=600)
        self.assertEqual(outcomes_of(again.stdout), [], again.stdout)
        self.assertIn(whole + ", 9 of them from the record\n", again.stdout)
        # Its survivors are named without a run, from the source.
        listed = subprocess.run(sweep + ["--list"], capture_output=True, text=True, timeout=60)
        survivors = [line for line in listed.stdout.splitlines() if line.startswith("recorded survivor: ")]
        self.assertEqual(len(survivors), OUTCOMES.count("survived"), listed.stdout)
        self.assertIn("recorded survivor: calc/clamp.cpp:10: comparison: if (value <= low)", survivors)
        self.assertEqual(self.source.read_bytes(), self.original)

    def test_a_coverage_map_runs_the_tests_that_reach_a_line_and_none_where_no_test_does(self):
        # The fixture's test, and one of another label that runs only clamp_to. The map is made for real,
        # by the clang build that counts the lines each test runs.
        (self.folder / "calc" / "low_test.cpp").write_text(
            "int clamp_to(int value, int low, int high);\nint main()\n{\n    return clamp_to(-1, 0, 9) == 0 ? 0 : 1;\n}\n")
        coverage_build = ("option(VYR_COVERAGE \"\" OFF)\n"
                          "if(VYR_COVERAGE)\n"
                          "  add_compile_options(-fprofile-instr-generate -fcoverage-mapping"
                          " -mllvm -runtime-counter-relocation)\n"
                          "  add_link_options(-fprofile-instr-generate)\n"
                          "endif()\n")
        (self.folder / "CMakeLists.txt").write_text(
            PROJECT.replace("enable_testing()\n", "enable_testing()\n" + coverage_build) +
            "add_executable(low_test calc/clamp.cpp calc/low_test.cpp)\n"
            "add_test(NAME calc_low COMMAND low_test)\n"
            "set_tests_properties(calc_low PROPERTIES LABELS low)\n")
        coverage = self.folder / "coverage.json"
        mapped = subprocess.run([sys.executable, str(SOURCE_ROOT / "tools" / "coverage_map.py"), "--source-dir",
                                 str(self.folder), "--build-dir", str(self.folder / "build-cov"), "--output",
                                 str(coverage), "--jobs", "2", str(self.source)],
                                capture_output=True, text=True, timeout=600)
        self.assertEqual(mapped.returncode, 0, mapped.stdout + mapped.stderr)
        lines = json.loads(coverage.read_text())
        tests = lines["tests"]
        reached = {int(line): sorted(tests[index] for index in indices)
                   for line, indices in lines["files"]["calc/clamp.cpp"]["lines"].items()}
        self.assertEqual(reached[10], ["calc_clamp", "calc_low"])
        self.assertEqual(reached[21], ["calc_clamp"])
        self.assertEqual(reached[34], [])
        self.assertNotIn(37, reached)  # a table: no line of code

        self.configure("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")
        run = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                         "--coverage", str(coverage), "--kinds", FIRST_KINDS, str(self.source)),
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        results = [line.split(": ", 3)[-1] for line in run.stdout.splitlines() if line.startswith("[")]
        self.assertEqual([result.split(" (")[0] if "unreached" not in result else "survived (unreached)"
                          for result in results],
                         ["survived", "survived", "caught", "skipped"] + ["survived (unreached)"] * 3 +
                         ["caught", "survived"], run.stdout)
        # A mutant runs the tests of its label that reach its line, then those of other labels.
        self.assertRegex(results[2], r"caught \(.*1 test of its labels that reach the line")
        self.assertRegex(results[0], r"survived \(.*1 test of other labels that reach the line")
        self.assertIn("survivor (no test reaches the line): calc/clamp.cpp:34: comparison", run.stdout)
        self.assertEqual(self.source.read_bytes(), self.original)
        # A test of the labels added after the map was made runs last: the map cannot say what it reaches. A
        # mapped test that does not run the line (calc_low never passes line 11) cannot catch its mutant: not run.
        (self.folder / "calc" / "last_test.cpp").write_text(
            "bool is_last(int index, int size);\nint main()\n{\n    return is_last(2, 3) && !is_last(0, 3) ? 0 : 1;\n}\n")
        with (self.folder / "CMakeLists.txt").open("a") as project:
            project.write("add_executable(last_test calc/clamp.cpp calc/last_test.cpp)\n"
                          "add_test(NAME calc_last COMMAND last_test)\n"
                          "set_tests_properties(calc_last PROPERTIES LABELS calc)\n")
        self.configure("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")
        added = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                           "--coverage", str(coverage), "--labels", "calc,low", "--kinds",
                                           "dropped !,comparison", "--lines", "12-34", str(self.source)),
                               capture_output=True, text=True, timeout=600)
        self.assertRegex(added.stdout, r"calc/clamp.cpp:12: comparison: survived \(.*1 test of its labels that the "
                                       r"map does not know")
        self.assertRegex(added.stdout, r"calc/clamp.cpp:34: dropped !: caught \(.*1 test of its labels that the "
                                       r"map does not know")
        # A file changed since it was mapped runs its label's tests.
        self.source.write_text(self.original.decode() + "\n")
        changed = subprocess.run(self.mutate("--build-dir", str(self.folder / "build"), "--timeout", "60",
                                             "--coverage", str(coverage), "--kinds", "dropped !", str(self.source)),
                                 capture_output=True, text=True, timeout=600)
        self.assertIn("calc/clamp.cpp changed since it was mapped", changed.stderr)
        self.assertRegex(changed.stdout, r"calc/clamp.cpp:34: dropped !: caught \(.*labels calc")

    def test_a_record_reads_its_lines_and_those_of_the_earlier_form_with_whole_keys(self):
        spec = importlib.util.spec_from_file_location("mutate", MUTATE)
        mutate = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mutate)
        survived = "calc/clamp.cpp\tcomparison\tif (value < low)\tif (value <= low)\t{"
        caught = "calc/clamp.cpp\tequality\tif (a == b)\tif (a != b)\t{"
        timed_out = "calc/clamp.cpp\tdropped !\treturn !x;\treturn x;\t{"
        record = self.folder / "record.txt"
        record.write_text('{"key": "%s", "outcome": "caught"}\n' % caught.replace("\t", "\\t") +
                          mutate.record_line(survived, "skipped") +
                          mutate.record_line(survived, "survived") +  # the later line of a mutant counts
                          mutate.record_line(timed_out, "caught (time-out)") +
                          '{"key": "calc/clamp.cpp\\tcompar' + "\n" +  # cut short by a kill
                          mutate.record_line(caught, "caught")[:7])
        self.assertEqual(mutate.read_record(record), {
            mutate.record_digest(caught): "caught",
            mutate.record_digest(survived): "survived",
            mutate.record_digest(timed_out): "caught (time-out)",
        })
        self.assertEqual(len({mutate.record_digest(key) for key in (survived, caught, timed_out)}), 3)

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
        listed = subprocess.run(self.mutate("--list", "--kinds", FIRST_KINDS, "--git-range", "HEAD~1..HEAD"),
                                capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stdout, "calc/clamp.cpp:12: comparison: if (value >= high + 1)\n"
                                        "calc/clamp.cpp:12: plus/minus one: if (value > high - 1)\n")
        # Files named beside the range take only their own changed lines.
        other = self.folder / "calc" / "other.cpp"
        other.write_text("bool small(int value)\n{\n    return value < 3;\n}\n")
        git("add", ".")
        git("commit", "-qam", "another file")
        self.source.write_text(self.source.read_text().replace("if (value < low)", "if (value < low + 1)"))
        git("commit", "-qam", "another change")
        for named, expected in ((["calc/other.cpp"], "calc/other.cpp:3: comparison: return value <= 3;\n"),
                                ([], "calc/clamp.cpp:10: comparison: if (value <= low + 1)\n"
                                     "calc/clamp.cpp:10: plus/minus one: if (value < low - 1)\n"
                                     "calc/other.cpp:3: comparison: return value <= 3;\n")):
            with self.subTest(named=named):
                listed = subprocess.run(self.mutate("--list", "--kinds", FIRST_KINDS, "--git-range", "HEAD~2..HEAD",
                                                    *(str(self.folder / name) for name in named)),
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(listed.stdout, expected, listed.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
