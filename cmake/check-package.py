#!/usr/bin/env python3
"""Checks the zips of cmake/package.sh: for each architecture exactly one
folder with KDS.exe, NUSBLib.dll, NUSBInst.exe, README.txt and the language
modules of the build (bin/language/*.dll), nothing of the tests; each
program of the right machine type, stripped (no symbols, no debug
sections), and importing only system DLLs (KDS.exe also NUSBLib.dll).
Prints one line per fault and exits 1 when there is any.
    check-package.py SOURCE_DIR PACKAGE_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import zipfile

ARCHES = {"x86_64": "pei-x86-64", "i686": "pei-i386"}
SHIPPED = ["KDS.exe", "NUSBLib.dll", "NUSBInst.exe"]
# What Windows itself carries; a MinGW runtime DLL (libstdc++, libgcc,
# libwinpthread) or any other would have to travel with the programs.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll",
    "advapi32.dll", "version.dll", "shell32.dll", "winspool.drv", "ole32.dll",
    "oleaut32.dll", "setupapi.dll", "msvcrt.dll", "shlwapi.dll", "uxtheme.dll",
}
ALSO_ALLOWED = {"KDS.exe": {"nusblib.dll"}}
# Names the tests' own files carry.
TEST_MARKS = re.compile(r"test|standin|gtest|gmock|sim-host|crash_probe", re.IGNORECASE)


def version(src):
    with open(os.path.join(src, "resources", "version.h")) as f:
        m = re.search(r'#define KDS_VERSION_STRING\s+"([^"]+)"', f.read())
    return m.group(1)


def objdump(arch, *args):
    return subprocess.run([arch + "-w64-mingw32-objdump", *args], check=True,
                          capture_output=True, text=True).stdout


def check_program(arch, path, name, faults):
    head = objdump(arch, "-f", path)
    if "file format " + ARCHES[arch] not in head:
        faults.append(f"{arch}: {name} is not {ARCHES[arch]}")
    private = objdump(arch, "-p", path)
    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", private)}
    if not imports:
        faults.append(f"{arch}: {name} lists no imports")
    for dll in sorted(imports - SYSTEM_DLLS - ALSO_ALLOWED.get(name, set())):
        faults.append(f"{arch}: {name} imports {dll}, which is no system DLL")
    sections = objdump(arch, "-h", path)
    if re.search(r"\.debug_|\.stab", sections):
        faults.append(f"{arch}: {name} keeps debug sections")
    if re.search(r"^\s*\[\s*\d+\]\(sec", objdump(arch, "-t", path), re.MULTILINE):
        faults.append(f"{arch}: {name} keeps its symbol table (not stripped)")


def check_arch(src, package_dir, arch, ver, faults):
    folder = f"KDS-{ver}-{arch}"
    path = os.path.join(package_dir, folder + ".zip")
    if not os.path.isfile(path):
        faults.append(f"{arch}: no {path}")
        return
    languages = sorted(os.path.basename(p) for p in
                       glob.glob(os.path.join(src, "build", arch, "bin", "language", "*.dll")))
    expected = {f"{folder}/{n}" for n in SHIPPED + ["README.txt"]}
    expected |= {f"{folder}/language/{n}" for n in languages}
    with zipfile.ZipFile(path) as z:
        names = {n for n in z.namelist() if not n.endswith("/")}
        for n in sorted(names - expected):
            faults.append(f"{arch}: {n} does not belong in the zip")
        for n in sorted(expected - names):
            faults.append(f"{arch}: {n} is missing from the zip")
        for n in sorted(names):
            if TEST_MARKS.search(n):
                faults.append(f"{arch}: {n} is a test artefact")
        with tempfile.TemporaryDirectory() as tmp:
            z.extractall(tmp)
            for n in SHIPPED:
                p = os.path.join(tmp, folder, n)
                if os.path.isfile(p):
                    check_program(arch, p, n, faults)
            readme = os.path.join(tmp, folder, "README.txt")
            if os.path.isfile(readme) and os.path.getsize(readme) == 0:
                faults.append(f"{arch}: README.txt is empty")


def main():
    src, package_dir = sys.argv[1], sys.argv[2]
    ver = version(src)
    faults = []
    for arch in ARCHES:
        check_arch(src, package_dir, arch, ver, faults)
    for f in faults:
        print("check-package: " + f, file=sys.stderr)
    if faults:
        return 1
    print(f"check-package: KDS-{ver}-x86_64.zip and KDS-{ver}-i686.zip hold what ships, stripped, "
          "importing only system DLLs and NUSBLib")
    return 0


if __name__ == "__main__":
    sys.exit(main())
