#!/bin/bash
# The package command: builds what ships for both architectures (x86_64 and
# the 32-bit i686) and makes one zip each, for a Windows user:
#   build/package/KDS-<version>-x86_64.zip and KDS-<version>-i686.zip
# Each holds one folder KDS-<version>-<arch>\ with KDS.exe, NUSBLib.dll,
# NUSBInst.exe, the language modules of the build's bin/language (the
# "language" folder, left out while there are none) and README.txt
# (cmake/package-readme.txt), the programs stripped of their symbols and
# nothing of the tests. KDS_PACKAGE_DIR names another output folder.
# cmake/check-package.py checks what this makes (the test command runs both).
set -e
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(dirname "$here")
source "$here/steps.sh"
trap 'kds_step_report package $?' EXIT
out=${KDS_PACKAGE_DIR:-$src/build/package}
version=$(sed -n 's/^#define KDS_VERSION_STRING *"\(.*\)"/\1/p' "$src/resources/version.h")
[ -n "$version" ] || { echo "package: no KDS_VERSION_STRING in resources/version.h" >&2; exit 1; }
shipped=(KDS.exe NUSBLib.dll NUSBInst.exe)

# Stages one architecture's folder and zips it; the build's own files stay
# as they are (the tests use their symbols).
package_arch() {
    local arch=$1 bin=$src/build/$1/bin
    local name=KDS-$version-$arch
    local stage=$out/stage/$name
    rm -rf "$stage" "$out/$name.zip"
    mkdir -p "$stage"
    local f
    for f in "${shipped[@]}"; do
        "$arch-w64-mingw32-strip" --strip-all -o "$stage/$f" "$bin/$f"
    done
    if compgen -G "$bin/language/*.dll" >/dev/null; then
        mkdir -p "$stage/language"
        for f in "$bin"/language/*.dll; do
            "$arch-w64-mingw32-strip" --strip-all -o "$stage/language/$(basename "$f")" "$f"
        done
    fi
    # Windows line ends, for Notepad of any age.
    sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e 's/$/\r/' \
        "$here/package-readme.txt" >"$stage/README.txt"
    # cmake's own zip writer: no zip program needed on the machine.
    (cd "$out/stage" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
    echo "package: $out/$name.zip"
}

for arch in x86_64 i686; do
    kds_step "building $arch"
    KDS_SHIPPED_ONLY=1 bash "$here/build.sh" "$arch"
    kds_step "packaging $arch"
    package_arch "$arch"
done
rm -rf "$out/stage"
