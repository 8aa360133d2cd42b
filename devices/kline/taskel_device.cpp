// DeviceTaskel: its values on the K-Line frame and the slots of its record.
// Everything of the line and the schedule is the frame's (kline_frame.h),
// what it decodes as the other seven-byte units is kline_decode.h's; this
// file holds what is the Taskel's own.
#include "core/app.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/taskel.h"
#include "devices/kline/taskel_handlers.h"
#include "resources/string_ids.h"

namespace {

const DWORD kConnectAttempts = 3;
const DWORD kReconnectPauseMs = 500;
const DWORD kSlowPeriodMs = 1000;        // does not follow the cycle-time setting
const BYTE kConnectVariant = 3;          // no entry carries a variant: every entry is sent

// Components of the test dialog and their rows.
const DWORD kComponentGlowPlug = 1;
const DWORD kComponentFan = 2;
const DWORD kComponentCirculatingPump = 3;
const DWORD kComponentVehicleFan = 4;
const DWORD kComponentIndicator = 5;
const DWORD kComponentFuelPump = 6;
const DWORD kPumpDecimals = 3;
const int kClearFaultsCapability = 5;

void OnStartTaskel()
{
    TaskelRun = TaskelRunState();
}

KLineModuleValues MakeTaskelValues()
{
    KLineModuleValues v;
    v.pszWord = "Taskel";
    v.pszTraceSource = "DeviceTaskel";
    v.pLine = &KLineConstantsOrvik;       // the Orvik's line
    v.pvTable = aTaskelMsgTable;
    v.nEntries = kTaskelMsgCount;
    v.pParDefs = aTaskelParDef;
    v.nParDefs = kTaskelParCount;
    v.iAdapterSerialRow = TROW_ADAPTER_SERIAL;
    v.iFaultCountRow = TROW_FAULT_COUNT;
    v.dwClearFaultsBits = KUQ_CLEAR_FAULTS;
    v.dwEepromReadBits = KUQ_EEPROM_READ;
    v.dwEepromWriteBits = KUQ_DIAG_ON | KUQ_DOWNLOAD | KUQ_EEPROM_WRITE;
    v.dwEepromWriteDoneBits = KUQ_DIAG_OFF;
    v.dwWakeupPauseMs = 0;                // no pause before its pattern
    v.pfnWakeupPattern = KLineWakeupLong;
    v.fRevisionInTitle = FALSE;           // the adapter's revision and the title stay as they are
    v.bConnectVariant = kConnectVariant;
    v.dwConnectAttempts = kConnectAttempts;
    v.dwReconnectPauseMs = kReconnectPauseMs;
    v.dwSlowPeriodMs = kSlowPeriodMs;
    v.pfnEepromGetInfo = EepromGetInfoTaskel;
    v.wCellEnd = kKLineUnitCellEnd;
    v.pOverview = aTaskelOverview.data();
    v.nOverview = kTaskelOverviewCount;
    v.pfnOnStart = OnStartTaskel;
    return v;
}

}  // namespace

const KLineModuleValues TaskelValues = MakeTaskelValues();

KLineModule Taskel;
TaskelRunState TaskelRun;

DEFINE_KLINE_FRAME_SLOTS(Taskel, Taskel)
DEFINE_KLINE_EEPROM_SLOTS(Taskel, Taskel)

int GetCapabilityTaskel(CapabilityCode code)
{
    return KLineUnitCapability(code, kClearFaultsCapability);
}

void GetComponentTestInfoTaskel(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    KLineFillComponent(pInfo, kComponentGlowPlug, TROW_GLOW_PLUG, 0, 0);
    KLineFillComponent(pInfo, kComponentFan, TROW_FAN, IDS_UNIT_FAN_RANGE, 0);
    KLineFillComponent(pInfo, kComponentCirculatingPump, TROW_CIRCULATING_PUMP, 0, 0);
    KLineFillComponent(pInfo, kComponentVehicleFan, TROW_VEHICLE_FAN, 0, 0);
    KLineFillComponent(pInfo, kComponentIndicator, TROW_OPERATION_INDICATOR, 0, 0);
    KLineFillComponent(pInfo, kComponentFuelPump, TROW_FUEL_PUMP, IDS_UNIT_HERTZ, kPumpDecimals);
    KLineUnitTestLimits(pInfo, kComponentFuelPump);
    pInfo->fSetValue = TRUE;
}

// Only a heater that is off, or already in its diagnostic state, is tested.
int BeginComponentTestTaskel()
{
    const BYTE bState = TaskelRun.bLastState;
    if (bState != kTaskelStateOff && bState != kTaskelStateDiagnostic) return 0;
    return KLineUnitBeginTest(&Taskel, TaskelRun);
}

BOOL StartComponentTestTaskel(DWORD iComponent, DWORD dwValue, DWORD, DWORD)
{
    KLineUnitSetTest(&TaskelRun, iComponent, dwValue, kComponentFuelPump);
    KLineSetRequest(&Taskel, KUQ_TEST_RUN | KUQ_TEST_ACTUATOR);
    return TRUE;
}

void StopComponentTestTaskel()
{
    KLineUnitStopTest(&Taskel, &TaskelRun);
}

BOOL FuelPrimeTaskel(DWORD dwSeconds)
{
    KLineUnitSetPrime(&TaskelRun, dwSeconds);
    KLineSetRequest(&Taskel, KUQ_TEST_ACTUATOR | KUQ_TEST_RUN);
    return TRUE;
}

DEFINE_KLINE_EMPTY_SLOTS(Taskel)

BOOL EepromGetInfoTaskel(EepromJob* pJob)
{
    return KLineUnitEepromInfo(pJob, aTaskelChecksumAreas, kTaskelChecksumAreas);
}
