// The Fernlink's slot operations. The receiver answers only its identity
// pages and single EEPROM cells, so most slots set a request bit no entry
// serves (nothing is sent); a slot that would wait for such a request
// returns its failure result at once.
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/parbase.h"
#include "devices/nbus/fernlink_module.h"
#include "devices/nbus/nbus_family.h"
#include "core/nbus_shared.h"

namespace {

const DWORD kJobWaitMs = 100;
const BYTE kTelegramTarget = 2;
const BYTE kTelegramSource = 15;
const int kClearFaultsNew = 8;
const int kClearFaultsOld = 3;
// The identity entries' rows of the component test (index, row, decimals, divisor).
struct ComponentRow {
    DWORD i;
    DWORD dwRow;
    DWORD nDecimals;
    DWORD nDivisor;
};
const ComponentRow kComponentRows[] = {
    {2, 4, 2, 5}, {3, 3, 1, 5}, {4, 7, 1, 5}, {5, 23, 0, 0}, {13, 25, 0, 0}, {14, 24, 0, 0},
};
const UINT kGlowPlugText = 11089;
const UINT kFuelPumpText = 11090;

bool Old()
{
    return bNBusVersion < kNBusV30;
}

// Waits for the cell write's verdict in 100 ms steps; false on a link
// failure, a stop or the module's exit.
bool WaitForEepromJob()
{
    if (!Fernlink.hevEepromJob) return false;
    while (WaitForSingleObject(Fernlink.hevEepromJob, kJobWaitMs) != WAIT_OBJECT_0)
        if (Fernlink.link.ExitRequested() || !Fernlink.link.Running()) return false;
    return !Fernlink.link.ExitRequested() && !Fernlink.run.fJobError;
}

}  // namespace

// Mended: row 79 holds 255 from the start (the receiver has no fault
// memory to read), which counted as faults; 255 means none.
BOOL HasFaultsFernlink()
{
    DWORD n = 0;
    if (!GetParValue(FROW_FAULT_COUNT, PVK_DWORD, sizeof(n), &n)) return FALSE;
    return n != 0 && n != kFernlinkNoFaults ? TRUE : FALSE;
}

void ClearFaultsFernlink()
{
    FernlinkSetRequest(FREQ_CLEAR_FAULTS);
}

int GetOverviewLayoutFernlink(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aFernlinkLayout;
    return static_cast<int>(kFernlinkOverviewCount);
}

// The Quillon's rules on capability bytes that are all 0.
int GetCapabilityFernlink(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    const bool old = Old();
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_HEATER_OFF:
    case CAP_DATASET_MENU:
    case CAP_NBUS_BLOCKMODE:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return old ? kClearFaultsOld : kClearFaultsNew;
    case CAP_FUEL_PRIME:
    case CAP_HEATER_ON:
    case CAP_PARKING_HEATING:
    case CAP_VENTILATION:
    case CAP_CO2_ADJUST:
    case CAP_CO2_ADJUST_COLD:
    case CAP_VOLTAGE_ADJUST:
    case CAP_GLOWPLUG_ADJUST: return old ? 1 : 0;
    case CAP_DEBUG_MODE: return old ? 0 : 1;
    default: return 0;
    }
}

void GetComponentTestInfoFernlink(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    const bool old = Old();
    if (GetParAvail(6))
        NBusFamilyComponentFromRow(pInfo, 1, 6, 0, 0);
    else if (GetParAvail(5))
        NBusFamilyComponentFromRow(pInfo, 1, 5, 1, 5);
    for (const ComponentRow& r : kComponentRows)
        if (GetParAvail(r.dwRow)) NBusFamilyComponentFromRow(pInfo, r.i, r.dwRow, r.nDecimals, r.nDivisor);
    if (old) {
        NBusFamilyComponentFromString(pInfo, 6, kGlowPlugText);
        NBusFamilyComponentFromString(pInfo, 7, kFuelPumpText);
    }
    if (!old && GetParAvail(19)) NBusFamilyComponentFromRow(pInfo, 8, 19, 0, 0);
    if ((!old && GetParAvail(21)) || (bNBusVersion >= kNBusV20 && old)) NBusFamilyComponentFromRow(pInfo, 9, 21, 0, 0);
    if (!old) {
        pInfo->fSetValue = TRUE;
        pInfo->fNeedRunTime = TRUE;
    }
}

// The last state code stays 255 (no entry reads it): never ready.
int BeginComponentTestFernlink()
{
    return 0;
}

BOOL StartComponentTestFernlink(DWORD, DWORD, DWORD, DWORD)
{
    FernlinkSetRequest(FREQ_COMPONENT_TEST);
    return TRUE;
}

void StopComponentTestFernlink()
{
    FernlinkSetRequest(FREQ_COMPONENT_TEST);
}

BOOL FuelPrimeFernlink(DWORD)
{
    FernlinkSetRequest(FREQ_FUEL_PRIME);
    return TRUE;
}

// The Quillon's request bit of each mode (no entry here sends them).
struct ModeBit {
    OperatingMode mode;
    DWORD dwBit;
};
const ModeBit kModeBits[] = {
    {OPMODE_OFF, 0x1}, {OPMODE_ON, 0x2}, {OPMODE_PARKING, 0x4}, {OPMODE_VENTILATION, 0x8},
    {OPMODE_SUPPLEMENTAL, 0x10}, {OPMODE_CIRCULATING_PUMP, 0x20}, {OPMODE_BOOST, 0x40},
    {OPMODE_PARKING_EOL, 0x4}, {OPMODE_SUPPLEMENTAL_EOL, 0x10},
};

void SetOperatingModeFernlink(OperatingMode mode)
{
    for (const ModeBit& m : kModeBits)
        if (m.mode == mode) FernlinkSetRequest(m.dwBit & FREQ_OPERATING_MODES);
    Fernlink.run.dwOperatingMode = static_cast<DWORD>(mode);
}

OperatingMode GetOperatingModeFernlink()
{
    return static_cast<OperatingMode>(Fernlink.run.dwOperatingMode);
}

void SetSupplyVoltageFernlink(DWORD)
{
    FernlinkSetRequest(FREQ_SUPPLY_VOLTAGE);
}

void SetGlowPlugResistanceFernlink(DWORD)
{
    FernlinkSetRequest(FREQ_GLOW_PLUG);
}

// Mended (as the waiting slots below): the CO2 requests have no entry, so
// their answer never came and the caller waited until the module's exit.
void CO2GetValuesFernlink(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    if (pbMin) *pbMin = 0;
    if (pbMax) *pbMax = 0;
    if (pbValue) *pbValue = 0;
}

BOOL CO2BeginFernlink()
{
    return Old() ? TRUE : FALSE;
}

BOOL CO2BeginColdFernlink()
{
    return Old() ? TRUE : FALSE;
}

void CO2EndFernlink() {}

int CO2QueryFernlink()
{
    return Fernlink.link.ExitRequested() ? -1 : 1;
}

BOOL CO2SetValueFernlink(BYTE)
{
    return FALSE;
}

// The layout record is never filled: no cells.
BOOL EepromGetInfoFernlink(EepromJob* pJob)
{
    if (!pJob || pJob->cb != kEepromJobCb) return FALSE;
    pJob->wFirst = 0;
    pJob->wEnd = 0;
    pJob->pCells = nullptr;
    return TRUE;
}

// Mended: the read requests have no entry; a job with cells waited until
// the module's exit.
BOOL EepromReadFernlink(EepromJob*)
{
    return FALSE;
}

// No job has cells (EepromGetInfoFernlink): nothing to move.
BOOL EepromWriteFernlink(EepromJob* pJob)
{
    return pJob && pJob->wEnd <= pJob->wFirst ? TRUE : FALSE;
}

// Mended: the cell read has no entry; it waited until the module's exit.
BOOL EepromReadCellFernlink(WORD, BYTE*)
{
    return FALSE;
}

// Entry 7 at a new initial pass, so everything is read again after it.
BOOL EepromWriteCellFernlink(WORD wAddress, BYTE bValue)
{
    if (!Fernlink.link.Running()) return FALSE;
    Fernlink.run.wCellAddress = wAddress;
    Fernlink.run.bCellValue = bValue;
    Fernlink.run.fJobError = FALSE;
    if (Fernlink.hevEepromJob) ResetEvent(Fernlink.hevEepromJob);
    FernlinkSetRequest(FREQ_CELL_WRITE);
    Fernlink.run.iSchedState = FSS_INIT;
    return WaitForEepromJob() ? TRUE : FALSE;
}

BOOL GetTelegramAddressesFernlink(BYTE* pbAddresses)
{
    if (!pbAddresses) return FALSE;
    pbAddresses[0] = kTelegramTarget;
    pbAddresses[1] = kTelegramSource;
    return TRUE;
}

BOOL SendFreeTelegramFernlink(const FreeTelegram* pTele)
{
    if (!pTele) return FALSE;
    Fernlink.FreeTele = *pTele;
    Fernlink.fFreeReq = TRUE;
    FernlinkWakeSchedule();
    return TRUE;
}

BOOL DebugStartFernlink(DebugSession*)
{
    return TRUE;
}

BOOL DebugIsActiveFernlink(DebugSession*)
{
    return FALSE;
}

void DebugStopFernlink(DebugSession*) {}

void DebugUpdateFernlink(DebugSession*) {}
