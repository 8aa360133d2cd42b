// DeviceMiralro: its values on the K-Line frame and the Miral layer, and the
// slots of its record. Everything of the line, the schedule and the block
// mode is the frame's and the layer's; this file holds what is the
// Miralro's own: the security access's key routine, the refresh of a
// switched-on output and the end of the fuel priming, the CO2 value.
#include "core/app.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralro.h"
#include "devices/kline/miralro_handlers.h"

namespace {

const DWORD kReadTimeoutMs = 30;
const DWORD kLineIdleMs = 30;
const BYTE kFaultCountUnread = 255;       // until the fault list was read once
const BYTE kCO2Unread = 128;              // until 21 36 was answered
const int kClearFaultsCapability = 3;
const BYTE kCO2Min = 105;
const BYTE kCO2Max = 136;
const DWORD kMsPerSecond = 1000;
const WORD kPlaceholderXor = 0x5A3C;
const WORD kPlaceholderAdd = 0x1B07;
const BYTE kBitsPerByte = 8;
const BYTE kOffStates[] = {0x00, 0x50};   // "Off state": the component test may begin

// Components of the test dialog and the rows that name them.
struct Component {
    DWORD iComponent;
    DWORD dwRow;
};
const Component aComponents[] = {
    {1, MRROW_CIRCULATING_PUMP}, {2, MRROW_FAN}, {3, MRROW_GLOW_PLUG_POWER}, {4, MRROW_PUMP_FREQUENCY},
    {5, MRROW_VEHICLE_FAN},
};

// Written while the module does not run (MiralroSetKeyRoutine); read by the
// schedule thread's 27 06 builder.
MiralroKeyRoutine pfnKeyRoutine = MiralroPlaceholderKey;

KLineLineConstants MakeMiralroLine()
{
    KLineLineConstants c;
    c.bTarget = 0x51;
    c.bSource = 0xF1;
    c.dwReadTimeoutMs = kReadTimeoutMs;
    c.dwLineIdleMs = kLineIdleMs;
    return c;
}

const KLineLineConstants MiralroLine = MakeMiralroLine();

MiralLayerValues MakeMiralroLayer()
{
    MiralLayerValues m;
    m.abBlockEntryAnswer[0] = 0x71;
    m.fBeginWrite = FALSE;
    // Every block transfer ends with a new connection: identification and
    // security access again.
    m.adapterAtExit = MAE_RESET_CLOSE;
    m.afterBlock = MAB_WAKEUP;
    return m;
}

const MiralLayerValues MiralroLayer = MakeMiralroLayer();

void OnStartMiralro()
{
    MiralroRun = MiralroRunState();
}

void AfterPrepareMiralro()
{
    KLineSetByte(MRROW_FAULT_COUNT, kFaultCountUnread);
    KLineSetByte(MRROW_CO2, kCO2Unread);
}

// SS_RUN1: a switched-on output is switched on again every 2 s (the unit
// lets it go otherwise); the priming ends when its time has run out.
// Returns when it next needs the line.
DWORD Run1Miralro(KLineModule* p)
{
    MiralroRunState& r = MiralroRun;
    if (r.bCompActive == 0) {
        TimeoutStart(&r.tmrRefresh, kMiralroRefreshMs);
        return INFINITE;
    }
    if (TimeoutExpired(&r.tmrRefresh)) {
        KLineSetRequest(p, MRRQ_OUTPUT);
        TimeoutExtend(&r.tmrRefresh, kMiralroRefreshMs);
    }
    DWORD dwDueMs = TimeoutRemainingMs(&r.tmrRefresh);
    if (r.bCompActive == kMiralroPrimeOutput) {
        if (TimeoutExpired(&r.tmrPrime)) {
            r.fCompOn = FALSE;
            KLineSetRequest(p, MRRQ_OUTPUT);
            TimeoutExtend(&r.tmrPrime, kMiralroRefreshMs);
        }
        const DWORD dwPrimeMs = TimeoutRemainingMs(&r.tmrPrime);
        if (dwPrimeMs < dwDueMs) dwDueMs = dwPrimeMs;
    }
    return dwDueMs;
}

BOOL PrimingMiralro()
{
    return MiralroRun.bCompActive == kMiralroPrimeOutput;
}

// A stop, an exit or a lost link while priming: the pump is switched off
// before the run ends (the unit would otherwise keep priming until its own
// time ran out).
void SwitchOffMiralro(KLineModule* p)
{
    const BYTE abOff[] = {0x30, kMiralroPrimeOutput, 0x07, 0x00};
    MiralroRun.fCompOn = FALSE;
    MiralroRun.bCompActive = 0;
    MiralroRun.fPrimeOffDue = FALSE;
    p->link.Exchange(abOff, sizeof(abOff));
}

KLineModuleValues MakeMiralroValues()
{
    KLineModuleValues v;
    v.pszWord = "Miralro";
    v.pszTraceSource = "DeviceMiralro";
    v.pLine = &MiralroLine;
    v.pvTable = aMiralroMsgTable;
    v.nEntries = kMiralroMsgCount;
    v.pfnReadEntry = MsgReadShortTableEntry;
    v.pParDefs = aMiralroParDef;
    v.nParDefs = kMiralroParCount;
    v.iAdapterSerialRow = MRROW_ADAPTER_SERIAL;
    v.iFaultCountRow = MRROW_FAULT_COUNT;
    v.dwClearFaultsBits = MRRQ_CLEAR_FAULTS;
    v.dwEepromReadBits = MRRQ_BLOCK_READ;
    v.dwEepromWriteBits = MRRQ_BLOCK_WRITE;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.fRevisionInTitle = TRUE;
    v.bConnectVariant = 3;
    v.pfnEepromGetInfo = EepromGetInfoMiralro;
    v.pOverview = aMiralroOverview;
    v.nOverview = kMiralroOverviewCount;
    v.pfnOnStart = OnStartMiralro;
    v.pfnAfterPrepare = AfterPrepareMiralro;
    v.pfnRun1 = Run1Miralro;
    v.pfnOutputsOn = PrimingMiralro;
    v.pfnSwitchOff = SwitchOffMiralro;
    MiralUseLayer(&v, &MiralroLayer, TRUE);
    return v;
}

}  // namespace

const KLineModuleValues MiralroValues = MakeMiralroValues();
KLineModule Miralro;
MiralroRunState MiralroRun;

WORD MiralroPlaceholderKey(WORD wSeed)
{
    const WORD wSwapped = static_cast<WORD>((wSeed << kBitsPerByte) | (wSeed >> kBitsPerByte));
    return static_cast<WORD>((wSwapped ^ kPlaceholderXor) + kPlaceholderAdd);
}

void MiralroSetKeyRoutine(MiralroKeyRoutine pfnKey)
{
    pfnKeyRoutine = pfnKey ? pfnKey : MiralroPlaceholderKey;
}

MiralroKeyRoutine MiralroKeyRoutineInForce()
{
    return pfnKeyRoutine;
}

DWORD MiralroFanPercent(BYTE b)
{
    const DWORD kPercent = 100;
    const DWORD kFull = 255;
    return b * kPercent / kFull;
}

double MiralroPumpHertz(BYTE b)
{
    const double kHertzDividend = 100.0;
    return b ? kHertzDividend / b : 0.0;
}

BYTE MiralroComponentOutput(DWORD n)
{
    if (n == 0 || n > kMiralroComponents) return 0;
    return static_cast<BYTE>(1u << (n - 1));
}

DEFINE_KLINE_FRAME_SLOTS(Miralro, Miralro)
DEFINE_KLINE_EEPROM_SLOTS(Miralro, Miralro)
DEFINE_ABSENT_SETTING_SLOTS(Miralro)
DEFINE_ABSENT_DEBUG_SLOTS(Miralro)

int GetCapabilityMiralro(CapabilityCode code)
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

void GetComponentTestInfoMiralro(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    for (const Component& c : aComponents) KLineFillComponent(pInfo, c.iComponent, c.dwRow, 0, 0);
}

int BeginComponentTestMiralro()
{
    for (BYTE b : kOffStates)
        if (MiralroRun.bLastState == b) return 1;
    return 0;
}

BOOL StartComponentTestMiralro(DWORD iComponent, DWORD, DWORD, DWORD)
{
    if (iComponent == 0) {
        MiralroRun.bCompId = kMiralroAllOutputs;
        MiralroRun.fCompOn = FALSE;
    } else {
        MiralroRun.bCompId = MiralroComponentOutput(iComponent);
        MiralroRun.fCompOn = MiralroRun.bCompId != 0;
    }
    KLineSetRequest(&Miralro, MRRQ_OUTPUT);
    return TRUE;
}

void StopComponentTestMiralro()
{
    MiralroRun.bCompId = kMiralroAllOutputs;
    MiralroRun.fCompOn = FALSE;
    KLineSetRequest(&Miralro, MRRQ_OUTPUT);
}

BOOL FuelPrimeMiralro(DWORD dwSeconds)
{
    MiralroRun.bCompId = kMiralroPrimeOutput;
    if (dwSeconds > 0) {
        TimeoutStart(&MiralroRun.tmrPrime, dwSeconds * kMsPerSecond);
        MiralroRun.fCompOn = TRUE;
    } else {
        MiralroRun.fCompOn = FALSE;
    }
    KLineSetRequest(&Miralro, MRRQ_OUTPUT);
    return TRUE;
}

void CO2GetValuesMiralro(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    if (pbMin) *pbMin = kCO2Min;
    if (pbMax) *pbMax = kCO2Max;
    if (!pbValue) return;
    *pbValue = kCO2Unread;
    if (fParBaseReady() && GetParAvail(MRROW_CO2)) GetParValue(MRROW_CO2, PVK_BYTE, sizeof(*pbValue), pbValue);
}

BOOL CO2BeginMiralro()
{
    MiralroRun.fCO2Failed = FALSE;
    return TRUE;
}

BOOL CO2BeginColdMiralro()
{
    return FALSE;
}

void CO2EndMiralro() {}

int CO2QueryMiralro()
{
    if (Miralro.link.ExitRequested() || MiralroRun.fCO2Failed) return -1;
    return 1;
}

// The command wait of the frame: a lost link, a stop or the module's exit
// fail the write as a refusal does (reported as success before).
BOOL CO2SetValueMiralro(BYTE bValue)
{
    MiralroRun.bCO2Value = bValue;
    MiralroRun.fCO2Failed = FALSE;
    const BOOL fOk = KLineRunCommand(&Miralro, MRRQ_CO2);
    if (!fOk) MiralroRun.fCO2Failed = TRUE;
    return fOk;
}

BOOL EepromGetInfoMiralro(EepromJob* pJob)
{
    return MiralEepromGetInfo(pJob);
}
