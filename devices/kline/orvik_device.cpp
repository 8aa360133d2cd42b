// DeviceOrvik: its values on the K-Line frame and the slots of its record.
// Everything of the line and the schedule is the frame's (kline_frame.h);
// this file holds what is the Orvik's own.
#include "core/app.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/orvik.h"
#include "devices/kline/orvik_handlers.h"
#include "resources/string_ids.h"

namespace {

// Describes the Orvik to the shared K-Line frame and fills its slots with short calls into the
// code the seven-byte units share. MakeOrvikValues gathers the tables, row numbers, request bits
// and times into one record; the slots work on the globals Orvik and OrvikRun. A component test or
// fuel priming first stores its settings in OrvikRun and then sets request bits. That order
// matters, because the telegram builders read OrvikRun.
const DWORD kWakeupPauseMs = 5000;       // the unit ignores a wake-up within 5 s of its last exchange
const DWORD kConnectAttempts = 3;
const DWORD kReconnectPauseMs = 500;
const DWORD kSlowPeriodMs = 1000;        // does not follow the cycle-time setting

const WORD kChecksumFrom = 0;
// The checksum cell 235 follows the area directly and so is not part of its own sum.
const WORD kChecksumTo = 234;
const WORD kChecksumAddress = 235;

// Component numbers of the test dialog.
const DWORD kComponentGlowPlug = 1;
const DWORD kComponentFan = 2;
// The numbers are not consecutive: 3 is not used.
const DWORD kComponentFuelPump = 4;
const DWORD kPumpDecimals = 3;
const int kClearFaultsCapability = 5;

void OnStartOrvik()
{
    // A fresh record, so that no diagnostic mode or test setting is left from an earlier run.
    OrvikRun = OrvikRunState();
}

KLineModuleValues MakeOrvikValues()
{
    KLineModuleValues v;
    v.pszWord = "Orvik";
    v.pszTraceSource = "DeviceOrvik";
    v.pLine = &KLineConstantsOrvik;
    v.pvTable = aOrvikMsgTable;
    v.nEntries = kOrvikMsgCount;
    v.pParDefs = aOrvikParDef;
    v.nParDefs = kOrvikParCount;
    v.iAdapterSerialRow = OROW_ADAPTER_SERIAL;
    v.iFaultCountRow = OROW_FAULT_COUNT;
    v.dwClearFaultsBits = ORQ_CLEAR_FAULTS;
    v.dwEepromReadBits = ORQ_EEPROM_READ;
    // Writing also asks for the diagnostic mode and the download; the done bits below leave the
    // mode again.
    v.dwEepromWriteBits = ORQ_DIAG_ON | ORQ_DOWNLOAD | ORQ_EEPROM_WRITE;
    v.dwEepromWriteDoneBits = ORQ_DIAG_OFF;
    v.dwWakeupPauseMs = kWakeupPauseMs;
    v.pfnWakeupPattern = KLineWakeupFast;
    v.fRevisionInTitle = TRUE;
    v.dwConnectAttempts = kConnectAttempts;
    v.dwReconnectPauseMs = kReconnectPauseMs;
    v.dwSlowPeriodMs = kSlowPeriodMs;
    v.pfnEepromGetInfo = EepromGetInfoOrvik;
    v.wCellEnd = kOrvikCellEnd;
    v.pOverview = aOrvikOverview.data();
    v.nOverview = kOrvikOverviewCount;
    v.pfnOnStart = OnStartOrvik;
    // No pfnAfterPrepare: the initial pass hides the fault records.
    return v;
}

}  // namespace

// Filled by a function call at start-up. It stores only constants and addresses of globals, so the
// order in which files are initialised does not matter.
const KLineModuleValues OrvikValues = MakeOrvikValues();

KLineModule Orvik;
OrvikRunState OrvikRun;

DEFINE_KLINE_FRAME_SLOTS(Orvik, Orvik)
DEFINE_KLINE_EEPROM_SLOTS(Orvik, Orvik)

int GetCapabilityOrvik(CapabilityCode code)
{
    return KLineUnitCapability(code, kClearFaultsCapability);
}

void GetComponentTestInfoOrvik(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    KLineFillComponent(pInfo, kComponentGlowPlug, OROW_GLOW_PLUG, 0, 0);
    KLineFillComponent(pInfo, kComponentFan, OROW_FAN, IDS_UNIT_FAN_RANGE, 0);
    KLineFillComponent(pInfo, kComponentFuelPump, OROW_FUEL_PUMP, IDS_UNIT_HERTZ, kPumpDecimals);
    KLineUnitTestLimits(pInfo, kComponentFuelPump);
    pInfo->fSetValue = TRUE;
}

int BeginComponentTestOrvik()
{
    return KLineUnitBeginTest(&Orvik, OrvikRun);
}

BOOL StartComponentTestOrvik(DWORD iComponent, DWORD dwValue, DWORD, DWORD)
{
    KLineUnitSetTest(&OrvikRun, iComponent, dwValue, kComponentFuelPump);
    // Outside the diagnostic mode OnTx_31_01 sends no test run but requests the mode together with
    // the test run again.
    KLineSetRequest(&Orvik, ORQ_TEST_RUN | ORQ_TEST_ACTUATOR);
    return TRUE;
}

void StopComponentTestOrvik()
{
    KLineUnitStopTest(&Orvik, &OrvikRun);
}

BOOL FuelPrimeOrvik(DWORD dwSeconds)
{
    KLineUnitSetPrime(&OrvikRun, dwSeconds);
    KLineSetRequest(&Orvik, ORQ_TEST_ACTUATOR | ORQ_TEST_RUN);
    // TRUE means that the request was placed, not that the unit has carried it out.
    return TRUE;
}

DEFINE_KLINE_EMPTY_SLOTS(Orvik)

BOOL EepromGetInfoOrvik(EepromJob* pJob)
{
    const ChecksumArea area = {kChecksumFrom, kChecksumTo, kChecksumAddress, CHK_XOR8_INV};
    return KLineUnitEepromInfo(pJob, &area, 1);
}
