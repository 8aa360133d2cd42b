#!/bin/bash
# CTest's emulator for the cross-built test programs:
#   wine-run.sh [--base BASE_DIR] --env ENV_DIR program.exe [arguments]
# brings the Wine test environment up (see wine-env.sh; with a base, the env
# folder's prefix is a clone of the base's template) and runs the program
# under wine64 in it, in the program's own folder.
export KDS_WINE_TEST=1  # the test flavour of the Wine prefix
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh"
env_dir=
base_dir=
if [ "$1" = "--base" ]; then base_dir=$2; shift 2; fi
if [ "$1" = "--env" ]; then env_dir=$2; shift 2; fi
[ -n "$env_dir" ] || { echo "wine-run: --env ENV_DIR is required" >&2; exit 2; }
kds_env_up "$env_dir" "$base_dir" || exit 1
exe=$1; shift
cd "$(dirname "$exe")" || exit 1
exec "$KDS_WINE64" "$exe" "$@"
