// DeviceMiralpe: its values on the K-Line frame and the Miral layer, and the
// slots of its record. Everything of the line, the schedule and the block
// mode is the frame's and the layer's; this file holds what is the
// Miralpe's own.
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralpe.h"
#include "devices/kline/miralpe_handlers.h"

namespace {

const DWORD kByteGapMs = 10;              // the unit takes a request byte by byte
const BYTE kFaultCountUnread = 255;       // until the first fault answer
const BYTE kCO2Unread = 128;
const BYTE kCO2Min = 95, kCO2Max = 136, kCO2Default = 120;
const int kClearFaultsCapability = 3;
// The two state codes in which BeginComponentTestMiralpe lets a component test start.
const BYTE kStateOff = 0x00, kStateOffNew = 0x50;

// Components of the test dialog and the rows that name them.
const DWORD aComponentRows[] = {
    MPROW_CIRCULATING_PUMP, MPROW_FAN, MPROW_GLOW_PLUG_POWER, MPROW_FUEL_PUMP_POWER, MPROW_VEHICLE_FAN,
};

KLineLineConstants MakeMiralpeLine()
{
    KLineLineConstants c;
    c.bTarget = 0x01;
    c.bSource = 0xF1;
    c.dwByteGapMs = kByteGapMs;
    return c;
}

// Kept at namespace scope because MiralpeValues stores only its address.
const KLineLineConstants MiralpeLine = MakeMiralpeLine();

MiralLayerValues MakeMiralpeLayer()
{
    MiralLayerValues m;
    // 0x71 is service 0x31 with 0x40 set, the positive answer to a 31 request.
    m.abBlockEntryAnswer[0] = 0x71;
    m.abBlockEntryAnswer[1] = 0xA3;
    m.abBlockEntryAnswer[2] = 0x00;
    m.adapterAtExit = MAE_SET_BLOCK;
    m.afterBlock = MAB_RUN4_OR_INIT;
    return m;
}

const MiralLayerValues MiralpeLayer = MakeMiralpeLayer();

void OnStartMiralpe()
{
    // A state kept from the last connection could otherwise let a component test begin before this
    // unit has reported its own.
    MiralpeRun.bLastState = kKLineNoState;
}

void AfterPrepareMiralpe()
{
    KLineSetByte(MPROW_FAULT_COUNT, kFaultCountUnread);
    KLineSetByte(MPROW_CO2, kCO2Unread);
}

KLineModuleValues MakeMiralpeValues()
{
    KLineModuleValues v;
    v.pszWord = "Miralpe";
    v.pszTraceSource = "DeviceMiralpe";
    v.pLine = &MiralpeLine;
    v.pvTable = aMiralpeMsgTable;
    v.nEntries = kMiralpeMsgCount;
    // The reader has to match the row type: aMiralpeMsgTable holds ShortMsgTableEntry rows, so the
    // two change together.
    v.pfnReadEntry = MsgReadShortTableEntry;
    v.pParDefs = aMiralpeParDef;
    v.nParDefs = kMiralpeParCount;
    v.iAdapterSerialRow = MPROW_ADAPTER_SERIAL;
    v.iFaultCountRow = MPROW_FAULT_COUNT;
    v.dwClearFaultsBits = MPQ_CLEAR_FAULTS;
    v.dwEepromReadBits = MPQ_BLOCK_READ;
    v.dwEepromWriteBits = MPQ_BLOCK_WRITE;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.fRevisionInTitle = TRUE;
    v.bConnectVariant = kMiralpeVariant;
    v.pfnEepromGetInfo = EepromGetInfoMiralpe;
    v.pOverview = aMiralpeOverview.data();
    v.nOverview = kMiralpeOverviewCount;
    v.pfnOnStart = OnStartMiralpe;
    v.pfnAfterPrepare = AfterPrepareMiralpe;
    // Comes after the module's own fields, so whatever the layer sets in v replaces an assignment
    // above.
    MiralUseLayer(&v, &MiralpeLayer, TRUE);
    return v;
}

}  // namespace

const KLineModuleValues MiralpeValues = MakeMiralpeValues();
KLineModule Miralpe;
MiralpeRunState MiralpeRun;

DEFINE_KLINE_FRAME_SLOTS(Miralpe, Miralpe)
DEFINE_KLINE_EEPROM_SLOTS(Miralpe, Miralpe)
DEFINE_ABSENT_SETTING_SLOTS(Miralpe)
DEFINE_ABSENT_DEBUG_SLOTS(Miralpe)

int GetCapabilityMiralpe(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_CO2_ADJUST:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return kClearFaultsCapability;
    default: return 0;
    }
}

void GetComponentTestInfoMiralpe(ComponentTestInfo* pInfo)
{
    // The record is reset before filling, so entries beyond the five components keep their
    // defaults. Component numbers start at 1: index 0, the circulating pump, becomes component 1,
    // as MiralpeComponentCode counts. The order of aComponentRows therefore has to follow those
    // codes.
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    for (DWORD i = 0; i < sizeof(aComponentRows) / sizeof(aComponentRows[0]); i++)
        KLineFillComponent(pInfo, i + 1, aComponentRows[i], 0, 0);
}

int BeginComponentTestMiralpe()
{
    // One copy serves both comparisons, as the schedule thread may store a new state between them.
    // Any code other than 0x00 and 0x50 refuses the test, the "none yet" value included.
    const BYTE bState = MiralpeRun.bLastState;
    if (bState != kStateOff && bState != kStateOffNew) return 0;
    // With nothing marked as running, the first start asks for a switch-on directly instead of a
    // switch-off.
    MiralpeRun.bCompRunning = 0;
    return 1;
}

// A running component is switched off first; its answer asks for the new one.
BOOL StartComponentTestMiralpe(DWORD iComponent, DWORD, DWORD, DWORD)
{
    // Stored before a request bit is set, because the schedule thread may act on the bit at once.
    // With 0x81 running, component 5 stores 0xA0 and requests the switch-off. An unknown number
    // gives 0: a running component is still switched off, and with none running nothing is
    // requested.
    MiralpeRun.bCompPending = MiralpeComponentCode(iComponent);
    if (MiralpeRun.bCompRunning)
        KLineSetRequest(&Miralpe, MPQ_COMPONENT_OFF);
    else if (MiralpeRun.bCompPending)
        KLineSetRequest(&Miralpe, MPQ_COMPONENT_ON);
    return TRUE;
}

void StopComponentTestMiralpe()
{
    // Cleared before the switch-off request, or its answer would switch the pending component on.
    MiralpeRun.bCompPending = 0;
    if (MiralpeRun.bCompRunning) KLineSetRequest(&Miralpe, MPQ_COMPONENT_OFF);
}

BOOL FuelPrimeMiralpe(DWORD dwSeconds)
{
    // The time is in place before the request bit, so the telegram cannot go out with the previous
    // one.
    MiralpeRun.bPrimeTime = MiralPrimeUnits(dwSeconds);
    KLineSetRequest(&Miralpe, MPQ_FUEL_PRIME);
    return TRUE;
}

void CO2GetValuesMiralpe(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    MiralCO2Values(kCO2Min, kCO2Max, MPROW_CO2, kCO2Default, pbMin, pbMax, pbValue);
}

BOOL CO2BeginMiralpe()
{
    // Drops a failure left by an earlier command, so it is not taken for one of this adjustment.
    Miralpe.fCmdFailed = FALSE;
    return TRUE;
}

BOOL CO2BeginColdMiralpe()
{
    return FALSE;
}

// Nothing to undo: CO2BeginMiralpe only clears a flag.
void CO2EndMiralpe() {}

int CO2QueryMiralpe()
{
    return MiralCO2Query(&Miralpe);
}

BOOL CO2SetValueMiralpe(BYTE bValue)
{
    // Set before the command runs, since the request carries this value.
    MiralpeRun.bCO2Value = bValue;
    return KLineRunCommand(&Miralpe, MPQ_CO2);
}

BOOL EepromGetInfoMiralpe(EepromJob* pJob)
{
    return MiralEepromGetInfo(pJob);
}
