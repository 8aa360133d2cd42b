// STANDIN: the N-Bus family modules (Quillon, Fernlink and the bus monitor)
// come later, and so do DeviceNBus's fault memory, EEPROM data set and
// history. Until then their slots are safe no-ops: nothing
// runs, no probe answers, nothing blocks. A module or an operation that
// arrives deletes its lines here and defines the same names.
#include "core/devices.h"

#include "devices/nbus/nbus_module.h"

// Until the 50 31 answer is handled, nothing reports the supported status
// identifiers, so the flag stays clear.
volatile BOOL fNBusStatusIdsReady = FALSE;

DEFINE_STANDIN_DEVICE_SLOTS(Zunder)
DEFINE_STANDIN_DEVICE_SLOTS(Fernlink)
DEFINE_STANDIN_DEVICE_SLOTS(NBusMonitor)

BOOL HasFaultsNBus() { return FALSE; }
void ClearFaultsNBus() {}
BOOL EepromGetInfoNBus(EepromJob*) { return FALSE; }
BOOL EepromReadNBus(EepromJob*) { return FALSE; }
BOOL EepromWriteNBus(EepromJob*) { return FALSE; }
BOOL EepromReadCellNBus(WORD, BYTE*) { return FALSE; }
BOOL EepromWriteCellNBus(WORD, BYTE) { return FALSE; }

void RequestHistoryNBus() {}
