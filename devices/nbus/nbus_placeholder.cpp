// STANDIN: the N-Bus family modules (N-Bus, Quillon, Fernlink and the bus
// monitor) come later. Until then their records stand in the device table
// with their real name, search code and USB flag, and their operations are
// safe no-ops: nothing runs, no probe answers, nothing blocks. A module that
// arrives deletes its line here and defines the same names.
#include "core/devices.h"

DEFINE_STANDIN_DEVICE_SLOTS(NBus)
DEFINE_STANDIN_DEVICE_SLOTS(Zunder)
DEFINE_STANDIN_DEVICE_SLOTS(Fernlink)
DEFINE_STANDIN_DEVICE_SLOTS(NBusMonitor)

void RequestHistoryNBus() {}
