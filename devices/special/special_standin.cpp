// STANDIN: the special-protocol device modules come later. Until then their
// records stand in the device table with their real name, search code and
// USB flag, and their operations are safe no-ops: nothing runs, no probe
// answers, nothing blocks. A module that arrives deletes its line here and
// defines the same names.
#include "core/devices.h"

DEFINE_STANDIN_DEVICE_SLOTS(Dravik)
DEFINE_STANDIN_DEVICE_SLOTS(Miraldo)
DEFINE_STANDIN_DEVICE_SLOTS(Kobran)
DEFINE_STANDIN_DEVICE_SLOTS(Hestor)
DEFINE_STANDIN_DEVICE_SLOTS(Brondel)

void StartHestorE1() {}
void StartHestorE2() {}
int BeginComponentTestHestorE1() { return 0; }
int BeginComponentTestHestorE2() { return 0; }
