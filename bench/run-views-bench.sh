#!/bin/bash
# Builds the x86_64 target, brings the Wine test environment up and runs the
# views benchmark in it; the arguments go to the benchmark:
#   bash bench/run-views-bench.sh [SECONDS] [--trace FILE]
# KDS_BUILD selects the build folder (default build/x86_64). The benchmark
# links COM2 for its simulator and shows its frame on the environment's
# display.
set -e
export KDS_WINE_TEST=1  # the test flavour of the Wine prefix
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
dir=${KDS_BUILD:-$src/build/x86_64}
bash "$src/cmake/build.sh" x86_64 "$dir"
bash "$src/cmake/wine-env.sh" up "$dir/bench-env"
exec bash "$src/cmake/wine-run.sh" --env "$dir/bench-env" "$dir/bin/kds_views_bench.exe" "$@"
