#!/bin/sh
# The text log readers' benchmarks, BM_AsciiRead (bench/logging_ascii_bench.cpp)
# and BM_VectorAsciiRead (bench/logging_formats_bench.cpp), in whole runs of
# their programs, round by round (bench/interleaved_runs.py). Printed: the
# median and the spread (lowest-highest) over the rounds of each.
#
# With a second build folder, one built from before a change, its programs
# run in each round too (the earlier build's first, A B A B over the rounds),
# and the ratios are this build's time over the earlier one's.
#
# Usage: bench/logging_read_runs.sh [rounds] [earlier build folder]
# VYR_BUILD_DIR names this build folder (default build).
set -e
cd "$(dirname "$0")/.."
rounds=${1:-5}
build="${VYR_BUILD_DIR:-build}"
earlier=$2
export BENCHMARK_FILTER='BM_(Vector)?AsciiRead/'
if [ -z "$earlier" ]; then
    exec bench/interleaved_runs.py --runs "$rounds" "$build/bench/logging_ascii_bench" \
        "$build/bench/logging_formats_bench"
fi
set --
for bench in ascii:BM_AsciiRead formats:BM_VectorAsciiRead; do
    program=logging_${bench%%:*}_bench
    set -- "$@" --ratio "$earlier/bench/$program ${bench#*:}:$build/bench/$program ${bench#*:}"
done
exec bench/interleaved_runs.py --runs "$rounds" "$earlier/bench/logging_ascii_bench" "$build/bench/logging_ascii_bench" \
    "$earlier/bench/logging_formats_bench" "$build/bench/logging_formats_bench" "$@"
