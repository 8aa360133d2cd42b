// The program record (core/app.h) as at the program's start, for the set-up
// and tear-down of a test: ResetProgramState, but for the resource
// instance, which the test program sets once before its first test
// (resource_env.cpp) and which every test after a plain reset would miss.
// A test that gives the program another module for its length puts it back
// itself (ScopedProgramFields).
#pragma once
#include <windows.h>

#include "core/app.h"

inline void ResetProgramStateForTest()
{
    const HINSTANCE hInstance = Program.hResInstance;
    ResetProgramState();
    Program.hResInstance = hInstance;
}
