// DeviceMiralfi: its values on the K-Line frame and the Miral layer, and the
// slots of its record. Everything of the line, the schedule and the block
// mode is the frame's and the layer's; this file holds what is the
// Miralfi's own.
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralfi.h"
#include "devices/kline/miralfi_handlers.h"

namespace {

const DWORD kLineIdleMs = 55;
const BYTE kMaxData = 127;                // the unit's identification alone carries 63 bytes
const DWORD kAnswerTimeoutMs = 1000;
const DWORD kByteGapMs = 10;              // the unit takes a request byte by byte
const BYTE kFaultCountUnread = 255;       // until the first fault answer
const BYTE kCO2Unread = 128;
const BYTE kCO2Min = 100, kCO2Max = 150;
const int kClearFaultsCapability = 3;
const BYTE kPrimeOutputs = 0x28;          // the outputs a prime switches on in group 2
const BYTE kReturnControlMask = 0x3F;     // every output back to the unit
const BYTE kStateOff = 0x00, kStateOffNew = 0x50;

// Components of the test dialog and the rows that name them.
const DWORD aComponentRows[] = {
    MFROW_CIRCULATING_PUMP, MFROW_FAN, MFROW_GLOW_PLUG_POWER, MFROW_FUEL_PUMP_FREQUENCY, MFROW_VEHICLE_FAN,
};

KLineLineConstants MakeMiralfiLine()
{
    KLineLineConstants c;
    c.bTarget = 0x51;
    c.bSource = 0xF1;
    c.dwLineIdleMs = kLineIdleMs;
    c.bMinData = 0;
    c.bMaxData = kMaxData;
    c.dwAnswerTimeoutMs = kAnswerTimeoutMs;
    c.dwByteGapMs = kByteGapMs;
    return c;
}

const KLineLineConstants MiralfiLine = MakeMiralfiLine();

MiralLayerValues MakeMiralfiLayer()
{
    MiralLayerValues m;
    m.adapterAtExit = MAE_SET_BLOCK_RESET_CLOSE_IF_READY;
    m.afterBlock = MAB_REWAKEUP_OR_INIT;
    return m;
}

const MiralLayerValues MiralfiLayer = MakeMiralfiLayer();

void OnStartMiralfi()
{
    MiralfiRun = MiralfiRunState();
}

void AfterPrepareMiralfi()
{
    KLineSetByte(MFROW_FAULT_COUNT, kFaultCountUnread);
    KLineSetByte(MFROW_CO2, kCO2Unread);
}

BOOL OutputsOnMiralfi()
{
    return MiralfiRun.fCompOn;
}

// A stop, an exit or a lost link while outputs are on (a component, or the
// group-2 priming of 30 28 07 FF): the unit gets its outputs back before the
// run ends, as the component test's own stop does; it would otherwise keep
// them running.
void SwitchOffMiralfi(KLineModule* p)
{
    const BYTE abOff[] = {0x30, kReturnControlMask, 0x00, 0x00};
    MiralfiRun.bCompMask = 0;
    MiralfiRun.fCompOn = FALSE;
    p->link.Exchange(abOff, sizeof(abOff));
}

KLineModuleValues MakeMiralfiValues()
{
    KLineModuleValues v;
    v.pszWord = "Miralfi";
    v.pszTraceSource = "DeviceMiralfi";
    v.pLine = &MiralfiLine;
    v.pvTable = aMiralfiMsgTable;
    v.nEntries = kMiralfiMsgCount;
    v.pParDefs = aMiralfiParDef;
    v.nParDefs = kMiralfiParCount;
    v.iAdapterSerialRow = MFROW_ADAPTER_SERIAL;
    v.iFaultCountRow = MFROW_FAULT_COUNT;
    v.dwClearFaultsBits = MFQ_CLEAR_FAULTS | MFQ_CLEAR_FAULTS_END;
    v.dwEepromReadBits = MFQ_BLOCK_READ;
    v.dwEepromWriteBits = MFQ_BLOCK_WRITE;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.fRevisionInTitle = TRUE;
    v.bConnectVariant = kMiralfiGroupUnknown;
    v.pfnEepromGetInfo = EepromGetInfoMiralfi;
    v.pOverview = aMiralfiOverview.data();
    v.nOverview = kMiralfiOverviewCount;
    v.pfnOnStart = OnStartMiralfi;
    v.pfnAfterPrepare = AfterPrepareMiralfi;
    v.pfnOutputsOn = OutputsOnMiralfi;
    v.pfnSwitchOff = SwitchOffMiralfi;
    MiralUseLayer(&v, &MiralfiLayer, TRUE);
    return v;
}

void SwitchOutputs(BYTE bMask)
{
    MiralfiRun.bCompMask = bMask;
    KLineSetRequest(&Miralfi, MFQ_ACTUATORS);
}

}  // namespace

const KLineModuleValues MiralfiValues = MakeMiralfiValues();
KLineModule Miralfi;
MiralfiRunState MiralfiRun;

DEFINE_KLINE_FRAME_SLOTS(Miralfi, Miralfi)
DEFINE_KLINE_EEPROM_SLOTS(Miralfi, Miralfi)
DEFINE_ABSENT_SETTING_SLOTS(Miralfi)
DEFINE_ABSENT_DEBUG_SLOTS(Miralfi)

int GetCapabilityMiralfi(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_CO2_ADJUST:
    case CAP_CO2_ADJUST_COLD:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM: return 1;
    case CAP_CLEAR_FAULTS: return kClearFaultsCapability;
    default: return 0;
    }
}

void GetComponentTestInfoMiralfi(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    // Named whatever the group: a group-2 unit switches the same outputs,
    // although it reports none of these rows.
    for (DWORD i = 0; i < sizeof(aComponentRows) / sizeof(aComponentRows[0]); i++)
        GetParName(aComponentRows[i], pInfo->szName[i + 1], kComponentNameChars, FALSE);
}

int BeginComponentTestMiralfi()
{
    const BYTE bState = MiralfiRun.bLastState;
    return Miralfi.bVariant == kMiralfiGroup2 || bState == kStateOff || bState == kStateOffNew ? 1 : 0;
}

BOOL StartComponentTestMiralfi(DWORD iComponent, DWORD, DWORD, DWORD)
{
    SwitchOutputs(KLineComponentMask(iComponent));
    return TRUE;
}

void StopComponentTestMiralfi()
{
    SwitchOutputs(0);
}

BOOL FuelPrimeMiralfi(DWORD dwSeconds)
{
    if (Miralfi.bVariant == kMiralfiGroup1) {
        MiralfiRun.bPrimeTime = MiralPrimeUnits(dwSeconds);
        KLineSetRequest(&Miralfi, MFQ_FUEL_PRIME);
    } else {
        SwitchOutputs(dwSeconds ? kPrimeOutputs : 0);
    }
    return TRUE;
}

void CO2GetValuesMiralfi(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    MiralCO2Values(kCO2Min, kCO2Max, MFROW_CO2, kCO2Unread, pbMin, pbMax, pbValue);
}

BOOL CO2BeginMiralfi()
{
    Miralfi.fCmdFailed = FALSE;
    MiralfiRun.fCO2Warm = TRUE;
    return TRUE;
}

BOOL CO2BeginColdMiralfi()
{
    MiralfiRun.fCO2Warm = FALSE;
    return TRUE;
}

void CO2EndMiralfi()
{
    if (!MiralfiRun.fCO2Warm) SwitchOutputs(0);
}

int CO2QueryMiralfi()
{
    return MiralCO2Query(&Miralfi);
}

// The cold adjustment has no telegram that carries the value: it fails at
// once (before, the slot waited for an answer to nothing until the link was
// lost or the module ended).
BOOL CO2SetValueMiralfi(BYTE bValue)
{
    MiralfiRun.bCO2Value = bValue;
    if (!MiralfiRun.fCO2Warm) {
        Miralfi.fCmdFailed = TRUE;
        return FALSE;
    }
    return KLineRunCommand(&Miralfi, MFQ_CO2);
}

BOOL EepromGetInfoMiralfi(EepromJob* pJob)
{
    return MiralEepromGetInfo(pJob);
}
