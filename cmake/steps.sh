# Shared by the README commands (run-tests.sh, run-kds.sh, dev-test.sh),
# which source it: each names its steps, so a failure says where it
# happened, and the test commands run CTest the same way.

kds_step_name=

# Names the step that runs next.
kds_step() {
    kds_step_name=$1
}

# For an EXIT trap: says which step failed, if the script fails.
kds_step_report() {
    local script=$1 status=$2
    if [ "$status" != 0 ] && [ -n "$kds_step_name" ]; then
        echo "$script: failed while $kds_step_name (exit status $status)" >&2
    fi
}

# Runs CTest in a build folder with the per-case results in a results folder
# emptied first (an earlier run's files are never read as this run's), on
# failure lists the failing cases from there, and ends with the test time of
# each program. Returns CTest's status.
#   kds_run_ctest BUILD_DIR RESULTS_DIR [ctest arguments]
kds_run_ctest() {
    local build_dir=$1 results_dir=$2 status=0
    shift 2
    rm -rf "$results_dir"
    mkdir -p "$results_dir"
    (cd "$build_dir" && ctest --output-on-failure --output-junit "$results_dir/ctest.xml" "$@") || status=$?
    if [ "$status" != 0 ]; then
        python3 "$(dirname "${BASH_SOURCE[0]}")/report-failures.py" "$results_dir" || true
    fi
    python3 "$(dirname "${BASH_SOURCE[0]}")/report-times.py" "$results_dir" || true
    return "$status"
}
