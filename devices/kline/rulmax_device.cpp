// DeviceRulmax: its values on the K-Line frame and the slots of its record
// but the component test's (rulmax_component_test.cpp). Everything of the
// line and the schedule is the frame's (kline_frame.h); this file holds
// what is the Rulmax's own.
#include "core/app.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/rulmax.h"
#include "devices/kline/rulmax_handlers.h"

namespace {

const DWORD kConnectAttempts = 3;
const DWORD kReconnectPauseMs = 1000;
const DWORD kSlowPeriodMs = 1000;        // does not follow the cycle-time setting

const WORD kChecksumFrom = 0x00;
const WORD kChecksumTo = 0x2A;
const WORD kChecksumAddress = 0x2B;

KLineLineConstants MakeRulmaxLine()
{
    KLineLineConstants c;
    c.bTarget = 0x9D;
    c.bSource = 0xF1;
    return c;
}

const KLineLineConstants RulmaxLine = MakeRulmaxLine();

void OnStartRulmax()
{
    RulmaxRun = RulmaxRunState();
}

// SS_RULMAX_SWITCH_OFF: the link was given up while an output may be on.
// The all-off routine is tried once more (the unit may only have missed
// some answers) before the stop that follows; then the schedule idles again.
void StepRulmax(KLineModule* p, DWORD dwState)
{
    if (dwState == SS_RULMAX_SWITCH_OFF) {
        KLineClearRequest(p, RLQ_ROUTINE);
        const LONG lEnded = RulmaxRun.lOffEnded;
        MsgExecEntry(&p->world, &p->world.aTables[MWK_EVENT], kRulmaxRoutineEntry);
        if (RulmaxRun.lOffEnded == lEnded) InterlockedIncrement(&RulmaxRun.lOffEnded);
    }
    KLineSetState(p, SS_IDLE);
}

KLineModuleValues MakeRulmaxValues()
{
    KLineModuleValues v;
    v.pszWord = "Rulmax";
    v.pszTraceSource = "DeviceRulmax";
    v.pLine = &RulmaxLine;
    v.pvTable = aRulmaxMsgTable;
    v.nEntries = kRulmaxMsgCount;
    v.pParDefs = aRulmaxParDef;
    v.nParDefs = kRulmaxParCount;
    v.iAdapterSerialRow = RROW_ADAPTER_SERIAL;
    v.iFaultCountRow = RROW_FAULT_COUNT;
    v.dwClearFaultsBits = RLQ_CLEAR_FAULTS;
    v.dwEepromReadBits = RLQ_EEPROM_READ;
    v.dwEepromWriteBits = RLQ_SESSION_START | RLQ_DOWNLOAD | RLQ_EEPROM_WRITE;
    v.dwEepromWriteDoneBits = RLQ_SESSION_END;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.bConnectVariant = kRulmaxConnectVariant;
    v.dwConnectAttempts = kConnectAttempts;
    v.dwReconnectPauseMs = kReconnectPauseMs;
    v.dwSlowPeriodMs = kSlowPeriodMs;
    v.pfnEepromGetInfo = EepromGetInfoRulmax;
    v.wCellEnd = kRulmaxCellEnd;
    v.pOverview = aRulmaxOverview;
    v.nOverview = kRulmaxOverviewCount;
    v.pfnOnStart = OnStartRulmax;
    v.pfnModuleStep = StepRulmax;
    // No pfnAfterPrepare: the initial pass hides the fault records.
    return v;
}

// Whether a component test may have something on or on its way.
bool OutputsMayBeOn()
{
    return RulmaxRun.fOutputsOn || RulmaxRun.bCtComponent != kRulmaxComponentAllOff;
}

}  // namespace

const KLineModuleValues RulmaxValues = MakeRulmaxValues();

KLineModule Rulmax;
RulmaxRunState RulmaxRun;

void InitRulmax()
{
    KLineInit(&Rulmax, &RulmaxValues);
}

// An exit while a diagnosis runs (the caller normally stops it first)
// switches the outputs off as the stop does.
void ExitRulmax()
{
    if (OutputsMayBeOn()) RulmaxSwitchOff();
    KLineExit(&Rulmax);
}

BOOL IsRunningRulmax()
{
    return KLineIsRunning(&Rulmax);
}

void StartRulmax()
{
    KLineStart(&Rulmax);
}

// Left to the line's end, the fan and the solenoid valve of a component
// test (the pump-pressure test's, with the nozzle out and a manometer in)
// ran on after the diagnosis had stopped.
void StopRulmax()
{
    if (OutputsMayBeOn()) RulmaxSwitchOff();
    KLineStop(&Rulmax);
}

BOOL ProbeRulmax()
{
    return KLineProbe(&Rulmax);
}

BOOL HasFaultsRulmax()
{
    return KLineHasFaults(&Rulmax);
}

void ClearFaultsRulmax()
{
    KLineClearFaults(&Rulmax);
}

int GetOverviewLayoutRulmax(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aRulmaxOverview;
    return static_cast<int>(kRulmaxOverviewCount);
}

BOOL GetTelegramAddressesRulmax(BYTE* pabTargetSource)
{
    return KLineGetTelegramAddresses(&Rulmax, pabTargetSource);
}

BOOL SendFreeTelegramRulmax(const FreeTelegram* pTelegram)
{
    return KLineSendFreeTelegram(&Rulmax, pTelegram);
}

DEFINE_KLINE_EEPROM_SLOTS(Rulmax, Rulmax)
DEFINE_KLINE_EMPTY_SLOTS(Rulmax)

int GetCapabilityRulmax(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_CLEAR_FAULTS:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    default: return 0;
    }
}

BOOL FuelPrimeRulmax(DWORD)
{
    return FALSE;
}

BOOL EepromGetInfoRulmax(EepromJob* pJob)
{
    static_assert(kRulmaxCellEnd == kKLineUnitCellEnd, "the Rulmax has the units' 256 cells");
    static const ChecksumArea kArea = {kChecksumFrom, kChecksumTo, kChecksumAddress, CHK_SUM16_LH};
    return KLineUnitEepromInfo(pJob, &kArea, 1);
}
