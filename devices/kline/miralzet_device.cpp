// DeviceMiralzet: its values on the K-Line frame and the Miral layer, its
// five block jobs, its schedule state of its own (the burner-motor
// analysis, once per cycle), the three-byte command and the slots of its
// record. Everything of the line, the schedule and the block mode is the
// frame's and the layer's; this file holds what is the Miralzet's own.
#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/kline_wakeup.h"
#include "core/parbase.h"
#include "core/trace.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/miralzet.h"
#include "resources/string_ids.h"
#include "ui/dataset.h"
#include "ui/workers.h"

namespace {

const char kSource[] = "DeviceMiralzet";
const DWORD kReadTimeoutMs = 30;
const DWORD kWakeTimerMs = 3000;          // the unit takes no telegram before
const DWORD kUsbTryMs = 500;
const DWORD kUsbRawTryMs = 100;
// The unit streams its fault memory (a record per telegram and the end
// marker) and answers 14 with waits: more than the family's 8 in a row.
const DWORD kMaxFurtherWaits = 32;
const BYTE kConnectVariant = 3;
const BYTE kFaultCountUnread = 255;
const BYTE kCo2Unread = 128;
const int kClearFaultsCapability = 3;
const DWORD kPrimeSecondsPerUnit = 2;
const DWORD kMaskComponents = 8;
const BYTE kHeaterOffOld = 0x00, kHeaterOffNew = 0x50;

// Job ranges and the cells pfnStart arms.
struct JobRange {
    WORD wFirst;
    WORD wEnd;
};
const JobRange aJobRanges[kMiralzetJobs] = {{23, 255}, {0, 6}, {0, 29}, {33, 48}, {0, 0}};
struct CellRange {
    MiralzetJobId job;
    WORD wFirst;
    WORD wLast;
};
const CellRange aArmedReads[] = {
    {MZJOB_A, 23, 23},   {MZJOB_A, 32, 32},   {MZJOB_A, 34, 34},   {MZJOB_A, 199, 204}, {MZJOB_A, 209, 217},
    {MZJOB_A, 219, 226}, {MZJOB_A, 232, 232}, {MZJOB_A, 245, 254}, {MZJOB_B, 0, 6},     {MZJOB_C, 0, 2},
    {MZJOB_C, 24, 29},
};
const WORD kDeleteFirst = 33, kDeleteLast = 47;

// Components of the test dialog and their rows.
struct Component {
    DWORD iComponent;
    DWORD dwRow;
};
const Component aComponents[] = {
    {1, MZROW_CIRCULATING_PUMP}, {2, MZROW_FAN}, {3, MZROW_GLOW_PLUG_POWER}, {4, MZROW_PUMP_FREQUENCY},
    {5, MZROW_VEHICLE_FAN},
};

// The information record EepromGetInfoMiralzet hands out: empty until the
// first start fills it.
WORD wInfoFirst = 0;   // start
WORD wInfoEnd = 0;     // start

// The jobs' cells: arrays of the module, so a job never outlives them.
EepromCell aJobCells[kMiralzetJobs][kMiralCellEnd];   // schedule thread between start and stop
EepromJob aJobs[kMiralzetJobs];                        // start

MiralzetRunState& Run()
{
    return MiralzetRun;
}

KLineModule& M()
{
    return Miralzet;
}

void SetUpJobs()
{
    for (DWORD j = 0; j < kMiralzetJobs; j++) {
        for (EepromCell& c : aJobCells[j]) c = EepromCell();
        aJobs[j] = EepromJob();
        aJobs[j].cb = kEepromJobCb;
        aJobs[j].wFirst = aJobRanges[j].wFirst;
        aJobs[j].wEnd = aJobRanges[j].wEnd;
        aJobs[j].pCells = aJobCells[j];
    }
    for (const CellRange& r : aArmedReads)
        for (WORD w = r.wFirst; w <= r.wLast; w++) aJobCells[r.job][w].bFlags = CELL_READ;
    for (WORD w = kDeleteFirst; w <= kDeleteLast; w++) aJobCells[MZJOB_D][w] = {0, CELL_WRITE, 0};
}

KLineLineConstants MakeMiralzetLine()
{
    KLineLineConstants c;
    c.bTarget = 0x51;
    c.bSource = 0xF1;
    c.dwReadTimeoutMs = kReadTimeoutMs;
    c.dwUsbTryMs = kUsbTryMs;
    c.dwUsbRawTryMs = kUsbRawTryMs;
    c.dwMaxFurtherWaits = kMaxFurtherWaits;
    return c;
}

const KLineLineConstants MiralzetLine = MakeMiralzetLine();

// The requested pass ends at once while no request bit is set: its 21
// looks would send nothing and bring the walk round to where it stood, but
// each costs a turn of the schedule thread, and 18 of every 21 cycles send
// nothing else (one fast index per cycle).
MsgWalkRules MakeMiralzetRules()
{
    MsgWalkRules r = KLineWalkRules;
    r.fEventEndsWhenIdle = TRUE;
    return r;
}

const MsgWalkRules MiralzetRules = MakeMiralzetRules();

// ---- the block jobs ------------------------------------------------------------

void CellTelegram(const KLineModule*, BOOL fWrite, BYTE bAddress, BYTE bValue, BYTE ab[kMiralBlockTelegramBytes])
{
    const BYTE bKinds = Run().bKinds;
    const BYTE bCommand = Run().Command.abData[0];
    if (fWrite) {
        if (bKinds & MZJ_D) ab[0] = 0x0C;
        else if (bKinds & MZJ_E) ab[0] = bCommand;
        return;
    }
    if (bKinds & MZJ_E) {
        ab[0] = bCommand;
        ab[2] = bValue;
    } else if (bKinds & MZJ_C) {
        ab[0] = 0x13;
        ab[1] = 0x00;
        ab[2] = bAddress;
    } else if (bKinds & MZJ_A) {
        ab[0] = 0x03;
    } else if (bKinds & MZJ_B) {
        ab[0] = 0x11;
    }
}

BOOL BeginWrite(const KLineModule*)
{
    return (Run().bKinds & (MZJ_D | MZJ_E)) ? FALSE : TRUE;
}

BOOL ShowWriteFailure(const KLineModule*)
{
    return (Run().bKinds & MZJ_D) ? FALSE : TRUE;
}

void CellRead(KLineModule* p)
{
    DecodeWorkData(p->pJob);
}

// A new-generation unit reads C, B and A without leaving block mode.
DWORD JobDone(KLineModule* p)
{
    const BYTE bKinds = Run().bKinds;
    if (!Run().fNewGeneration) return SS_BLOCK_EXIT;
    if (bKinds & MZJ_C) {
        Run().bKinds = static_cast<BYTE>((bKinds & ~MZJ_C) | MZJ_B);
        p->pJob = MiralzetJob(MZJOB_B);
        return SS_BLOCK_READ;
    }
    if (bKinds & MZJ_B) {
        Run().bKinds = static_cast<BYTE>((bKinds & ~MZJ_B) | MZJ_A);
        p->pJob = MiralzetJob(MZJOB_A);
        return SS_BLOCK_READ;
    }
    if (bKinds & MZJ_A) {
        Run().bKinds = static_cast<BYTE>(bKinds & ~MZJ_A);
        p->pJob = nullptr;
        return SS_BLOCK_READ;
    }
    return SS_BLOCK_EXIT;
}

void AfterBlockExit(KLineModule* p)
{
    const BYTE bKinds = Run().bKinds;
    if (bKinds & MZJ_D) {
        if (p->fJobFailed) fShowError(hwndFrame, IDS_DELETE_WORKDATA_FAILED);
        Run().bKinds = static_cast<BYTE>(bKinds & ~MZJ_D);
    } else if (bKinds & MZJ_E) {
        Run().bKinds = static_cast<BYTE>(bKinds & ~MZJ_E);
        if (Run().Command.fViewAnswer && hwndFrame) PostMessageW(hwndFrame, WM_FREE_TELE_END, 0, 0);
    }
}

// ---- schedule additions -----------------------------------------------------------

void ModuleStep(KLineModule* p, DWORD dwState)
{
    if (dwState != SS_ANALYSIS) {
        KLineSetState(p, SS_IDLE);
        return;
    }
    BurnerMotorAnalysisStep();
    if (p->SchedState == SS_ANALYSIS) KLineSetState(p, SS_RUN1);
}

// The states the schedule thread names in the trace when it enters them.
const char* StateTraceText(DWORD dwState)
{
    static const struct {
        DWORD dwState;
        const char* pszText;
    } aLines[] = {
        {SS_IDLE, "MiralzetScheduleThread()  State = SS_IDLE"},
        {SS_WAKEUP, "MiralzetScheduleThread()  State = SS_WAKEUP"},
        {SS_INIT, "MiralzetScheduleThread()  State = SS_INIT"},
        {SS_EXIT, "MiralzetScheduleThread()  State = SS_EXIT"},
        {SS_BLOCK_READ, "MiralzetScheduleThread()  State = SS_BLOCK_READ"},
        {SS_BLOCK_READ2, "MiralzetScheduleThread()  State = SS_BLOCK_READ2"},
        {SS_BLOCK_WRITE, "MiralzetScheduleThread()  State = SS_BLOCK_WRITE"},
        {SS_BLOCK_WRITE2, "MiralzetScheduleThread()  State = SS_BLOCK_WRITE2"},
        {SS_BLOCK_EXIT, "MiralzetScheduleThread()  State = SS_BLOCK_EXIT"},
    };
    for (const auto& line : aLines)
        if (line.dwState == dwState) return line.pszText;
    return nullptr;
}

// fStartThreeByteCommand: job E, one cell read with the user's bytes.
// FALSE when the command cannot start now.
bool StartThreeByteCommand(KLineModule* p)
{
    if (p->dwReqFlags) return false;
    const ThreeByteCommand& cmd = Run().Command;
    EepromJob& job = aJobs[MZJOB_E];
    const BYTE bAddress = cmd.abData[1];
    job.wFirst = bAddress;
    job.wEnd = static_cast<WORD>(bAddress + 1);
    job.pCells[bAddress].bValue = cmd.abData[2];
    job.pCells[bAddress].bFlags = CELL_READ | CELL_WRITE;
    Run().bKinds = static_cast<BYTE>(Run().bKinds | MZJ_E);
    p->pJob = &job;
    p->fJobFailed = FALSE;
    ResetEvent(p->hevJobDone);
    KLineSetRequest(p, MZQ_BLOCK_READ);
    if (cmd.fViewAnswer && hwndFrame) SendMessageW(hwndFrame, WM_FREE_TELE_BEGIN, 0, 0);
    return true;
}

// SS_RUN1 before the frame's free telegram, which goes first: the
// three-byte command. One that finds a request pending waits for the next
// cycle (it ended the connection before, though the slot had accepted it).
DWORD Run1(KLineModule* p)
{
    if (p->lFreeReq || !Run().lCommandPending) return INFINITE;
    if (p->dwReqFlags) return INFINITE;
    InterlockedExchange(&Run().lCommandPending, 0);
    StartThreeByteCommand(p);
    return INFINITE;
}

// A lost link ends the analysis: the connection is not made again.
void OnLinkLost(KLineModule*)
{
    ClosePleaseWaitDialog();
    MiralzetEndAnalysis();
}

MiralLayerValues MakeMiralzetLayer()
{
    MiralLayerValues m;
    m.fBeginWrite = TRUE;
    m.adapterAtExit = MAE_SET_BLOCK;
    m.afterBlock = MAB_RUN4_OR_INIT;
    m.pfnModuleStep = ModuleStep;
    m.pfnCellTelegram = CellTelegram;
    m.pfnBeginWrite = BeginWrite;
    m.pfnShowWriteFailure = ShowWriteFailure;
    m.pfnCellRead = CellRead;
    m.pfnJobDone = JobDone;
    m.pfnAfterBlockExit = AfterBlockExit;
    return m;
}

const MiralLayerValues MiralzetLayer = MakeMiralzetLayer();

void OnStartMiralzet()
{
    MiralzetRun = MiralzetRunState();
    MiralzetRun.dwAnalysisStep = 0;
    wInfoFirst = 1;
    wInfoEnd = kMiralCellEnd;
}

void AfterPrepareMiralzet()
{
    KLineSetByte(MZROW_FAULT_COUNT, kFaultCountUnread);
    KLineSetByte(MZROW_CO2_VALUE, kCo2Unread);
    SetUpJobs();
}

KLineModuleValues MakeMiralzetValues()
{
    KLineModuleValues v;
    v.pszWord = "Miralzet";
    v.pszTraceSource = kSource;
    v.pLine = &MiralzetLine;
    v.pvTable = aMiralzetMsgTable;
    v.nEntries = kMiralzetMsgCount;
    v.pfnReadEntry = MsgReadTableEntry;
    v.pRules = &MiralzetRules;
    v.pParDefs = aMiralzetParDef;
    v.nParDefs = kMiralzetParCount;
    v.iAdapterSerialRow = MZROW_ADAPTER_SERIAL;
    v.iFaultCountRow = MZROW_FAULT_COUNT;
    v.dwClearFaultsBits = MZQ_CLEAR_FAULTS | MZQ_CLEAR_FAULTS_END;
    v.dwEepromReadBits = MZQ_BLOCK_READ;
    v.dwEepromWriteBits = MZQ_BLOCK_WRITE;
    v.pfnWakeupPattern = KLineWakeupLong;
    v.dwAfterWakeupMs = kWakeTimerMs;
    v.dwAfterAdapterConnectMs = kWakeTimerMs;
    v.bConnectVariant = kConnectVariant;
    v.pfnEepromGetInfo = EepromGetInfoMiralzet;
    v.pOverview = aMiralzetOverview.data();
    v.nOverview = kMiralzetOverviewCount;
    v.pfnOnStart = OnStartMiralzet;
    v.pfnAfterPrepare = AfterPrepareMiralzet;
    v.pfnRun1 = Run1;
    v.pfnOnLinkLost = OnLinkLost;
    v.dwCycleEndState = SS_ANALYSIS;
    v.pfnStateTraceText = StateTraceText;
    MiralUseLayer(&v, &MiralzetLayer, TRUE);
    return v;
}

// The command slots act only in a run whose analysis has finished.
bool Ready()
{
    return MiralzetAnalysisDone() != FALSE && KLineIsRunning(&Miralzet);
}

}  // namespace

const KLineModuleValues MiralzetValues = MakeMiralzetValues();
KLineModule Miralzet;
MiralzetRunState MiralzetRun;

EepromJob* MiralzetJob(MiralzetJobId job)
{
    return &aJobs[job];
}

void InitMiralzet() { KLineInit(&M(), &MiralzetValues); }
// Ended, the module is as before its first start: no information record,
// no analysis pending.
void ExitMiralzet()
{
    KLineExit(&M());
    wInfoFirst = 0;
    wInfoEnd = 0;
    MiralzetEndAnalysis();
}
BOOL IsRunningMiralzet() { return KLineIsRunning(&M()); }
void StartMiralzet() { KLineStart(&M()); }
void StopMiralzet() { KLineStop(&M()); }
BOOL ProbeMiralzet() { return KLineProbe(&M()); }
BOOL HasFaultsMiralzet() { return KLineHasFaults(&M()); }

int GetOverviewLayoutMiralzet(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aMiralzetOverview.data();
    return static_cast<int>(kMiralzetOverviewCount);
}

void ClearFaultsMiralzet()
{
    if (Ready()) KLineClearFaults(&M());
}

BOOL GetTelegramAddressesMiralzet(BYTE* pab)
{
    return MiralzetAnalysisDone() ? KLineGetTelegramAddresses(&M(), pab) : FALSE;
}

BOOL SendFreeTelegramMiralzet(const FreeTelegram* pTelegram)
{
    return Ready() ? KLineSendFreeTelegram(&M(), pTelegram) : FALSE;
}

int GetCapabilityMiralzet(CapabilityCode code)
{
    if (!fParBaseReady()) return 0;
    switch (code) {
    case CAP_CLEAR_FAULTS: return kClearFaultsCapability;
    case CAP_COMPONENT_TEST:
    case CAP_FUEL_PRIME:
    case CAP_HEATER_ON:
    case CAP_HEATER_OFF:
    case CAP_CO2_ADJUST:
    case CAP_CO2_ADJUST_COLD:
    case CAP_DATASET_MENU:
    case CAP_FREE_TELEGRAM:
    case CAP_THREE_BYTE_COMMAND: return 1;
    case CAP_DELETE_WORKDATA: return Run().fNewGeneration ? 1 : 0;
    default: return 0;
    }
}

void GetComponentTestInfoMiralzet(ComponentTestInfo* pInfo)
{
    if (!pInfo) return;
    *pInfo = ComponentTestInfo();
    for (const Component& c : aComponents) KLineFillComponent(pInfo, c.iComponent, c.dwRow, 0, 0);
}

int BeginComponentTestMiralzet()
{
    return Ready() && (Run().bPrevState == kHeaterOffOld || Run().bPrevState == kHeaterOffNew) ? 1 : 0;
}

BOOL StartComponentTestMiralzet(DWORD iComponent, DWORD, DWORD, DWORD)
{
    if (!Ready()) return FALSE;
    Run().bCtMask = iComponent == 0 || iComponent > kMaskComponents ? 0 : static_cast<BYTE>(1u << (iComponent - 1));
    KLineSetRequest(&M(), MZQ_COMPONENT_TEST);
    return TRUE;
}

// Refused too while the analysis runs: its fan run is a component test,
// which a stop from the test dialog would cut short.
void StopComponentTestMiralzet()
{
    if (!Ready()) return;
    Run().bCtMask = 0;
    Run().fStopRoutinePending = TRUE;
    KLineSetRequest(&M(), MZQ_COMPONENT_TEST);
}

BOOL FuelPrimeMiralzet(DWORD dwSeconds)
{
    if (!Ready()) return FALSE;
    Run().bPrimeTime = KLineByteAtMost255(dwSeconds / kPrimeSecondsPerUnit);
    KLineSetRequest(&M(), MZQ_FUEL_PRIME);
    return TRUE;
}

void SetOperatingModeMiralzet(OperatingMode mode)
{
    if (!Ready()) return;
    if (mode == OPMODE_OFF) {
        Run().fHeaterOn = FALSE;
        KLineSetRequest(&M(), MZQ_HEATER_OFF);
    } else if (mode == OPMODE_ON) {
        Run().fHeaterOn = TRUE;
        KLineSetRequest(&M(), MZQ_HEATER_ON);
    }
}

OperatingMode GetOperatingModeMiralzet()
{
    return Run().fHeaterOn ? OPMODE_ON : OPMODE_OFF;
}

void SetSupplyVoltageMiralzet(DWORD) {}
void SetGlowPlugResistanceMiralzet(DWORD) {}
DEFINE_ABSENT_DEBUG_SLOTS(Miralzet)

void CO2GetValuesMiralzet(BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    BYTE bMin = 0, bMax = 0;
    MiralzetCO2Limits(aJobs[MZJOB_A].pCells, Run().fNewGeneration, &bMin, &bMax);
    BYTE bValue = kCo2Unread;
    if (GetParAvail(MZROW_CO2_VALUE)) GetParValue(MZROW_CO2_VALUE, PVK_BYTE, sizeof(bValue), &bValue);
    if (pbMin) *pbMin = bMin;
    if (pbMax) *pbMax = bMax;
    if (pbValue) *pbValue = bValue;
}

BOOL CO2BeginMiralzet()
{
    if (!Ready()) return FALSE;
    Run().fCo2Refused = FALSE;
    Run().fCo2Mode = TRUE;
    return TRUE;
}

BOOL CO2BeginColdMiralzet()
{
    if (!Ready()) return FALSE;
    Run().fCo2Mode = FALSE;
    return TRUE;
}

void CO2EndMiralzet()
{
    if (!Ready() || Run().fCo2Mode) return;
    Run().bCtMask = 0x02;
    Run().fStopRoutinePending = TRUE;
    KLineSetRequest(&M(), MZQ_COMPONENT_TEST);
}

int CO2QueryMiralzet()
{
    return M().link.ExitRequested() || Run().fCo2Refused ? -1 : 1;
}

// The answer's verdict comes through the frame's failed flag: a lost link
// or a stop wakes the wait as failed (the event alone read as confirmed).
BOOL CO2SetValueMiralzet(BYTE bValue)
{
    if (!Ready()) return FALSE;
    Run().bCo2Value = bValue;
    Run().fCo2Refused = FALSE;
    return KLineRunCommand(&M(), Run().fCo2Mode ? MZQ_CO2 : MZQ_CO2_COLD);
}

BOOL EepromGetInfoMiralzet(EepromJob* pJob)
{
    if (!pJob || pJob->cb != kEepromJobCb) return FALSE;
    pJob->wFirst = wInfoFirst;
    pJob->wEnd = wInfoEnd;
    pJob->pAreas = nullptr;
    pJob->nAreas = 0;
    pJob->pCells = nullptr;
    if (wInfoEnd == 0) return TRUE;
    pJob->pCells = AllocEepromCells(kMiralCellEnd);
    return pJob->pCells ? TRUE : FALSE;
}

BOOL EepromReadMiralzet(EepromJob* pJob)
{
    return Ready() ? KLineEepromRead(&M(), pJob) : FALSE;
}

BOOL EepromWriteMiralzet(EepromJob* pJob)
{
    return Ready() ? KLineEepromWrite(&M(), pJob) : FALSE;
}

BOOL EepromReadCellMiralzet(WORD wAddress, BYTE* pbValue)
{
    return Ready() ? KLineEepromReadCell(&M(), wAddress, pbValue) : FALSE;
}

// The one-cell job goes straight to the block write: the initial pass run
// again first made job A or C the current job, the write ran on that job
// and the slot reported success without its cell written.
BOOL EepromWriteCellMiralzet(WORD wAddress, BYTE bValue)
{
    if (!Ready() || wAddress == 0 || wAddress >= kMiralCellEnd) return FALSE;
    EepromJob job = EepromJob();
    job.cb = kEepromJobCb;
    if (!EepromGetInfoMiralzet(&job)) return FALSE;
    job.wFirst = wAddress;
    job.wEnd = static_cast<WORD>(wAddress + 1);
    job.pCells[wAddress].bValue = bValue;
    job.pCells[wAddress].bFlags = CELL_WRITE;
    BOOL fOk = KLineEepromWrite(&M(), &job);
    if (job.pCells[wAddress].bFlags & CELL_WRITE) fOk = FALSE;
    FreeDataset(&job);
    return fOk;
}

BOOL MiralzetClearWorkData()
{
    if (!Run().fNewGeneration) return TRUE;
    TRACE_LINE(kSource, "MiralzetClearWorkData()");
    if (!Ready() || !aJobs[MZJOB_D].pCells || M().dwReqFlags) return FALSE;
    Run().bKinds = MZJ_D;
    M().pJob = &aJobs[MZJOB_D];
    M().fJobFailed = FALSE;
    ResetEvent(M().hevJobDone);
    KLineSetRequest(&M(), MZQ_BLOCK_WRITE);
    return TRUE;
}

// Refused while a request is pending (the unit is busy): the schedule would
// otherwise have to drop it or end the connection.
BOOL SendThreeByteCommandMiralzet(const ThreeByteCommand* pCommand)
{
    if (!pCommand || pCommand->cbData < kMiralBlockTelegramBytes) return FALSE;
    if (!Ready() || M().dwReqFlags || Run().lCommandPending || !KLineIsRunning(&M())) return FALSE;
    Run().Command = *pCommand;
    InterlockedExchange(&Run().lCommandPending, 1);
    KLineSetRequest(&M(), 0);
    return TRUE;
}
