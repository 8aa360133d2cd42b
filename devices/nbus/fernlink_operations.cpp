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
#include "devices/nbus/zunder_module.h"
#include "core/nbus_shared.h"

namespace {

const DWORD kJobWaitMs = 100;
const BYTE kTelegramTarget = 2;
const BYTE kTelegramSource = 15;
// The receiver reports no capability bytes: the Quillon's rules see them all 0.
const BYTE kNoCapability[kZunderCapabilityBytes] = {};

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
    return ZunderCapabilityRules(code, kNoCapability);
}

// The Quillon's rule without index 16: the receiver's table has no
// operating-mode row.
void GetComponentTestInfoFernlink(ComponentTestInfo* pInfo)
{
    ZunderComponentTestRules(pInfo, kNoCapability, FALSE);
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
    {OPMODE_OFF, ZREQ_OFF},
    {OPMODE_ON, ZREQ_HEAT_ON},
    {OPMODE_PARKING, ZREQ_PARKING},
    {OPMODE_VENTILATION, ZREQ_VENTILATION},
    {OPMODE_SUPPLEMENTAL, ZREQ_SUPPLEMENTAL},
    {OPMODE_CIRCULATING_PUMP, ZREQ_PUMP},
    {OPMODE_BOOST, ZREQ_BOOST},
    {OPMODE_PARKING_EOL, ZREQ_PARKING},
    {OPMODE_SUPPLEMENTAL_EOL, ZREQ_SUPPLEMENTAL},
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
// Mended: the slot set the bit and the schedule's state itself, and a
// schedule thread inside a step that ends by setting its next state wrote
// over it: the 33 went out in the cycle and no pass followed. The schedule
// thread now takes the write at the start of its next step.
BOOL EepromWriteCellFernlink(WORD wAddress, BYTE bValue)
{
    if (!Fernlink.link.Running()) return FALSE;
    Fernlink.run.wCellAddress = wAddress;
    Fernlink.run.bCellValue = bValue;
    Fernlink.run.fJobError = FALSE;
    if (Fernlink.hevEepromJob) ResetEvent(Fernlink.hevEepromJob);
    InterlockedExchange(&Fernlink.run.lCellWriteAsked, 1);
    FernlinkWakeSchedule();
    return WaitForEepromJob() ? TRUE : FALSE;
}

BOOL GetTelegramAddressesFernlink(BYTE* pbAddresses)
{
    if (!pbAddresses) return FALSE;
    pbAddresses[0] = kTelegramTarget;
    pbAddresses[1] = kTelegramSource;
    return TRUE;
}

// Mended: a telegram of more than 31 data bytes went out to a receiver that
// takes at most 31; the family's rule refuses it, nothing is sent.
BOOL SendFreeTelegramFernlink(const FreeTelegram* pTele)
{
    if (!pTele || !NBusFamilyFreeTelegramFits(pTele, &NBusLineConstantsFernlink)) return FALSE;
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
