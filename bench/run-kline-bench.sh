#!/bin/bash
# Builds the x86_64 target, brings the Wine test environment up and runs the
# K-Line benchmark in it; the arguments go to the benchmark:
#   bash bench/run-kline-bench.sh [SECONDS] [--reply-delay-ms N] [--trace FILE]
# KDS_BUILD selects the build folder (default build/x86_64). The benchmark
# links COM1 for its simulator, so run it while no test run uses that
# build folder's environment.
set -e
export KDS_WINE_TEST=1  # the test flavour of the Wine prefix
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
dir=${KDS_BUILD:-$src/build/x86_64}
bash "$src/cmake/build.sh" x86_64 "$dir"
# The prefix, display and wineserver, up before the program starts, so that
# nothing long-lived inherits this script's output.
bash "$src/cmake/wine-env.sh" up "$dir/test-env"
# The prefix's wineserver does part of the program's work (several server
# requests per ReadFile); the benchmark reads its processor time from /proc,
# found by the prefix in its environment.
eval "$(bash "$src/cmake/wine-env.sh" vars "$dir/test-env")"
KDS_BENCH_SERVER_PID=
for pid in $(pgrep -x 'wineserver|wineserver64'); do
    if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        KDS_BENCH_SERVER_PID=$pid
    fi
done
export KDS_BENCH_SERVER_PID
# wine-run.sh exports WINEPREFIX, DISPLAY and KDS_PORT_DIR (where the
# simulator links its port) and runs the program in its own folder, where
# its trace file goes unless --trace names another.
exec bash "$src/cmake/wine-run.sh" --env "$dir/test-env" "$dir/bin/kds_kline_bench.exe" "$@"
