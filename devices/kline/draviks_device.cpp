// DeviceDravikS: its values on the K-Line frame and the slots of its record.
// Everything of the line and the schedule is the frame's (kline_frame.h),
// what it decodes as the other seven-byte units is kline_decode.h's; this
// file holds what is the Dravik S's own.
#include "core/app.h"
#include "core/errors.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/draviks.h"
#include "devices/kline/draviks_handlers.h"
#include "devices/kline/kline_answers.h"
#include "resources/string_ids.h"

namespace {

const DWORD kConnectAttempts = 3;
const DWORD kReconnectPauseMs = 500;
const DWORD kSlowPeriodMs = 1000;        // does not follow the cycle-time setting

const WORD kChecksumFrom = 0x30;
const WORD kChecksumTo = 0xA5;
const WORD kChecksumAddress = 0xA6;

// Components of the test dialog.
const DWORD kComponentGlowPlug = 1;
const DWORD kComponentFan = 2;
const DWORD kComponentCirculatingPump = 3;
const DWORD kComponentVehicleFan = 4;
const DWORD kComponentIndicator = 5;
const DWORD kComponentFuelPump = 6;
const DWORD kPumpDecimals = 3;
const int kClearFaultsCapability = 6;

void OnStartDravikS()
{
    const BOOL fCtStartFirst = DravikSRun.fCtStartFirst;
    DravikSRun = DravikSRunState();
    DravikSRun.fCtStartFirst = fCtStartFirst;
}

KLineModuleValues MakeDravikSValues()
{
    KLineModuleValues v;
    v.pszWord = "DravikS";
    v.pszTraceSource = "DeviceDravikS";
    v.pLine = &KLineConstantsOrvik;       // the Orvik's line
    v.pvTable = aDravikSMsgTable;
    v.nEntries = kDravikSMsgCount;
    v.pParDefs = aDravikSParDef;
    v.nParDefs = kDravikSParCount;
    v.iAdapterSerialRow = DSROW_ADAPTER_SERIAL;
    v.iFaultCountRow = DSROW_FAULT_COUNT;
    v.dwClearFaultsBits = KUQ_CLEAR_FAULTS;
    v.dwEepromReadBits = KUQ_EEPROM_READ;
    v.dwEepromWriteBits = KUQ_DIAG_ON | KUQ_DOWNLOAD | KUQ_EEPROM_WRITE;
    v.dwEepromWriteDoneBits = KUQ_DIAG_OFF;
    v.dwWakeupPauseMs = 0;                // the pattern follows the park at once
    v.pfnWakeupPattern = KLineWakeupFast;
    v.fRevisionInTitle = TRUE;
    v.dwConnectAttempts = kConnectAttempts;
    v.dwReconnectPauseMs = kReconnectPauseMs;
    v.dwSlowPeriodMs = kSlowPeriodMs;
    v.pfnEepromGetInfo = EepromGetInfoDravikS;
    v.wCellEnd = kKLineUnitCellEnd;
    v.pOverview = aDravikSOverview.data();
    v.nOverview = kDravikSOverviewCount;
    v.pfnOnStart = OnStartDravikS;
    return v;
}

bool Writable(DWORD dwAddress)
{
    return dwAddress >= kDravikSWriteFirst && dwAddress <= kDravikSWriteLast;
}

// The write flags of the cells outside 48 to 167 are taken off; TRUE when
// there was any.
bool DropWritesOutsideRange(EepromJob* pJob)
{
    bool fDropped = false;
    for (DWORD a = pJob->wFirst; a < pJob->wEnd; a++) {
        EepromCell& cell = pJob->pCells[a];
        if (Writable(a) || !(cell.bFlags & CELL_WRITE)) continue;
        cell.bFlags = static_cast<BYTE>(cell.bFlags & ~CELL_WRITE);
        fDropped = true;
    }
    return fDropped;
}

}  // namespace

const KLineModuleValues DravikSValues = MakeDravikSValues();

KLineModule DravikS;
DravikSRunState DravikSRun;

DEFINE_KLINE_FRAME_SLOTS(DravikS, DravikS)

int GetCapabilityDravikS(CapabilityCode code)
{
    return KLineUnitCapability(code, kClearFaultsCapability);
}

void GetComponentTestInfoDravikS(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    KLineFillComponent(pInfo, kComponentGlowPlug, DSROW_GLOW_PLUG, 0, 0);
    KLineFillComponent(pInfo, kComponentFan, DSROW_FAN, IDS_UNIT_FAN_RANGE, 0);
    KLineFillComponent(pInfo, kComponentCirculatingPump, DSROW_CIRCULATING_PUMP, 0, 0);
    KLineFillComponent(pInfo, kComponentVehicleFan, DSROW_VEHICLE_FAN, 0, 0);
    KLineFillComponent(pInfo, kComponentIndicator, DSROW_OPERATION_INDICATOR, 0, 0);
    KLineFillComponent(pInfo, kComponentFuelPump, DSROW_FUEL_PUMP, IDS_UNIT_HERTZ, kPumpDecimals);
    KLineUnitTestLimits(pInfo, kComponentFuelPump);
    pInfo->fSetValue = TRUE;
}

int BeginComponentTestDravikS()
{
    return KLineUnitBeginTest(&DravikS, DravikSRun);
}

BOOL StartComponentTestDravikS(DWORD iComponent, DWORD dwValue, DWORD, DWORD)
{
    KLineUnitSetTest(&DravikSRun, iComponent, dwValue, kComponentFuelPump);
    DravikSRun.fCtStartFirst = iComponent != kComponentFuelPump;
    KLineSetRequest(&DravikS, KUQ_TEST_RUN | KUQ_TEST_ACTUATOR);
    return TRUE;
}

void StopComponentTestDravikS()
{
    KLineUnitStopTest(&DravikS, &DravikSRun);
}

BOOL FuelPrimeDravikS(DWORD dwSeconds)
{
    KLineUnitSetPrime(&DravikSRun, dwSeconds);
    KLineSetRequest(&DravikS, KUQ_TEST_ACTUATOR | KUQ_TEST_RUN);
    return TRUE;
}

DEFINE_KLINE_EMPTY_SLOTS(DravikS)

BOOL EepromGetInfoDravikS(EepromJob* pJob)
{
    const ChecksumArea area = {kChecksumFrom, kChecksumTo, kChecksumAddress, CHK_SUM16_HL};
    return KLineUnitEepromInfo(pJob, &area, 1);
}

BOOL EepromReadDravikS(EepromJob* pJob)
{
    return KLineEepromRead(&DravikS, pJob);
}

BOOL EepromReadCellDravikS(WORD wAddress, BYTE* pbValue)
{
    return KLineEepromReadCell(&DravikS, wAddress, pbValue);
}

// Only cells 48 to 167 are written. A job that asks for others writes the
// cells it may and fails with the text; taking the flags off and reporting
// the job done left the user believing the others written.
BOOL EepromWriteDravikS(EepromJob* pJob)
{
    if (!pJob || !pJob->pCells || pJob->wEnd <= pJob->wFirst || pJob->wEnd > kKLineUnitCellEnd) return FALSE;
    const bool fDropped = DropWritesOutsideRange(pJob);
    const BOOL fOk = KLineEepromWrite(&DravikS, pJob);
    if (!fDropped) return fOk;
    if (fOk) fShowError(hwndFrame, IDS_DATASET_AREA_IMPLAUSIBLE);
    return FALSE;
}

BOOL EepromWriteCellDravikS(WORD wAddress, BYTE bValue)
{
    if (!IsRunningDravikS()) return FALSE;
    if (!Writable(wAddress)) {
        fShowError(hwndFrame, IDS_DATASET_AREA_IMPLAUSIBLE);
        return FALSE;
    }
    return KLineEepromWriteCell(&DravikS, wAddress, bValue);
}
