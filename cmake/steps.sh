# Shared by the README commands (run-tests.sh, run-kds.sh, dev-test.sh),
# which source it: each names its steps, so a failure says where it
# happened.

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
