// The crash guard linked into every Windows test program (crash_guard.cpp;
// nothing to call). An unhandled exception in any thread of the program ends
// it at once, with one line on stderr that names the running test, the
// exception code and its address:
//
//   CRASH in NBusModuleTest.Start: exception 0xC0000005 at 0x00000001400123A4
//   (program base 0x0000000140000000) reading address 0x0000000000000010
//
// The same line goes to a file beside the program's gtest XML
// (--gtest_output=xml:<folder>\<name>.xml gives <folder>\<name>.crash.txt).
// gtest writes its XML only when the program ends normally, so the guard also
// adds each failed case, with its messages, to <folder>\<name>.failures.txt
// as the case ends: what failed before a crash or a hang is named too. The
// guard deletes both files when the program starts.
//
// It also bounds every case: a case still running kCaseBoundS seconds after
// its start (KDS_TEST_CASE_BOUND_S in the environment sets another bound)
// ends the program the same way, with the line
//
//   HUNG in NBusModuleTest.Start: still running after 300 s
//
// so a hung case is named and the program never meets CTest's time-out,
// which would leave no word of where it stood. The case's own waits are
// bounded and say what they waited for; this bound is the last resort.
#pragma once
#include <windows.h>

// The exit code of a program the guard ended. CTest on Linux sees only the
// low byte of a Wine program's exit code: nonzero there, and unlike gtest's 1
// for failed cases.
const UINT kCrashExitCode = 0xEC;
// The exit code of a program whose case met the bound.
const UINT kHungExitCode = 0xED;
// The bound of one case: a few times the longest case under load.
const DWORD kCaseBoundS = 300;

// The names of the guard's files beside "<name>.xml": "<name>.crash.txt" and
// "<name>.failures.txt".
const wchar_t kCrashFileSuffix[] = L".crash.txt";
const wchar_t kFailuresFileSuffix[] = L".failures.txt";
