#!/bin/bash
# Configures and builds one target of KDS:
#   build.sh x86_64|i686 [BUILD_DIR]
# Default build folders: build/x86_64 and build/i686 in the source tree.
set -e
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
arch=${1:-x86_64}
dir=${2:-$src/build/$arch}
mkdir -p "$dir"
# KDS_JOBS narrows the parallel compiles where several builds share a machine.
jobs=${KDS_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=${KDS_BUILD_TYPE:-RelWithDebInfo} >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
# KDS_SHIPPED_ONLY=1 builds only the deliverables (the i686 build, which
# nothing here runs); KDS_TARGETS names the targets to build instead of all
# (the run command's).
targets=()
[ -n "${KDS_SHIPPED_ONLY:-}" ] && targets=(--target KDS NUSBLib NUSBInst)
[ -n "${KDS_TARGETS:-}" ] && targets=(--target $KDS_TARGETS)
cmake --build "$dir" -j "$jobs" "${targets[@]}"
