// DeviceOrvik: its values on the K-Line frame and the slots of its record.
// Everything of the line and the schedule is the frame's (kline_frame.h);
// this file holds what is the Orvik's own.
#include "core/app.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/orvik.h"
#include "devices/kline/orvik_handlers.h"
#include "resources/string_ids.h"

namespace {

const DWORD kWakeupPauseMs = 5000;       // the unit ignores a wake-up within 5 s of its last exchange
const DWORD kConnectAttempts = 3;
const DWORD kReconnectPauseMs = 500;
const DWORD kSlowPeriodMs = 1000;        // does not follow the cycle-time setting

const WORD kChecksumFrom = 0;
const WORD kChecksumTo = 234;
const WORD kChecksumAddress = 235;

// Component numbers of the test dialog.
const DWORD kComponentGlowPlug = 1;
const DWORD kComponentFan = 2;
const DWORD kComponentFuelPump = 4;
const BYTE kPumpTestSeconds = 30;
const BYTE kPrimePumpValue = 32;
const BYTE kSwitchOn = 1;
const DWORD kPumpDecimals = 3;
const UINT kIdsUnitFanRange = 10016;     // "[0..254]"
const UINT kIdsUnitHertz = 10005;        // "[Hz]"
const int kClearFaultsCapability = 5;

const MsgResultRule aKLineResults[] = {
    {KRX_OK, MRA_DONE, 0},
    {KRX_ABORT, MRA_STATE, SS_EXIT},
    {KRX_WAIT, MRA_WAIT, 0},
};

void OnStartOrvik()
{
    OrvikRun = OrvikRunState();
}

}  // namespace

const KLineModuleValues OrvikValues = {
    "Orvik",
    "DeviceOrvik",
    &KLineConstantsOrvik,
    aOrvikMsgTable,
    kOrvikMsgCount,
    aKLineResults,
    sizeof(aKLineResults) / sizeof(aKLineResults[0]),
    aOrvikParDef,
    kOrvikParCount,
    OROW_ADAPTER_SERIAL,
    OROW_FAULT_COUNT,
    ORQ_CLEAR_FAULTS,
    ORQ_EEPROM_READ,
    ORQ_DIAG_ON | ORQ_DOWNLOAD | ORQ_EEPROM_WRITE,
    ORQ_DIAG_OFF,
    kWakeupPauseMs,
    KLineWakeupFast,
    TRUE,                 // fRevisionInTitle
    0,                    // bConnectVariant
    kConnectAttempts,
    kReconnectPauseMs,
    kSlowPeriodMs,
    EepromGetInfoOrvik,
    kOrvikCellEnd,
    aOrvikOverview,
    kOrvikOverviewCount,
    OnStartOrvik,
    nullptr,
    FALSE,
    nullptr,              // pfnAfterPrepare: the initial pass hides the fault records
    FALSE,                // fComOnly
};

namespace {

void FillComponent(ComponentTestInfo* pInfo, DWORD iComponent, DWORD dwRow, UINT idUnit, DWORD nDecimals)
{
    if (!GetParAvail(dwRow)) return;
    GetParName(dwRow, pInfo->szName[iComponent], kComponentNameChars, FALSE);
    if (idUnit) LoadStringW(hResInstance, idUnit, pInfo->szUnit[iComponent], kComponentUnitChars);
    pInfo->nDecimals[iComponent] = nDecimals;
}

}  // namespace

KLineModule Orvik;
OrvikRunState OrvikRun;

void InitOrvik()
{
    KLineInit(&Orvik, &OrvikValues);
}

void ExitOrvik()
{
    KLineExit(&Orvik);
}

BOOL IsRunningOrvik()
{
    return KLineIsRunning(&Orvik);
}

void StartOrvik()
{
    KLineStart(&Orvik);
}

void StopOrvik()
{
    KLineStop(&Orvik);
}

BOOL ProbeOrvik()
{
    return KLineProbe(&Orvik);
}

BOOL HasFaultsOrvik()
{
    return KLineHasFaults(&Orvik);
}

void ClearFaultsOrvik()
{
    KLineClearFaults(&Orvik);
}

int GetOverviewLayoutOrvik(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aOrvikOverview;
    return static_cast<int>(kOrvikOverviewCount);
}

int GetCapabilityOrvik(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return kClearFaultsCapability;
    default: return 0;
    }
}

void GetComponentTestInfoOrvik(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    FillComponent(pInfo, kComponentGlowPlug, OROW_GLOW_PLUG, 0, 0);
    FillComponent(pInfo, kComponentFan, OROW_FAN, kIdsUnitFanRange, 0);
    FillComponent(pInfo, kComponentFuelPump, OROW_FUEL_PUMP, kIdsUnitHertz, kPumpDecimals);
    pInfo->fSetValue = TRUE;
}

int BeginComponentTestOrvik()
{
    if (OrvikRun.fDiagMode) return 1;
    KLineSetRequest(&Orvik, ORQ_DIAG_ON);
    return -1;
}

BOOL StartComponentTestOrvik(DWORD iComponent, DWORD dwValue, DWORD, DWORD)
{
    if (iComponent == kComponentFuelPump) {
        OrvikRun.bCtTime = kPumpTestSeconds;
        OrvikRun.bCtValue = OrvikPumpByte(dwValue);
        OrvikRun.bCtComponent = 0;
    } else if (iComponent == kComponentFan) {
        OrvikRun.bCtValue = static_cast<BYTE>(dwValue);
        OrvikRun.bCtTime = 0;
        OrvikRun.bCtComponent = static_cast<BYTE>(kComponentFan);
    } else {
        OrvikRun.bCtValue = kSwitchOn;
        OrvikRun.bCtTime = 0;
        OrvikRun.bCtComponent = static_cast<BYTE>(iComponent);
    }
    KLineSetRequest(&Orvik, ORQ_TEST_RUN | ORQ_TEST_ACTUATOR);
    return TRUE;
}

void StopComponentTestOrvik()
{
    OrvikRun.bCtValue = 0;
    OrvikRun.bCtComponent = 0;
    OrvikRun.bCtTime = 0;
    KLineSetRequest(&Orvik, ORQ_DIAG_OFF);
}

BOOL FuelPrimeOrvik(DWORD dwSeconds)
{
    OrvikRun.bCtTime = OrvikPrimeSeconds(dwSeconds);
    OrvikRun.bCtValue = kPrimePumpValue;
    OrvikRun.bCtComponent = 0;
    KLineSetRequest(&Orvik, ORQ_TEST_ACTUATOR | ORQ_TEST_RUN);
    return TRUE;
}

DEFINE_KLINE_EMPTY_SLOTS(Orvik)

BOOL EepromGetInfoOrvik(EepromJob* pJob)
{
    if (!pJob || pJob->cb != kEepromJobCb) return FALSE;
    pJob->wFirst = 0;
    pJob->wEnd = kOrvikCellEnd;
    pJob->pCells = AllocEepromCells(kOrvikCellEnd);
    pJob->pAreas = AllocChecksumAreas(1);
    if (!pJob->pCells || !pJob->pAreas) {
        ReleaseEepromArrays(pJob);
        return FALSE;
    }
    pJob->nAreas = 1;
    pJob->pAreas[0] = {kChecksumFrom, kChecksumTo, kChecksumAddress, CHK_XOR8_INV};
    return TRUE;
}

BOOL EepromReadOrvik(EepromJob* pJob)
{
    return KLineEepromRead(&Orvik, pJob);
}

BOOL EepromWriteOrvik(EepromJob* pJob)
{
    return KLineEepromWrite(&Orvik, pJob);
}

BOOL EepromReadCellOrvik(WORD wAddress, BYTE* pbValue)
{
    return KLineEepromReadCell(&Orvik, wAddress, pbValue);
}

BOOL EepromWriteCellOrvik(WORD wAddress, BYTE bValue)
{
    return KLineEepromWriteCell(&Orvik, wAddress, bValue);
}

BOOL GetTelegramAddressesOrvik(BYTE* pabTargetSource)
{
    return KLineGetTelegramAddresses(&Orvik, pabTargetSource);
}

BOOL SendFreeTelegramOrvik(const FreeTelegram* pTelegram)
{
    return KLineSendFreeTelegram(&Orvik, pTelegram);
}
