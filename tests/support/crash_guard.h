// The crash guard linked into every Windows test program (crash_guard.cpp;
// nothing to call). An unhandled exception in any thread of the program ends
// it at once, with one line on stderr that names the running test, the
// exception code and its address:
//
//   CRASH in NBusModuleTest.Start: exception 0xC0000005 at 0x00000001400123A4
//   (program base 0x0000000140000000) reading address 0x0000000000000010
//
// The same line goes to a file beside the program's gtest XML
// (--gtest_output=xml:<folder>\<name>.xml gives <folder>\<name>.crash.txt),
// which the guard deletes when the program starts. Without the guard a crash
// under Wine waits in Wine's debugger, or in a box nobody clicks, until
// CTest's time-out, and the program's XML is never written.
#pragma once
#include <windows.h>

// The exit code of a program the guard ended. CTest on Linux sees only the
// low byte of a Wine program's exit code: nonzero there, and unlike gtest's 1
// for failed cases.
const UINT kCrashExitCode = 0xEC;

// What the crash file of an XML output file is called: "<name>.crash.txt"
// beside "<name>.xml".
const wchar_t kCrashFileSuffix[] = L".crash.txt";
