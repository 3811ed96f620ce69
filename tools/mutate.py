#!/usr/bin/env python3
"""Finds behaviours that no test pins, by changing one line of code at a time.

For each C++ source file given (or changed in a git range), the script makes
one-line mutants: a flipped comparison or equality, "+ 1" and "- 1" swapped,
"&&" and "||" swapped, a dropped "!", "true" and "false" swapped, the two
arguments of a call swapped, and a connection or menu entry bound to the slot
of its neighbour. It applies one mutant at a time in the source tree, rebuilds
the build tree, runs the CTest labels of the file's folder with a time-out and
puts the file back. A mutant that passes every test is a survivor: it is
printed with its diff. A mutant that does not compile is skipped and not
counted. An interruption ends the build or test run under way with all it
started, then puts the file back, dated after everything in the build tree.

    tools/mutate.py windows/send/vyr_can_send.cpp
    tools/mutate.py --git-range main..HEAD --build-dir build-mutate
    tools/mutate.py --list --sample 20 windows/tune/*.cpp

A build tree configured with -DVYR_BATCH_SIZE=1 rebuilds one object for a
mutant instead of a batch of eight files (see the README).
"""
import argparse
import ctypes
import difflib
import os
import random
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

SOURCE_SUFFIXES = (".cpp", ".c", ".h")

# Source folders whose tests carry a label other than the folder's own name;
# other folders take the label of their name or of the nearest parent that has one.
FOLDER_LABELS = {
    "windows/diag": "diagwin",
    "windows/registry": "app",
}


@dataclass
class Mutant:
    path: Path          # the file, absolute
    line: int           # 1-based
    kind: str
    original: str       # the line as it is
    mutated: str        # the line as the mutant has it

    def describe(self, root):
        return f"{self.path.relative_to(root)}:{self.line}: {self.kind}"

    def diff(self, root):
        name = str(self.path.relative_to(root))
        return "".join(difflib.unified_diff([self.original + "\n"], [self.mutated + "\n"],
                                            f"a/{name}:{self.line}", f"b/{name}:{self.line}", n=0))


# --- Making mutants -----------------------------------------------------------------------------

def code_mask(line):
    """The line with string and character literals and a // comment blanked,
    so that the patterns below match code only; the length stays."""
    out = []
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\" and i + 1 < len(line):
                out.append("  ")
                i += 2
                continue
            out.append(" " if c != quote else c)
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


# Binary operators stand between blanks in this code base (clang-format);
# template brackets, shifts and arrows do not, which keeps them apart.
BETWEEN_BLANKS = r"(?<= ){}(?= )"
AFTER_BLANK = r"(?<= ){}(?![\w.])"
WORD = r"\b{}\b"
# Each pair of texts is changed both ways where its context matches.
SWAPPED_PAIRS = [
    ("comparison", "<", "<=", BETWEEN_BLANKS),
    ("comparison", ">", ">=", BETWEEN_BLANKS),
    ("equality", "==", "!=", BETWEEN_BLANKS),
    ("plus/minus one", "+ 1", "- 1", AFTER_BLANK),
    ("and/or", "&&", "||", BETWEEN_BLANKS),
    ("true/false", "true", "false", WORD),
]
REPLACEMENTS = [(kind, re.compile(context.format(re.escape(old))), new)
                for kind, one, other, context in SWAPPED_PAIRS
                for old, new in ((one, other), (other, one))]
REPLACEMENTS.append(("dropped !", re.compile(r"!(?=[A-Za-z_(])"), ""))

# A call with two plain arguments: names or member accesses. Two numbers
# (mostly coordinates and sizes of drawings) or a number and a name (mostly
# of different types) are left alone.
PLAIN_ARGUMENT = r"[A-Za-z_][\w.:]*(?:->\w+)*"
TWO_ARGUMENT_CALL = re.compile(r"\b(?!if\b|while\b|for\b|switch\b|return\b)(\w+)\((" + PLAIN_ARGUMENT
                               + r"), (" + PLAIN_ARGUMENT + r")\)")
# The slot a connection or a menu entry binds: the last "&Class::member" of the line.
BOUND_SLOT = re.compile(r"(?:connect|addAction)\(.*(&\w+::\w+)\)")
SKIPPED_LINE = re.compile(r"^\s*(#|static_assert\b|//|/\*|\*)")


def line_mutants(path, number, line):
    if SKIPPED_LINE.match(line):
        return []
    mask = code_mask(line)
    mutants = []
    for kind, pattern, replacement in REPLACEMENTS:
        for match in pattern.finditer(mask):
            mutated = line[:match.start()] + replacement + line[match.end():]
            mutants.append(Mutant(path, number, kind, line, mutated))
    for match in TWO_ARGUMENT_CALL.finditer(mask):
        first, second = match.group(2), match.group(3)
        if first == second:
            continue
        mutated = line[:match.start(2)] + second + ", " + first + line[match.end(3):]
        mutants.append(Mutant(path, number, "swapped arguments", line, mutated))
    return mutants


def neighbour_slot_mutants(path, lines, wanted):
    """Each connection or menu entry bound to the slot of the next one that
    binds another slot of the same class (the last one to the previous one's)."""
    bound = []
    for index, line in enumerate(lines):
        match = BOUND_SLOT.search(code_mask(line))
        if match and not SKIPPED_LINE.match(line):
            bound.append((index, match))
    mutants = []
    for position, (index, match) in enumerate(bound):
        if index + 1 not in wanted:
            continue
        slot = match.group(1)
        owner = slot.split("::")[0]
        others = bound[position + 1:] + list(reversed(bound[:position]))
        # A slot of the same class: one of another class would mostly not compile.
        neighbour = next((m.group(1) for _, m in others
                          if m.group(1) != slot and m.group(1).split("::")[0] == owner), None)
        if neighbour:
            line = lines[index]
            mutated = line[:match.start(1)] + neighbour + line[match.end(1):]
            mutants.append(Mutant(path, index + 1, "neighbour's slot", line, mutated))
    return mutants


def file_mutants(path, wanted_lines=None):
    """The mutants of a file, in line order; wanted_lines limits them to those lines."""
    lines = path.read_text(encoding="utf-8").split("\n")
    wanted = set(wanted_lines) if wanted_lines is not None else set(range(1, len(lines) + 1))
    mutants = []
    in_comment = False
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if in_comment:
            in_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_comment = "*/" not in stripped
            continue
        if number in wanted:
            mutants.extend(line_mutants(path, number, line))
    mutants.extend(neighbour_slot_mutants(path, lines, wanted))
    mutants.sort(key=lambda m: m.line)
    return mutants


def changed_lines(root, git_range):
    """{file: [line numbers]} of the source lines that the range adds or changes."""
    diff = subprocess.run(["git", "-C", str(root), "diff", "-U0", "--no-color", git_range, "--"],
                          check=True, capture_output=True, text=True).stdout
    changed = {}
    current = None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            name = line[4:]
            current = None
            if name.startswith("b/") and name.endswith(SOURCE_SUFFIXES) and not name.startswith("b/tests/"):
                current = root / name[2:]
                changed.setdefault(current, [])
        elif line.startswith("@@") and current is not None:
            start, _, count = re.match(r"@@ -\S+ \+(\d+)(,(\d+))? @@", line).groups()
            count = 1 if count is None else int(count)
            changed[current].extend(range(int(start), int(start) + count))
    return {path: lines for path, lines in changed.items() if lines and path.exists()}


# --- Running them -------------------------------------------------------------------------------

class Interrupted(Exception):
    pass


HANDLED_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def on_signal(number, frame):
    raise Interrupted(signal.Signals(number).name)


def labels_of(path, root, known_labels):
    folder = path.parent.relative_to(root)
    while str(folder) != ".":
        name = folder.as_posix()
        if name in FOLDER_LABELS:
            return [FOLDER_LABELS[name]]
        if folder.name in known_labels:
            return [folder.name]
        folder = folder.parent
    return []


def known_labels(build_dir):
    listed = subprocess.run(["ctest", "--print-labels"], cwd=build_dir, capture_output=True, text=True).stdout
    return {line.strip() for line in listed.splitlines()[2:] if line.strip()}


# The hidden mode in which this script runs one build or test run for the
# main process (see run_bounded): `mutate.py --run-bounded SECONDS -- COMMAND...`.
RUN_BOUNDED = "--run-bounded"
TIMED_OUT = 124
# Seconds a run that was asked to stop may take to end its compilers or tests before they are killed.
GRACE_SECONDS = 10
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def descendants():
    """The ids of the processes below this one, zombies included."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path("/proc", entry, "stat").read_text()
            except OSError:
                continue
            parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    found = set()
    level = {os.getpid()}
    while level:
        level = {pid for pid, parent in parents.items() if parent in level} - found
        found |= level
    return found


def reap_children():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_run(leader):
    """Ends the run of the process `leader` leads: its process group is asked to
    stop (Ninja then stops the compilers it started, each in a process group of
    its own, and waits for them), then whatever is left below this process,
    orphans included, is killed and reaped."""
    if leader is not None:
        try:
            os.killpg(leader.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            leader.wait(timeout=GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            pass
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        reap_children()
        left = descendants()
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def run_bounded_here(timeout, command):
    """The run of the hidden mode: the command in a session of its own for at
    most `timeout` seconds, then the end of everything it started. This process
    adopts the orphans of the run (a compiler whose Ninja was killed, a daemon
    that a crashed test started), so none of them writes on into the build
    tree or holds the next mutant's tests up. Its exit code is the command's,
    TIMED_OUT when the command ran out of time, 130 when the run was stopped."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # The main process may be killed outright: the run then ends too.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    for signal_number in HANDLED_SIGNALS:
        signal.signal(signal_number, on_signal)
    process = None
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return TIMED_OUT
    except Interrupted:
        return 130
    finally:
        signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED_SIGNALS)
        end_run(process)


def run_bounded(command, cwd, timeout):
    """Runs the command, through a process of this script in the hidden mode,
    in a session of its own; answers its exit code, or None when it ran out of
    time. When the run ends, however it ends, nothing it started is left: an
    interruption here stops it and waits until it has ended."""
    runner = subprocess.Popen([sys.executable, str(Path(__file__).resolve()), RUN_BOUNDED, str(timeout), "--",
                               *command], cwd=cwd, stdin=subprocess.DEVNULL)
    try:
        code = runner.wait()
    finally:
        if runner.returncode is None:
            blocked = signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED_SIGNALS)
            try:
                runner.terminate()
                runner.wait()
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
    return None if code == TIMED_OUT else code


def newest_stamp(folder):
    """The latest modification time (ns) of the files below the folder."""
    newest = 0
    pending = [folder]
    while pending:
        try:
            entries = list(os.scandir(pending.pop()))
        except OSError:
            continue
        for entry in entries:
            try:
                if entry.is_dir(follow_symlinks=False):
                    pending.append(entry.path)
                else:
                    newest = max(newest, entry.stat(follow_symlinks=False).st_mtime_ns)
            except OSError:
                pass
    return newest


def put_back(path, original, build_dir):
    """Writes the file's original text and dates it after everything in the
    build tree: an object compiled from the mutant, even one written within
    the file system's time step, then counts as older, and the next build
    compiles the original."""
    path.write_bytes(original)
    newest = newest_stamp(build_dir)
    stamp = path.stat()
    if stamp.st_mtime_ns <= newest:
        os.utime(path, ns=(stamp.st_atime_ns, newest + 1000))


def build(args):
    return run_bounded(["cmake", "--build", str(args.build_dir), f"-j{args.jobs}"], args.build_dir,
                       args.build_timeout) == 0


def run_tests(args, labels, bound):
    """The exit code of CTest on the labels' tests, None when they together
    ran longer than `bound` seconds (a test's own TIMEOUT is often longer)."""
    pattern = "^(" + "|".join(re.escape(label) for label in labels) + ")$"
    command = ["ctest", "-L", pattern, f"-j{args.jobs}", "--stop-on-failure", "--no-tests=error"]
    if args.tests:
        command += ["-R", args.tests]
    return run_bounded(command, args.build_dir, bound)


def test_bound(args, labels, bounds):
    """The seconds the labels' tests may take with a mutant: three times what
    they take without one, at least --timeout. They must pass without one,
    or every mutant would count as caught."""
    key = tuple(labels)
    if key not in bounds:
        started = time.monotonic()
        if run_tests(args, labels, 10 * args.timeout) != 0:
            raise SystemExit(f"the tests of {','.join(labels)} fail or are none without a mutant")
        bounds[key] = max(args.timeout, 3 * (time.monotonic() - started))
    return bounds[key]


def try_mutant(mutant, args, labels, bound):
    """'caught', 'caught (time-out)', 'survived' or 'skipped' (does not compile)."""
    original = mutant.path.read_bytes()
    text = original.decode("utf-8").split("\n")
    text[mutant.line - 1] = mutant.mutated
    try:
        mutant.path.write_bytes("\n".join(text).encode("utf-8"))
        if not build(args):
            return "skipped"
        result = run_tests(args, labels, bound)
        if result is None:
            return "caught (time-out)"
        return "survived" if result == 0 else "caught"
    finally:
        # No signal may cut the restore short.
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED_SIGNALS)
        try:
            put_back(mutant.path, original, args.build_dir)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)


def main():
    if len(sys.argv) > 3 and sys.argv[1] == RUN_BOUNDED and sys.argv[3] == "--":
        return run_bounded_here(float(sys.argv[2]), sys.argv[4:])
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", type=Path, help="C++ source files to mutate")
    parser.add_argument("--git-range", help="mutate the source lines that this range changes (e.g. main..HEAD)")
    parser.add_argument("--build-dir", type=Path, default=Path("build"), help="the build tree (default: build)")
    parser.add_argument("--source-dir", type=Path, help="the checkout (default: the one holding this script)")
    parser.add_argument("--labels", help="CTest labels to run, comma-separated (default: the file's folder's)")
    parser.add_argument("--tests", help="of those labels' tests, only the ones whose names match this pattern")
    parser.add_argument("--timeout", type=int, default=60,
                        help="seconds the tests of a mutant may take at least (default: 60; they get three times "
                             "what they take without a mutant if that is more)")
    parser.add_argument("--build-timeout", type=int, default=900, help="seconds a rebuild may take (default: 900)")
    parser.add_argument("--jobs", type=int, default=2, help="build and test jobs (default: 2)")
    parser.add_argument("--sample", type=int, help="at most this many mutants per file, picked at random")
    parser.add_argument("--seed", type=int, default=1, help="seed of the sample (default: 1)")
    parser.add_argument("--list", action="store_true", help="list the mutants, build and run nothing")
    args = parser.parse_args()

    root = (args.source_dir or Path(__file__).resolve().parent.parent).resolve()
    if args.git_range:
        targets = changed_lines(root, args.git_range)
    else:
        targets = {path.resolve(): None for path in args.files}
    if not targets:
        parser.error("no source files to mutate")

    random_source = random.Random(args.seed)
    mutants = []
    for path, lines in targets.items():
        made = file_mutants(path, lines)
        if args.sample is not None and len(made) > args.sample:
            made = sorted(random_source.sample(made, args.sample), key=lambda m: m.line)
        mutants.extend(made)

    if args.list:
        for mutant in mutants:
            print(f"{mutant.describe(root)}: {mutant.mutated.strip()}")
        return 0

    args.build_dir = args.build_dir.resolve()
    labels_known = known_labels(args.build_dir)
    for signal_number in HANDLED_SIGNALS:
        signal.signal(signal_number, on_signal)
    counts = {}
    survivors = []
    bounds = {}
    try:
        # The tree is built as it is first: a failure then is not a mutant's.
        if not build(args):
            print("the build tree does not build without mutants", file=sys.stderr)
            return 2
        for number, mutant in enumerate(mutants, 1):
            labels = args.labels.split(",") if args.labels else labels_of(mutant.path, root, labels_known)
            if not labels:
                print(f"{mutant.describe(root)}: no CTest label for its folder (give --labels)", file=sys.stderr)
                return 2
            bound = test_bound(args, labels, bounds)
            started = time.monotonic()
            outcome = try_mutant(mutant, args, labels, bound)
            counts[outcome] = counts.get(outcome, 0) + 1
            print(f"[{number}/{len(mutants)}] {mutant.describe(root)}: {outcome} "
                  f"({time.monotonic() - started:.0f} s, labels {','.join(labels)})", flush=True)
            if outcome == "survived":
                survivors.append(mutant)
                print(mutant.diff(root), flush=True)
    except Interrupted as interruption:
        print(f"interrupted ({interruption}); the file is as it was", file=sys.stderr)
        return 130

    made = sum(count for outcome, count in counts.items() if outcome != "skipped")
    caught = made - counts.get("survived", 0)
    print(f"\n{made} mutants run, {caught} caught, {len(survivors)} survived, "
          f"{counts.get('skipped', 0)} skipped (do not compile)")
    for mutant in survivors:
        print(f"survivor: {mutant.describe(root)}: {mutant.mutated.strip()}")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
