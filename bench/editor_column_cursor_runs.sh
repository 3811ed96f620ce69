#!/bin/sh
# The column cursor's benchmark (bench/editor_column_cursor_bench.cpp) in
# whole runs of the program, round by round (bench/interleaved_runs.py): each
# round runs every benchmark once, so dax's whole run and vim's on the same
# file take turns (A B A B over the rounds). Printed: the median and the
# spread (lowest-highest) over the rounds of each benchmark, and for each
# file and character the per-round ratio of dax's whole run over vim's.
#
# With a second program, a build of the benchmark from before a change, both
# programs run in each round (the earlier build first), only the typing and
# its undo in the window (BENCHMARK_FILTER), and the ratios are this build's
# over the earlier one's.
#
# Usage: bench/editor_column_cursor_runs.sh [rounds] [earlier build's program]
# VYR_BUILD_DIR names the build folder (default build).
set -e
cd "$(dirname "$0")/.."
rounds=${1:-7}
program="${VYR_BUILD_DIR:-build}/bench/editor_column_cursor_bench"
earlier=$2
set --
for encoding in UTF-8 Latin-1; do
    for character in X e-acute; do
        for lines in 2000 8000 32000; do
            file="$encoding/$character/$lines"
            if [ -n "$earlier" ]; then
                set -- "$@" --ratio "$earlier BM_DaxType/$file:$program BM_DaxType/$file" \
                    --ratio "$earlier BM_DaxUndo/$file:$program BM_DaxUndo/$file"
            else
                set -- "$@" --ratio "BM_VimRun/$file:BM_DaxRun/$file"
            fi
        done
    done
done
if [ -n "$earlier" ]; then
    BENCHMARK_FILTER='BM_Dax(Type|Undo)/' exec bench/interleaved_runs.py --runs "$rounds" "$earlier" "$program" "$@"
fi
exec bench/interleaved_runs.py --runs "$rounds" "$program" "$@"
