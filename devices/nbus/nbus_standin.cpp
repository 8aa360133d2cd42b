// STANDIN: the N-Bus family modules (Quillon, Fernlink and the bus monitor)
// come later, and so do DeviceNBus's operations (capabilities, component
// test, operating modes, adjustments, CO2, EEPROM, free telegram, debug
// mode). Until then their slots are safe no-ops: nothing
// runs, no probe answers, nothing blocks. A module or an operation that
// arrives deletes its lines here and defines the same names.
#include "core/devices.h"

#include "devices/nbus/nbus_module.h"

DEFINE_STANDIN_DEVICE_SLOTS(Zunder)
DEFINE_STANDIN_DEVICE_SLOTS(Fernlink)
DEFINE_STANDIN_DEVICE_SLOTS(NBusMonitor)

int GetCapabilityNBus(CapabilityCode) { return 0; }
void GetComponentTestInfoNBus(ComponentTestInfo* pInfo)
{
    if (pInfo) *pInfo = ComponentTestInfo();
}
int BeginComponentTestNBus() { return 0; }
BOOL StartComponentTestNBus(DWORD, DWORD, DWORD, DWORD) { return FALSE; }
void StopComponentTestNBus() {}
BOOL FuelPrimeNBus(DWORD) { return FALSE; }
void SetOperatingModeNBus(OperatingMode) {}
OperatingMode GetOperatingModeNBus() { return OPMODE_OFF; }
void SetSupplyVoltageNBus(DWORD) {}
void SetGlowPlugResistanceNBus(DWORD) {}
void CO2GetValuesNBus(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    if (pbMin) *pbMin = 0;
    if (pbMax) *pbMax = 0;
    if (pbValue) *pbValue = 0;
}
BOOL CO2BeginNBus() { return FALSE; }
BOOL CO2BeginColdNBus() { return FALSE; }
void CO2EndNBus() {}
int CO2QueryNBus() { return 0; }
BOOL CO2SetValueNBus(BYTE) { return FALSE; }
BOOL EepromGetInfoNBus(EepromJob*) { return FALSE; }
BOOL EepromReadNBus(EepromJob*) { return FALSE; }
BOOL EepromWriteNBus(EepromJob*) { return FALSE; }
BOOL EepromReadCellNBus(WORD, BYTE*) { return FALSE; }
BOOL EepromWriteCellNBus(WORD, BYTE) { return FALSE; }
BOOL GetTelegramAddressesNBus(BYTE*) { return FALSE; }
BOOL SendFreeTelegramNBus(const FreeTelegram*) { return FALSE; }
BOOL DebugStartNBus(DebugSession*) { return FALSE; }
BOOL DebugIsActiveNBus(DebugSession*) { return FALSE; }
void DebugStopNBus(DebugSession*) {}
void DebugUpdateNBus(DebugSession*) {}

