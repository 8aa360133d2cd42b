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
        # Another prefix's server may end meanwhile: its environ is gone.
        if { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            KDS_BENCH_SERVER_PID=$pid
        fi
    done
    export KDS_BENCH_SERVER_PID
    # --count-requests: the prefix's wineserver is started again with -d1,
    # which writes every request; the requests of all processes between the
    # program's window marks are counted and divided by the exchanges each
    # window counted. The debug server is slower: take the other figures
    # from a run without it.
    local count=
    local args=()
    local arg
    for arg in "$@"; do
        if [ "$arg" = --count-requests ]; then count=1; else args+=("$arg"); fi
    done
    if [ -z "$count" ]; then
        # wine-run.sh exports WINEPREFIX, DISPLAY and KDS_PORT_DIR (where the
        # simulator links its port) and runs the program in its own folder,
        # where its trace file goes unless --trace names another.
        exec bash "$kds_bench_src/cmake/wine-run.sh" --env "$kds_bench_dir/bench-env" "$kds_bench_dir/bin/$program" "$@"
    fi
    local log="$kds_bench_dir/bench-env/wineserver-requests.log"
    local out="$kds_bench_dir/bench-env/bench-output.txt"
    WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k || true
    WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -f -d1 -p >"$log" 2>&1 &
    local server=$!
    sleep 1
    bash "$kds_bench_src/cmake/wine-run.sh" --env "$kds_bench_dir/bench-env" "$kds_bench_dir/bin/$program" \
        "${args[@]}" | tee "$out"
    WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k || true
    wait "$server" 2>/dev/null || true
    # A request's line names it and its arguments; its reply's line has " = ".
    awk '/kds-bench-window-start/ { inside = 1; n = 0; next }
         /kds-bench-window-end/ { if (inside) print n; inside = 0; next }
         inside && /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]: [a-z_]+\(/ && !/\) = / { n++ }' "$log" >"$log.windows"
    grep "exchanges counted" "$out" | awk '{ print $3 }' >"$log.exchanges"
    echo
    echo "wineserver requests per exchange (counted with wineserver -d1), window by window:"
    paste "$log.windows" "$log.exchanges" | awk '$2 > 0 { printf "  %6d requests / %4d exchanges = %.1f\n", $1, $2, $1 / $2 }'
}
