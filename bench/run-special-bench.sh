#!/bin/bash
# Builds the x86_64 target, brings the Wine test environment up and runs the
# benchmark of the special-protocol modules in it; the arguments go to the
# benchmark:
#   bash bench/run-special-bench.sh [SECONDS] [--model kobran|dravik|hestor|pwm|pemrik|brondel|miraldo] [--reply-delay-ms N] [--trace FILE] [--load N] [--count-requests]
# KDS_BUILD selects the build folder (default build/x86_64). The benchmark
# links COM1 for its simulator, so run it while no test run uses that
# build folder's environment.
set -e
source "$(dirname "${BASH_SOURCE[0]}")/bench_env.sh"
kds_bench_run kds_special_bench.exe "$@"
