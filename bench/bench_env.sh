# Sourced by the line benchmarks' run scripts (run-nbus-bench.sh,
# run-kline-bench.sh, run-pulse-bench.sh), never run by itself:
#   source "$(dirname "${BASH_SOURCE[0]}")/bench_env.sh"
#   kds_bench_run kds_nbus_bench.exe "$@"
# KDS_BUILD selects the build folder (default build/x86_64).
export KDS_WINE_TEST=1  # the test flavour of the Wine prefix
kds_bench_src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kds_bench_dir=${KDS_BUILD:-$kds_bench_src/build/x86_64}

# Builds the x86_64 target, brings the Wine test environment up and runs
# the benchmark program $1 of the build's bin folder in it with the
# remaining arguments; the script's process becomes the program's.
kds_bench_run() {
    local program=$1
    shift
    bash "$kds_bench_src/cmake/build.sh" x86_64 "$kds_bench_dir"
    # The prefix, display and wineserver, up before the program starts, so
    # that nothing long-lived inherits this script's output.
    bash "$kds_bench_src/cmake/wine-env.sh" up "$kds_bench_dir/bench-env"
    # The prefix's wineserver does part of the program's work (several
    # server requests per ReadFile); the benchmark reads its processor time
    # from /proc, found by the prefix in its environment.
    eval "$(bash "$kds_bench_src/cmake/wine-env.sh" vars "$kds_bench_dir/bench-env")"
    KDS_BENCH_SERVER_PID=
    local pid
    for pid in $(pgrep -x 'wineserver|wineserver64'); do
        if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            KDS_BENCH_SERVER_PID=$pid
        fi
    done
    export KDS_BENCH_SERVER_PID
    # wine-run.sh exports WINEPREFIX, DISPLAY and KDS_PORT_DIR (where the
    # simulator links its port) and runs the program in its own folder,
    # where its trace file goes unless --trace names another.
    exec bash "$kds_bench_src/cmake/wine-run.sh" --env "$kds_bench_dir/bench-env" "$kds_bench_dir/bin/$program" "$@"
}
