#!/usr/bin/env python3
"""Runs Google Benchmark programs as whole processes, round by round.

Each round runs every given program once, in the given order, so the programs
take turns (A B A B ...) and share whatever the machine does meanwhile. For
every benchmark it prints the median over the rounds of its CPU time per
iteration and of the counters it reports (such as "p50 us" and "p99 us"),
with the spread (lowest and highest round), and the same of the load average
(1 minute) read as each run starts. A pair "A:B" given with --ratio
prints the median and spread of the per-round ratio of B's time over A's,
where A and B are benchmark names (without their "/iterations:N" part);
--counter names a counter that the ratios compare instead (such as "rtt us").
The ratio compares CPU times, or wall times when either benchmark is timed
by the wall clock (UseRealTime or UseManualTime): such a benchmark usually
runs a child process or waits for a peer, whose CPU time is not its own.
Two builds of the same program (before and after a change) may be given;
their benchmarks are then named by the program's path and the name.
A benchmark that skipped itself (SkipWithError) or whose program failed in any
round is named as skipped or failed, with the reason, and gives no figure;
nor does a ratio that has such a benchmark on either side.

    bench/interleaved_runs.py --runs 5 build/bench/widgets_graph_bench \
        --ratio BM_VyrGraphFullRepaint:BM_QwtPlotFullRepaint
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def base_name(name):
    return name.split("/iterations:")[0].removesuffix("/real_time").removesuffix("/manual_time")


def split_pair(pair, names):
    """A:B of --ratio. A benchmark's name may hold colons itself (an argument
    named with ArgName reads "case:0"), so the pair is split at the colon
    whose both sides name benchmarks that ran; else at the first."""
    colons = [i for i, c in enumerate(pair) if c == ":"]
    for i in colons:
        if pair[:i] in names and pair[i + 1:] in names:
            return pair[:i], pair[i + 1:]
    first = colons[0] if colons else len(pair)
    return pair[:first], pair[first + 1:]


def timed_by_wall(name):
    return name.endswith("/real_time") or name.endswith("/manual_time")


# The fields of a benchmark's JSON record that are not its own counters.
RECORD_FIELDS = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
                 "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit"}


# The benchmarks whose own time is the wall clock's.
wall_timed = set()


class ProgramFailed(Exception):
    pass


def run_once(program, label=""):
    """The figures of one run of the program by benchmark name; a benchmark
    that skipped itself maps to its reason (a string) instead."""
    load = os.getloadavg()[0]
    run = subprocess.run([program, "--benchmark_format=json"], capture_output=True, text=True)
    try:
        benchmarks = json.loads(run.stdout)["benchmarks"]
    except (ValueError, KeyError, TypeError):
        benchmarks = None
    if run.returncode != 0 or benchmarks is None:
        last_line = (run.stderr.strip().splitlines() or ["no output"])[-1]
        raise ProgramFailed(f"exit code {run.returncode}: {last_line}")
    figures = {}
    for bench in benchmarks:
        name = label + base_name(bench["name"])
        if bench.get("error_occurred"):
            figures[name] = bench.get("error_message") or "no reason given"
            continue
        unit = bench.get("time_unit", "ns")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[unit]
        row = {"cpu us": bench["cpu_time"] * scale, "wall us": bench["real_time"] * scale}
        for key, value in bench.items():
            if key not in RECORD_FIELDS and isinstance(value, (int, float)) and not isinstance(value, bool):
                row[key] = value
        row["load"] = load
        figures[name] = row
        if timed_by_wall(bench["name"]):
            wall_timed.add(name)
    return figures


def spread(values):
    return f"{statistics.median(values):.4g} ({min(values):.4g}-{max(values):.4g})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--runs", type=int, default=5, help="rounds (default 5)")
    parser.add_argument("--ratio", action="append", default=[], help="A:B: B's CPU time over A's, per round")
    parser.add_argument("--counter", help="compare this counter of the benchmarks in the ratios (\"rtt us\")")
    args = parser.parse_args()

    # Builds of the same program (before and after a change) name their benchmarks by their path.
    same_names = len({os.path.basename(p) for p in args.programs}) < len(args.programs)
    rounds = []
    failed_programs = {}  # program -> the reason of its first failed run
    for _ in range(args.runs):
        figures = {}
        for program in args.programs:
            try:
                figures.update(run_once(program, program + " " if same_names else ""))
            except ProgramFailed as failure:
                failed_programs.setdefault(program, str(failure))
        rounds.append(figures)

    # A benchmark gives a figure only when every round measured it.
    names = list(dict.fromkeys(name for figures in rounds for name in figures))
    not_measured = {}
    for name in names:
        skipped = [r[name] for r in rounds if isinstance(r.get(name), str)]
        missing = sum(1 for r in rounds if name not in r)
        if skipped:
            not_measured[name] = f"skipped in {len(skipped)} of {args.runs} rounds: {skipped[0]}"
        elif missing:
            not_measured[name] = f"failed in {missing} of {args.runs} rounds (its program failed)"

    print(f"{args.runs} rounds of {' '.join(args.programs)}; median (lowest-highest) over the rounds")
    for program, reason in failed_programs.items():
        print(f"{program}: FAILED ({reason})")
    for name in names:
        if name in not_measured:
            print(f"{name:45} {not_measured[name]}; no figure")
            continue
        columns = "  ".join(f"{key} {spread([r[name][key] for r in rounds])}" for key in rounds[0][name])
        print(f"{name:45} {columns}")
    for pair in args.ratio:
        a, b = split_pair(pair, names)
        unmeasured = [n for n in (a, b) if n in not_measured or n not in names]
        if unmeasured:
            why = "; ".join(f"{n} {not_measured.get(n, 'was not run')}" for n in unmeasured)
            print(f"{b} / {a}: no figure ({why})")
            continue
        key = args.counter or ("wall us" if a in wall_timed or b in wall_timed else "cpu us")
        ratios = [r[b][key] / r[a][key] for r in rounds]
        print(f"{b} / {a} ({key}): {spread(ratios)}")
    return 1 if failed_programs else 0


if __name__ == "__main__":
    sys.exit(main())
