#!/bin/bash
# Quick developer loop: builds the x86_64 target only and runs CTest in it,
# reusing the Wine prefixes and display of earlier runs (run-tests.sh makes them
# fresh). KDS_BUILD selects the build folder (default build/x86_64), so that
# people working side by side do not share one; arguments go to ctest, and
# GTEST_FILTER in the environment reaches the test programs, e.g.
#   KDS_BUILD=build/dev-me GTEST_FILTER='Settings*' bash cmake/dev-test.sh -R kds_core
# Per-case results land in <build>/test-results; on failure the failing cases
# are listed from there at the end.
set -e
export KDS_WINE_TEST=1  # the test flavour of the Wine prefix
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
source "$here/steps.sh"
trap 'kds_step_report dev-test $?' EXIT
dir=${KDS_BUILD:-$src/build/x86_64}
kds_step "building x86_64"
bash "$here/build.sh" x86_64 "$dir"
dir=$(cd "$dir" && pwd)
# Up before CTest, so that nothing long-lived starts with CTest's pipes.
kds_step "bringing the Wine test environment up"
bash "$here/wine-env.sh" up "$dir/test-env/default" "$dir/test-env"
kds_step "running the tests"
kds_run_ctest "$dir" "$dir/test-results" -j "${KDS_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}" "$@"
