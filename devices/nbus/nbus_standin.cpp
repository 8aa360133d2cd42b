// STANDIN: the Fernlink module of the N-Bus family comes later, and so does
// DeviceNBus's EEPROM data set. Until then their slots are safe no-ops:
// nothing runs, no probe answers, nothing blocks. A module or an operation
// that arrives deletes its lines here and defines the same names.
#include "core/devices.h"

#include "devices/nbus/nbus_module.h"

DEFINE_STANDIN_DEVICE_SLOTS(Fernlink)

BOOL EepromGetInfoNBus(EepromJob*) { return FALSE; }
BOOL EepromReadNBus(EepromJob*) { return FALSE; }
BOOL EepromWriteNBus(EepromJob*) { return FALSE; }
BOOL EepromReadCellNBus(WORD, BYTE*) { return FALSE; }
BOOL EepromWriteCellNBus(WORD, BYTE) { return FALSE; }
