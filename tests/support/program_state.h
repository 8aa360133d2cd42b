// The program's record (Program, core/app.h) as the tests of the program's
// core see it: the test program, which links the program's resources, is
// the resource instance, as WinMain makes KDS.exe (or its language module)
// for the program. Set before the first test (resource_env.cpp) and by
// every reset; a test that sets another module puts it back itself.
#pragma once

// The test program becomes the resource instance.
void UseTestProgramResources();

// ResetProgramState, then UseTestProgramResources: the record as at a
// start-up of the program with its own resources.
void ResetTestProgramState();
