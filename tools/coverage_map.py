#!/usr/bin/env python3
"""Maps each line of the given source files to the tests that run it.

tools/mutate.py --coverage reads the map: it tries a mutant on the tests that
reach the mutant's line instead of every test of the file's folder, and a
mutant on a line that no test runs survives without a build.

    tools/coverage_map.py settings interfaces/udp/vyr_udp_if.cpp
    tools/mutate.py --coverage build-cov/coverage.json settings/link_rule.cpp

The build folder (default build-cov) is configured, when it has no build
yet, as a clang build with -DVYR_COVERAGE=ON, and built. Each test then runs
on its own, with its counters in a folder of its own, and llvm-cov reads them
against every program and plug-in of the build. The map holds a digest of
each file's text: tools/mutate.py follows it only for a file as it was mapped.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import mutate  # noqa: E402  (the tool's own way of finding the source files of folders)


def file_digest(path):
    return hashlib.blake2b(path.read_bytes(), digest_size=16).hexdigest()


def configure(build_dir, root):
    environment = dict(os.environ, CC="clang", CXX="clang++")
    subprocess.run(["cmake", "-G", "Ninja", "-S", str(root), "-B", str(build_dir), "-DVYR_COVERAGE=ON",
                    "-DVYR_WERROR=OFF"], check=True, env=environment)


def test_names(build_dir, pattern):
    listed = subprocess.run(["ctest", "-N"] + (["-R", pattern] if pattern else []), cwd=build_dir,
                            capture_output=True, text=True, check=True).stdout
    return re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed, re.MULTILINE)


def is_elf(path):
    try:
        with path.open("rb") as opened:
            return opened.read(4) == b"\x7fELF"
    except OSError:
        return False


def instrumented_binaries(build_dir):
    """The programs and plug-ins a test may run: those the build made, but
    CMake's own probes of the compiler."""
    return [path for path in sorted(build_dir.rglob("*"))
            if "CMakeFiles" not in path.relative_to(build_dir).parts and path.is_file()
            and (os.access(path, os.X_OK) or path.suffix == ".so") and is_elf(path)]


def run_test(build_dir, counters, name, timeout):
    """Runs the test alone with its counters below `counters`/<name>; its exit code."""
    folder = counters / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    # %c: the counters live in a mapped file, written as they change, so a
    # process that never returns from main (a kill, _exit, a forked child)
    # counts. %4m: a file of each program and plug-in a process loads, whose
    # counters differ in layout (one file for both ends in a bus error).
    environment = dict(os.environ, LLVM_PROFILE_FILE=str(folder / "%c%p-%4m.profraw"))
    try:
        return subprocess.run(["ctest", "-R", f"^{re.escape(name)}$", "--timeout", str(timeout)], cwd=build_dir,
                              env=environment, capture_output=True).returncode
    except subprocess.TimeoutExpired:
        return None


def lines_run(build_dir, counters, name, binaries, sources):
    """{source path: {line: count}} of the test's counters, for the source
    files given: every line that carries code, with the times it ran."""
    raw = sorted((counters / name).glob("*.profraw"))
    if not raw:
        return {}
    merged = counters / f"{name}.profdata"
    subprocess.run(["llvm-profdata", "merge", "-sparse", "-o", str(merged), *map(str, raw)], check=True,
                   capture_output=True)
    command = ["llvm-cov", "export", "-format=lcov", "-skip-functions", f"-instr-profile={merged}",
               str(binaries[0])]
    for binary in binaries[1:]:
        command += ["-object", str(binary)]
    exported = subprocess.run(command + [str(source) for source in sources], capture_output=True, text=True)
    if exported.returncode != 0:
        raise RuntimeError(f"llvm-cov on the counters of {name}: {exported.stderr.strip()}")
    counts = {}
    current = None
    for line in exported.stdout.splitlines():
        if line.startswith("SF:"):
            current = counts.setdefault(Path(line[3:]).resolve(), {})
        elif line.startswith("DA:") and current is not None:
            number, count = line[3:].split(",")[:2]
            current[int(number)] = max(current.get(int(number), 0), int(count))
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+", type=Path, help="source files and folders to map")
    parser.add_argument("--source-dir", type=Path, help="the checkout (default: the one holding this script)")
    parser.add_argument("--build-dir", type=Path, default=Path("build-cov"), help="the coverage build (default: build-cov)")
    parser.add_argument("--output", type=Path, help="the map (default: coverage.json in the build folder)")
    parser.add_argument("--tests", help="only the tests whose names match this pattern")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="tests run at once")
    parser.add_argument("--timeout", type=int, default=600, help="seconds a test may take (default: 600)")
    args = parser.parse_args()

    root = (args.source_dir or Path(__file__).resolve().parent.parent).resolve()
    build_dir = args.build_dir.resolve()
    output = args.output or build_dir / "coverage.json"
    sources = mutate.sources_below(args.files, root, [])
    if not sources:
        parser.error("no source files to map")
    if not (build_dir / "CMakeCache.txt").exists():
        configure(build_dir, root)
    elif "VYR_COVERAGE:BOOL=ON" not in (build_dir / "CMakeCache.txt").read_text():
        parser.error(f"{build_dir} is not a coverage build (-DVYR_COVERAGE=ON)")
    subprocess.run(["cmake", "--build", str(build_dir), f"-j{args.jobs}"], check=True)

    names = test_names(build_dir, args.tests)
    binaries = instrumented_binaries(build_dir)
    counters = build_dir / "coverage-counters"
    reached = {path: {} for path in sources}  # path -> {line: set of test indices}
    failed = []

    def map_test(index, name):
        code = run_test(build_dir, counters, name, args.timeout)
        return index, name, code, lines_run(build_dir, counters, name, binaries, sources)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for done, future in enumerate(concurrent.futures.as_completed(
                [pool.submit(map_test, index, name) for index, name in enumerate(names)]), 1):
            index, name, code, counts = future.result()
            if code != 0:
                failed.append(name)
            for path, lines in counts.items():
                if path in reached:
                    for number, count in lines.items():
                        tests = reached[path].setdefault(number, set())
                        if count > 0:
                            tests.add(index)
            print(f"[{done}/{len(names)}] {name}{'' if code == 0 else ' (failed: what it ran is mapped)'}",
                  flush=True)

    files = {}
    for path in sources:
        files[path.relative_to(root).as_posix()] = {
            "digest": file_digest(path),
            "lines": {str(number): sorted(tests) for number, tests in sorted(reached[path].items())}}
    output.write_text(json.dumps({"tests": names, "files": files}, indent=0) + "\n", encoding="utf-8")
    unreached = sum(1 for entry in files.values() for tests in entry["lines"].values() if not tests)
    code_lines = sum(len(entry["lines"]) for entry in files.values())
    print(f"{output}: {len(files)} files, {code_lines} lines with code, {unreached} of them run by no test"
          + (f"; failed tests (their lines count): {', '.join(failed)}" if failed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
