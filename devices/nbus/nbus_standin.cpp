// STANDIN: the N-Bus family modules (Quillon, Fernlink and the bus monitor)
// come later. Until then their slots are safe no-ops: nothing
// runs, no probe answers, nothing blocks. A module or an operation that
// arrives deletes its lines here and defines the same names.
#include "core/devices.h"

#include "devices/nbus/nbus_module.h"

DEFINE_STANDIN_DEVICE_SLOTS(Zunder)
DEFINE_STANDIN_DEVICE_SLOTS(Fernlink)
DEFINE_STANDIN_DEVICE_SLOTS(NBusMonitor)

