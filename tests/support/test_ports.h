// The COM ports of a test program. Every test program runs in a Wine prefix
// of its own, whose COM1 to COM9 lead to paths in its own ports folder; the
// rig gives each program the ports its simulators may link there in one
// setting, the variable KDS_TEST_COM_PORTS ("1,2,3", set per program in
// cmake/tests.cmake). A test names its ports by their place in that list,
// never by a number of its own.
#pragma once

// The port at place i (0 first) of the program's list, 1 to 9. A place the
// list does not hold, or a list that is missing or spoilt, fails the test
// that asks and gives 0, a port SimSession and ComOpen refuse.
int TestComPort(int i);

// A port of the prefix that no session of any program ever links (COM9):
// for tests of a missing port.
int TestMissingComPort();

// The highest port of the program's list (0 when it is empty).
int TestLastComPort();
