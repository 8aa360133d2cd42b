#!/bin/bash
# The test command: sets the machine up, builds both targets (x86_64 and the
# 32-bit i686 program, which is built but cannot run here) and runs every test
# under Wine in a Wine prefix made fresh for this run.
set -e
export KDS_WINE_TEST=1  # the test flavour of the Wine prefix
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
bash "$here/setup-machine.sh"
bash "$here/build.sh" i686
bash "$here/build.sh" x86_64
env_dir=$src/build/x86_64/test-env
source "$here/wine-env.sh"
kds_env_down "$env_dir"
rm -rf "$env_dir"
trap 'kds_env_down "$env_dir"' EXIT
kds_env_up "$env_dir"
cd "$src/build/x86_64"
ctest --output-on-failure -j 2 "$@"
