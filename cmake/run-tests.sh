#!/bin/bash
# The test command: sets the machine up, builds both targets (x86_64 and the
# 32-bit i686 program, of which only what ships is built: it cannot run
# here), makes and checks the two zips of cmake/package.sh and runs every
# test under Wine, each test program in a Wine prefix of
# its own cloned from one template made fresh for this run. Arguments go to
# ctest. Each test program leaves its per-case results in
# build/x86_64/test-results; on failure the failing cases are listed from
# there, and the report ends with each program's test time.
# KDS_TEST_JOBS sets how many test programs run at once (default: one per
# processor; each program is mostly waiting on its line).
set -e
export KDS_WINE_TEST=1  # the test flavour of the Wine prefix
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
source "$here/steps.sh"
env_dir=$src/build/x86_64/test-env
results=$src/build/x86_64/test-results
env_started=

finish() {
    local status=$?
    if [ -n "$env_started" ]; then
        kds_env_down "$env_dir"
    fi
    kds_step_report "run-tests" "$status"
}
trap finish EXIT

kds_step "setting up the machine"
bash "$here/setup-machine.sh"
kds_step "building i686"
KDS_SHIPPED_ONLY=1 bash "$here/build.sh" i686
kds_step "building x86_64"
bash "$here/build.sh" x86_64
kds_step "packaging and checking the zips"
bash "$here/package.sh"
python3 "$here/check-package.py" "$src" "$src/build/package"
kds_step "making the Wine test environment"
source "$here/wine-env.sh"
kds_env_down "$env_dir"
rm -rf "$env_dir"
env_started=1
# The template prefix and the display, before CTest starts the programs
# that clone it.
kds_env_up "$env_dir/default" "$env_dir"
kds_step "running the tests"
kds_run_ctest "$src/build/x86_64" "$results" -j "${KDS_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}" "$@"
