#!/bin/sh
# The calibration master's round trips beside the plain Python master
# (bench/diag_xcp_peer.py) on the same XCP slave: GET_STATUS through the
# master's normal road (diag_xcp_bench) and polled SHORT_UPLOADs through the
# whole diagnostics interface (diag_interface_bench). Whole runs of the two
# programs take turns (A B A B), first on the machine as it is, then beside
# 8 busy loops that this script starts, one on each of the 8 cores, and ends
# again; each set prints the median and spread of every figure over the
# rounds, the load average as each run started, and per round Python's round
# trip over ours (above 1: ours is ahead). The runs, the slave and the Python
# master run on the cores of MEASURE_CPUS (default 6,7, the ones kept quiet
# for measurements).
#
#     bench/diag_master_runs.sh [ROUNDS [BUILD_DIR]]
set -e
cd "$(dirname "$0")/.."
rounds="${1:-5}"
build="${2:-build}"
cpus="${MEASURE_CPUS:-6,7}"

runs() {
    echo "== $1 (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
    taskset -c "$cpus" bench/interleaved_runs.py --runs "$rounds" --counter "rtt us" \
        "$build/bench/diag_xcp_bench" "$build/bench/diag_interface_bench" \
        --ratio BM_DiagInterfaceGetStatus:BM_PythonGetStatus \
        --ratio BM_XcpGetStatusReceiveThread:BM_PythonGetStatus \
        --ratio BM_XcpGetStatusHandedOver:BM_PythonGetStatus \
        --ratio BM_DiagInterfaceShortUpload:BM_PythonShortUpload \
        --ratio BM_BareMasterShortUpload:BM_PythonShortUpload
}

runs "as the machine is"

busy=""
stop_busy() {
    for pid in $busy; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_busy EXIT INT TERM
for core in 0 1 2 3 4 5 6 7; do
    taskset -c "$core" sh -c 'while :; do :; done' &
    busy="$busy $!"
done
sleep 2
runs "beside 8 busy loops"
