// STANDIN: the Fernlink module of the N-Bus family comes later. Until then
// its slots are safe no-ops: nothing runs, no probe answers, nothing blocks.
// The module that arrives deletes its line here and defines the same names.
#include "core/devices.h"

#include "devices/nbus/nbus_module.h"

DEFINE_STANDIN_DEVICE_SLOTS(Fernlink)

