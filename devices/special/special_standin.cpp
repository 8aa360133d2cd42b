// STANDIN: the special-protocol device modules come later. Until then their
// records stand in the device table with their real name, search code and
// USB flag, and their operations are safe no-ops: nothing runs, no probe
// answers, nothing blocks. A module that arrives deletes its line here and
// defines the same names.
#include "core/devices.h"

DEFINE_STANDIN_DEVICE_SLOTS(Miraldo)
