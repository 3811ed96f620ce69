#!/usr/bin/python3
"""Checks that every C++ source file of a built tree compiles on its own.

The build compiles the .cpp files of a target several to a compiler run
(batch files that include them, cmake/VyrHelpers.cmake), so a file that
leans on a name or an include of a file before it in its batch still builds
there, and fails where it is compiled alone (VYR_BATCH_SIZE=1, the build that
tools/mutate.py asks for). This script reads compile_commands.json of a
configured and built tree (the build made the generated headers the sources
include), and runs the compiler over each file of each batch with the
batch's own command, syntax only. The first file of a batch is left out: it
has nothing before it, so the batch compiled it as it compiles alone; files
that are no batch's were compiled alone by the build.

With --changed, only the files that a change can have made fail alone are
compiled: those that read a file named in the list. A file compiles alone or
not by its own text and what it includes, so where the files were checked
before the change, the others still compile alone. The batches that read no
changed file are known from the build's own record (ninja -t deps); of the
others, each file's includes are listed by the preprocessor, a tenth of the
time of the syntax check.

Usage: compile_each_file.py [--jobs N] [--changed LIST] <build folder>
LIST names the changed files, one a line, relative to the source folder.
Exit status 0 when every file compiled, 1 when one did not (its compiler
output is printed with its name).
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

BATCH_NAME = re.compile(r"_batch_\d+\.cpp$")
BATCH_INCLUDE = re.compile(r'^#include "([^"]+)"$')


def source_root(build_dir):
    for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            return Path(line.split("=", 1)[1])
    raise SystemExit(f"{build_dir}: no CMakeCache.txt naming the source folder")


def alone_command(arguments, batch, source):
    """The batch's compiler command turned into a syntax check of one of its sources."""
    command = []
    skip_next = False
    for argument in arguments:
        if skip_next:
            skip_next = False
        elif argument == "-o":
            skip_next = True
        elif argument == "-c":
            command.append("-fsyntax-only")
        elif argument == batch:
            command.append(str(source))
        else:
            command.append(argument)
    return command


def syntax_checks_by_source(build_dir, root):
    """{file relative to root: (directory, its syntax check)} of every C++
    file that compile_commands.json compiles, alone or in a batch: the
    check compiles the file with its build's own command."""
    found = {}
    for entry in json.loads((build_dir / "compile_commands.json").read_text()):
        compiled = entry["file"]
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if BATCH_NAME.search(compiled):
            named = [m.group(1) for m in map(BATCH_INCLUDE.match, Path(compiled).read_text().splitlines()) if m]
        else:
            named = [os.path.relpath(compiled, root)]
        for relative in named:
            found.setdefault(relative, (entry["directory"], alone_command(arguments, compiled, root / relative)))
    return found


def read_files(build_dir):
    """{object: the files its compiler run read, resolved} from the build's records (ninja -t deps)."""
    listed = subprocess.run(["ninja", "-C", str(build_dir), "-t", "deps"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, check=True)
    read = {}
    current = None
    for line in listed.stdout.splitlines():
        if line and not line[0].isspace():
            current = read.setdefault(line.split(": #deps", 1)[0], set())
        elif line.strip() and current is not None:
            current.add(os.path.normpath(os.path.join(build_dir, line.strip())))
    return read


def object_of(arguments):
    return arguments[arguments.index("-o") + 1] if "-o" in arguments else None


def checks(build_dir, changed=None):
    """(source, directory, command) of every file of a batch but the first;
    with `changed` (resolved paths), only of those files that are changed or
    whose batch read a changed file."""
    root = source_root(build_dir)
    read = read_files(build_dir) if changed is not None else {}
    seen = set()
    for entry in json.loads((build_dir / "compile_commands.json").read_text()):
        batch = entry["file"]
        if not BATCH_NAME.search(batch):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        included = [m.group(1) for m in map(BATCH_INCLUDE.match, Path(batch).read_text().splitlines()) if m]
        # A batch the build has no record of is checked whole.
        batch_read = read.get(object_of(arguments))
        batch_changed = changed is not None and (batch_read is None or not changed.isdisjoint(batch_read))
        for relative in included[1:]:
            if changed is not None and not batch_changed:
                continue
            command = alone_command(arguments, batch, root / relative)
            key = tuple(command)
            if key not in seen:
                seen.add(key)
                yield relative, entry["directory"], command


def dependency_command(command):
    """The syntax check's command turned into a listing of the files the source reads."""
    listing = []
    skip_next = False
    for argument in command:
        if skip_next:
            skip_next = False
        elif argument in ("-MT", "-MF", "-MQ"):
            skip_next = True
        elif argument in ("-MD", "-MMD"):
            continue
        elif argument == "-fsyntax-only":
            listing.append("-M")
        else:
            listing.append(argument)
    return listing


def reads_one_of(changed):
    def reads(check):
        _, directory, command = check
        run = subprocess.run(dependency_command(command), cwd=directory, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        if run.returncode != 0:
            return True     # the check itself shows why
        words = run.stdout.replace("\\\n", " ").split()[1:]
        return not changed.isdisjoint(os.path.normpath(os.path.join(directory, word)) for word in words)
    return reads


def compile_alone(check):
    relative, directory, command = check
    run = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return relative, run.returncode, run.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--changed", type=Path, help="the changed files, one a line, relative to the source folder")
    parser.add_argument("build_dir", type=Path)
    args = parser.parse_args()
    build_dir = args.build_dir.resolve()
    changed = None
    if args.changed:
        root = source_root(build_dir)
        changed = {os.path.normpath(root / line.strip()) for line in args.changed.read_text().splitlines() if line.strip()}
    todo = list(checks(build_dir, changed))
    failed = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        if changed is not None:
            todo = [check for check, reads in zip(todo, pool.map(reads_one_of(changed), todo)) if reads]
        for relative, status, output in pool.map(compile_alone, todo):
            if status != 0:
                failed.append(relative)
                print(f"--- {relative} does not compile on its own:\n{output}", file=sys.stderr)
    print(f"{len(todo)} source files compiled on their own, {len(failed)} failed")
    for relative in failed:
        print(f"  {relative}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
