// DeviceMiraldo: its one time-critical thread with the byte machine of the
// block exchange, the decoding of the received blocks and the slots of its
// record. The pure parts (blocks, selector, values, fault map) are in
// miraldo_logic.cpp, the tables in miraldo_tables.cpp.
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/kline_wakeup.h"
#include "core/line_thread.h"
#include "core/msg_walker.h"
#include "core/parbase.h"
#include "core/parvalues.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/settings.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/special/miraldo.h"
#include "devices/special/special_slots.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "DeviceMiraldo";
const int kLogTx = 0;
const int kLogRx = 1;

const DWORD kBaud = 9600;
const BYTE kByteSize = 8;
const DWORD kReadTimeoutMs = 50;       // per expected byte
const DWORD kWriteTimeoutMs = 100;
const DWORD kTries = 5;
const DWORD kProbeTries = 2;
const DWORD kRunPollMs = 100;
const DWORD kIdleMs = 10;
const DWORD kPauseStepUs = kIdleMs * kUsPerMs;   // a pause looks at the run this often
const DWORD kRelinkPauseMs = 1000;     // before a new wake-up
const DWORD kSyncWaitMs = 300;         // the sync byte after the wake-up
const DWORD kBlockPauseMs = 25;        // before a block and after the key bytes
const DWORD kBytePauseMs = 10;         // before each acknowledge or next byte
const DWORD kResendPauseMs = 50;       // before a block is sent again
const DWORD kStartSettleMs = 100;
const DWORD kProbeStepMs = 100;
const DWORD kProbeSteps = 149;         // about 15 s
const DWORD kStopQuietBoundMs = 30000; // a step blocks at most about 1 s
const DWORD kThreadEndWaitMs = 10000;
const DWORD kThreadEndPollMs = 10;
// The exit may run on the user-interface thread while the thread is inside
// a send to the frame: sent messages are served throughout.
const LineThreadEnd kMiraldoThreadEnd = {kThreadEndWaitMs, kThreadEndPollMs, LEP_ALWAYS};
const BYTE kSync = 0x55;
const DWORD kKeyBytes = 2;
const DWORD kFaultTextChars = 20;
const DWORD kTextChars = 200;
const DWORD kSummaryChars = kParTextChars;
const int kClearFaultsCapability = 4;

// Value blocks.
const DWORD kGroupLength = 15;          // four triples
const DWORD kLastGroupMinLength = 6;    // group 4: at least one triple
const DWORD kGroupCount = 4;
const DWORD kIdentBlocks = 3;           // the text is at most three blocks long
const DWORD kTripleAt[] = {3, 6, 9, 12};
const DWORD aGroup1Rows[] = {MROW_SUPPLY_VOLTAGE, MROW_TEMPERATURE, MROW_OPERATING_STATE, MROW_VEHICLE_FAN};
const DWORD aGroup2Rows[] = {MROW_FAN, MROW_GLOW_PLUG, MROW_FUEL_PUMP, MROW_CIRCULATING_PUMP};

// The module's state, one record; beside each field the thread that writes it.
struct MiraldoModule {
    // The port (start; closed by stop once the thread is out of its step),
    // the thread's steps, the run event (Init; set by start, reset by stop
    // and exit) and the exit flag (Exit).
    OwnThreadsLine line;
    HANDLE hThread = nullptr;         // Init
    volatile BOOL fDone = FALSE;      // the thread, its last act
    volatile BOOL fStopPending = FALSE;   // stop left the port and base to a stuck thread
    volatile DWORD dwState = MST_IDLE;    // the thread
    // Start sets it, the thread takes it at the first step of the run and
    // wakes the unit. (The start wrote state 1 itself, and a thread that had
    // just found no run wrote its idle state over it: the run stood idle
    // with nothing sent.)
    volatile LONG lStartRun = 0;
    DWORD cRetry = 0;                 // the thread
    // When the line's last byte came (GetUsClock): the pause before the
    // tester's next byte counts from there. The thread.
    DWORD dwLastByteUs = 0;
    // What a turn's read took after the byte it waited for first: the
    // other side's byte (its complement, or the next byte of its block).
    BYTE bTurn = 0;                   // the thread
    BOOL fTurn = FALSE;               // the thread
    BYTE abRx[kMiraldoBlockBytes] = {};   // the thread
    DWORD cbRx = 0;
    DWORD cbRxExpected = 0;
    BYTE abTx[kMiraldoBlockBytes] = {};   // the thread
    DWORD cbTx = 0;
    DWORD iTx = 0;
    BYTE abEcho[2 * kMiraldoBlockBytes] = {};   // what came back while sending
    DWORD cbEcho = 0;
    volatile DWORD dwReq = 0;         // slots set, the selector clears (interlocked)
    MiraldoSelector sel;              // the thread (start resets)
    MsTimeout tmrSlow = {};           // the thread
    BYTE bGroup = 0;                  // the thread
    BOOL fLinked = FALSE;             // the thread
    BOOL fReqSeq = FALSE;             // the thread
    FreeTelegram FreeTele = {};       // slot, before lFreeReq
    volatile LONG lFreeReq = 0;       // slot sets, the thread takes
    BOOL fFreeEndPending = FALSE;     // the thread
    volatile BOOL fProbe = FALSE;     // probe slot
    volatile BOOL fProbeHit = FALSE;  // the thread
    volatile BOOL fProbeMismatch = FALSE;   // the thread
};

MiraldoModule M;
const MiraldoLineOps kSerialLineOps = {KLineWakeup5Baud, ComWrite};
// Set by MiraldoSetLineOps while no diagnosis runs; read by the thread.
const MiraldoLineOps* volatile pLineOps = &kSerialLineOps;
const MiraldoPauses kModulePauses = {kRelinkPauseMs};
// Set by MiraldoSetPauses while no diagnosis runs; read by the thread.
const MiraldoPauses* volatile pPauses = &kModulePauses;
// Set by MiraldoSetIdleHook while no diagnosis runs; called by the thread.
void (*volatile pfnIdleHook)() = nullptr;

// The steps' run test: the run event set and no exit asked for.
BOOL MiraldoRunning(const void*)
{
    return M.line.Runs();
}

void SetState(DWORD dwState)
{
    M.dwState = dwState;
}

// Sleeps dwMs from now, ending early when the run ends: the pauses that no
// byte of the line begins (before a new wake-up, before a block sent
// again, and every pause without a microsecond clock). Slept in whole
// steps a 25 ms pause took 30, so the last step sleeps only what is left
// by the microsecond clock. Without a counter the steps alone count: the
// clock then goes by the tick count, whose steps of 10 to 16 ms would end
// a pause early.
void Pause(DWORD dwMs)
{
    const BOOL fCounter = HasPerfCounter();
    const DWORD dwStartUs = GetUsClock();
    for (DWORD dwSlept = 0; dwSlept < dwMs && M.line.Runs();) {
        const DWORD dwPassedMs = fCounter ? UsSince(dwStartUs) / kUsPerMs : dwSlept;
        if (dwPassedMs >= dwMs) break;
        const DWORD dwStepMs = dwMs - dwPassedMs < kIdleMs ? dwMs - dwPassedMs : kIdleMs;
        Sleep(dwStepMs);
        dwSlept += dwStepMs;
    }
}

// Sleeps until dwMs after the line's last byte (the unit's turn-around
// before each byte and block), ending early when the run ends. The line's
// rule counts the pause from that byte, so the time since (the read that
// took it, the decoding of a block) is part of it: counted from the read's
// return, each turn lost that time and the sleep's lateness on top. Slept
// to the microsecond, its last step a SleepToUs that spins only the lead it
// has learnt (some tens of us on a quiet machine): the thread pauses before
// every byte, and a spun end of 2 ms for each pause cost about 20 ms of
// processor time per exchange.
void PauseAfterLastByte(DWORD dwMs)
{
    if (!HasPerfCounter()) {
        Pause(dwMs);
        return;
    }
    MsTimeout tmr;
    TimeoutStartAtRounded(&tmr, M.dwLastByteUs, dwMs * kUsPerMs);
    while (M.line.Runs() && !TimeoutSleepRounded(&tmr, kPauseStepUs)) {
    }
}

DWORD TryLimit()
{
    return M.fProbe ? kProbeTries : kTries;
}

void Log(const BYTE* pb, DWORD cb, int iKind)
{
    if (cb) LogTelegram(pb, static_cast<int>(cb), iKind);
}

void Error(UINT idText)
{
    AddProtocolLineById(idText, PLC_ERROR);
}

// Reads cbWanted bytes with ComReadTimed (at most (cbWanted + 1) x the read
// time-out) and takes the read's return for when the last of them came
// (dwLastByteUs): never before it, later by the read's wake-up only. The
// read's completion wakes the thread: polling the driver's count with short
// sleeps instead woke several ms late on a loaded machine (16 busy
// processes on 8 cores: a 0.25 ms sleep a median 4 ms), and every pause
// counted from there with it. Returns the bytes read.
DWORD ReadBytes(BYTE* pb, DWORD cbWanted)
{
    DWORD cb = cbWanted;
    ComReadTimed(M.line.Port(), pb, &cb);
    if (cb > 0) M.dwLastByteUs = GetUsClock();
    return cb;
}

bool ReadOne(BYTE* pb)
{
    return ReadBytes(pb, 1) == 1;
}

// A turn's read: the echo of the byte just written and the other side's
// byte that answers it, in one read (under Wine each read costs several
// server requests). When the echo, as bEcho wants it, came alone, the
// other byte is given the time a read of its own would have had. pbEcho
// gets the echo; the other byte waits in bTurn (fTurn). False when nothing
// came.
bool ReadTurn(BYTE bEcho, BYTE* pbEcho)
{
    BYTE ab[2] = {};
    DWORD cb = ReadBytes(ab, sizeof(ab));
    if (cb == 1 && ab[0] == bEcho) cb += ReadBytes(ab + 1, 1);
    *pbEcho = ab[0];
    M.bTurn = ab[1];
    M.fTurn = cb == sizeof(ab);
    return cb > 0;
}

// The other side's byte of the turn, read with the echo.
bool TakeTurnByte(BYTE* pb)
{
    *pb = M.bTurn;
    const bool fGot = M.fTurn != FALSE;
    M.fTurn = FALSE;
    return fGot;
}

bool WriteOne(BYTE b)
{
    DWORD cb = 1;
    return pLineOps->pfnWrite(M.line.Port(), &b, &cb) && cb == 1;
}

// A failed write ends the run through state 19: idling with the run set
// left a diagnosis that ran no more.
void WriteFailed()
{
    Error(IDS_TX_FAILURE);
    SetState(MST_END);
}

// ---- preparing the next block ---------------------------------------------------

BYTE NextCounter()
{
    return static_cast<BYTE>(M.abRx[1] + 1);
}

void PrepareAck()
{
    M.cbTx = MiraldoAckBlock(NextCounter(), M.abTx);
}

void PrepareFree()
{
    const FreeTelegram tele = M.FreeTele;
    if (tele.fViewAnswer && hwndFrame) SendMessageW(hwndFrame, WM_FREE_TELE_BEGIN, 0, 0);
    M.cbTx = MiraldoBuildBlock(NextCounter(), tele.abData, tele.cbData, M.abTx);
    if (M.cbTx == 0) PrepareAck();
    M.fFreeEndPending = tele.fViewAnswer;
}

// Asks the selector; true with a block prepared, false when it has none.
bool PrepareFromSelector()
{
    const BOOL fFree = M.lFreeReq != 0;
    const MiraldoPick pick = MiraldoSelect(&M.sel, &M.dwReq, fFree, TimeoutExpired(&M.tmrSlow));
    if (pick.fInitStarted) SetInitProgressRange(static_cast<LONG>(kMiraldoEntryCount));
    if (pick.lProgress >= 0) SetInitProgressPos(pick.lProgress);
    if (pick.fInitDone) {
        ParBaseInitOk();
        SetInitProgressDone();
    }
    if (pick.fSlowRestart) TimeoutStart(&M.tmrSlow, kMiraldoSlowPeriodMs);
    if (pick.kind == MPK_FREE) {
        InterlockedExchange(&M.lFreeReq, 0);
        PrepareFree();
        return true;
    }
    if (pick.kind != MPK_ENTRY) return false;
    const MiraldoBlockEntry& e = aMiraldoBlocks[pick.iEntry];
    if (e.fGroup) M.bGroup = e.bGroup;
    M.cbTx = MiraldoBuildBlock(NextCounter(), e.abMsg, e.cbMsg, M.abTx);
    return M.cbTx != 0;
}

void CommonEnd()
{
    if (M.fReqSeq && PrepareFromSelector()) return;
    M.fReqSeq = FALSE;
    PrepareAck();
}

// ---- decoding -----------------------------------------------------------------------

void StoreTriple(DWORD dwRow, const BYTE* p)
{
    const MiraldoValue v = MiraldoTripleValue(p[0], p[1], p[2]);
    if (v.kind == MVK_NONE) {
        SetParAvailChanged(dwRow, 0);
        return;
    }
    SetParAvailChanged(dwRow, 1);
    switch (v.kind) {
    case MVK_INT: SetParValue(dwRow, PVK_SDWORD, sizeof(v.lValue), &v.lValue); break;
    case MVK_DOUBLE: SetParValue(dwRow, PVK_DOUBLE, sizeof(v.dValue), &v.dValue); break;
    default: SetParTextById(dwRow, v.idText); break;
    }
}

void SetOnFlag(DWORD dwRow, DWORD dwFrom)
{
    LONG l = 0;
    GetParValue(dwFrom, PVK_SDWORD, sizeof(l), &l);
    const BYTE b = l != 0 ? 1 : 0;
    SetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
}

// False when the group's length is wrong: the run ends.
bool DecodeValues()
{
    const DWORD dwLength = M.abRx[0];
    const bool fLast = M.bGroup == kGroupCount - 1;
    if (fLast ? dwLength < kLastGroupMinLength : dwLength != kGroupLength) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        return false;
    }
    const DWORD* pRows = M.bGroup == 0 ? aGroup1Rows : M.bGroup == 1 ? aGroup2Rows : nullptr;
    if (!pRows) return true;
    for (DWORD i = 0; i < kGroupCount; i++) StoreTriple(pRows[i], M.abRx + kTripleAt[i]);
    if (M.bGroup == 1) {
        SetOnFlag(MROW_FAN_ON, MROW_FAN);
        SetOnFlag(MROW_GLOW_PLUG_ON, MROW_GLOW_PLUG);
        SetOnFlag(MROW_FUEL_PUMP_ON, MROW_FUEL_PUMP);
    }
    return true;
}

void DecodeText()
{
    const DWORD cbText = M.abRx[0] - kMiraldoMinLength;
    wchar_t szBlock[kTextChars] = {};
    for (DWORD i = 0; i < cbText && i + 1 < kTextChars; i++)
        szBlock[i] = static_cast<wchar_t>(M.abRx[kMiraldoTitleOffset + 1 + i]);
    if (M.bGroup >= kIdentBlocks) {
        M.bGroup = 0;
        return;
    }
    wchar_t sz[kTextChars] = {};
    if (M.bGroup > 0) GetParValue(MROW_IDENT, PVK_TEXT, kTextChars, sz);
    wcsncat(sz, szBlock, kTextChars - wcslen(sz) - 1);
    SetParText(MROW_IDENT, sz);
    M.bGroup++;
}

void DecodeFaults()
{
    const MiraldoFaultList list = MiraldoDecodeFaults(M.abRx, M.cbRx);
    for (DWORD i = 0; i < kMiraldoFaultSlots; i++) {
        const DWORD dwHead = MROW_FAULT_FIRST + i * kMiraldoFaultSlotRows;
        if (i >= list.cRecords) {
            SetParAvailChanged(dwHead, 0);
            SetParAvailChanged(dwHead + 1, 0);
            continue;
        }
        if (!GetParAvail(dwHead)) {
            SetParAvail(dwHead, 1);
            SetParAvail(dwHead + 1, 1);
        }
        const BYTE bDisplay = MiraldoFaultDisplay(list.awCode[i], list.abStatus[i]);
        SetParValue(dwHead, PVK_BYTE, sizeof(bDisplay), &bDisplay);
        wchar_t sz[kFaultTextChars] = {};
        swprintf(sz, kFaultTextChars, L"%04X/%02X", list.awCode[i], list.abStatus[i]);
        SetParText(dwHead + 1, sz);
    }
    const BYTE bCount = static_cast<BYTE>(list.cRecords);
    SetParValue(MROW_FAULT_COUNT, PVK_BYTE, sizeof(bCount), &bCount);
    if (bCount == 0) {
        SetParTextById(MROW_DEVICE_STATE, IDS_NO_FAULT);
        return;
    }
    wchar_t szFormat[kSummaryChars] = {};
    wchar_t sz[kSummaryChars] = {};
    LoadStringW(hResInstance, IDS_FAULT_COUNT, szFormat, kSummaryChars);
    swprintf(sz, kSummaryChars, szFormat, static_cast<int>(bCount));
    SetParText(MROW_DEVICE_STATE, sz);
}

// Decodes the block in abRx and prepares the next one in abTx; false when
// the run ends (state 19).
bool DecodeAndPrepare()
{
    const BYTE bTitle = M.abRx[kMiraldoTitleOffset];
    switch (bTitle) {
    case kMiraldoTitleAck:
        M.fReqSeq = TRUE;
        CommonEnd();
        return true;
    case kMiraldoTitleRefused:
        if (M.abRx[0] > kMiraldoMinLength && M.abRx[3] != M.abRx[1]) {
            M.abTx[1] = NextCounter();   // the previous block again
            return true;
        }
        CommonEnd();
        return true;
    case kMiraldoTitleValues:
        if (!DecodeValues()) return false;
        CommonEnd();
        return true;
    case kMiraldoTitleText:
        DecodeText();
        PrepareAck();
        return true;
    case kMiraldoTitleFaultList:
        DecodeFaults();
        CommonEnd();
        return true;
    default:
        CommonEnd();
        return true;
    }
}

// ---- the states ---------------------------------------------------------------------

void StepWakeup()
{
    AddProtocolLineById(IDS_WAKEUP, PLC_NOTE);
    if (!pLineOps->pfnWakeup5Baud(M.line.Port(), kMiraldoAddress)) {
        // Idling with the run set left a diagnosis that ran no more.
        Error(IDS_WAKEUP_FAULT);
        SetState(MST_END);
        return;
    }
    M.fReqSeq = FALSE;
    M.fLinked = FALSE;
    M.bGroup = 0;
    SetState(MST_LINK);
}

void StepRetryLink()
{
    Pause(pPauses->dwRelinkMs);
    ComPurgeRx(M.line.Port());
    SetState(++M.cRetry < TryLimit() ? MST_WAKEUP : MST_END);
}

bool WaitForSync(BYTE* pb)
{
    MsTimeout tmr;
    TimeoutStart(&tmr, kSyncWaitMs);
    while (M.line.Runs()) {
        DWORD cb = 1;
        if (ComRead(M.line.Port(), pb, &cb) && cb == 1) return true;
        if (TimeoutExpired(&tmr)) return false;
    }
    return false;
}

void StepLink()
{
    BYTE ab[1 + kKeyBytes] = {};
    if (!WaitForSync(ab)) {
        Error(IDS_TIMEOUT);
        SetState(MST_RETRY_LINK);
        return;
    }
    if (ab[0] != kSync) {
        Log(ab, 1, kLogRx);
        Error(IDS_INVALID_RESPONSE);
        SetState(MST_RETRY_LINK);
        return;
    }
    const DWORD cb = ReadBytes(ab + 1, kKeyBytes);
    if (cb < kKeyBytes) {
        Log(ab, 1 + cb, kLogRx);
        Error(IDS_TIMEOUT);
        SetState(MST_RETRY_LINK);
        return;
    }
    Log(ab, sizeof(ab), kLogRx);
    PauseAfterLastByte(kBlockPauseMs);
    const BYTE bComplement = static_cast<BYTE>(~ab[kKeyBytes]);
    if (!WriteOne(bComplement)) {
        WriteFailed();
        return;
    }
    Log(&bComplement, 1, kLogTx);
    BYTE bEcho = 0;
    if (!ReadOne(&bEcho) || bEcho != bComplement) {
        Log(&bEcho, 1, kLogRx);
        Error(IDS_WRONG_ECHO);
        SetState(MST_RETRY_LINK);
        return;
    }
    M.fLinked = TRUE;
    if (M.fProbe) {
        M.fProbeHit = TRUE;
        SetState(MST_IDLE);
        return;
    }
    M.sel = MiraldoSelector();
    SetState(MST_RX_START);
}

void TxFailedEcho(const BYTE* pbLast, DWORD cbLast)
{
    memcpy(M.abEcho + M.cbEcho, pbLast, cbLast);
    Log(M.abTx, M.iTx + 1, kLogTx);
    Log(M.abEcho, M.cbEcho + cbLast, kLogRx);
    Error(IDS_WRONG_ECHO);
    SetState(MST_TX_RETRY);
}

void StepSendByte()
{
    if (M.iTx >= M.cbTx) {
        SetState(MST_RX_START);
        return;
    }
    if (!WriteOne(M.abTx[M.iTx])) {
        WriteFailed();
        return;
    }
    SetState(MST_TX_ECHO);
}

void StepTxEcho()
{
    BYTE b = 0;
    // The end byte is answered by no complement: its echo alone.
    const bool fEnd = M.iTx + 1 >= M.cbTx;
    const bool fGot = fEnd ? ReadOne(&b) : ReadTurn(M.abTx[M.iTx], &b);
    if (!fGot || b != M.abTx[M.iTx]) {
        TxFailedEcho(&b, fGot ? 1 : 0);
        return;
    }
    M.abEcho[M.cbEcho++] = b;
    SetState(MST_TX_COMPLEMENT);
}

void StepTxComplement()
{
    if (M.iTx + 1 >= M.cbTx) {
        Log(M.abTx, M.cbTx, kLogTx);
        TRACE_FORMAT(kTraceSource, "block %02X sent", M.abTx[kMiraldoTitleOffset]);
        M.iTx = 0;
        SetState(MST_RX_START);
        return;
    }
    BYTE b = 0;
    const bool fGot = TakeTurnByte(&b);
    if (!fGot || b != static_cast<BYTE>(~M.abTx[M.iTx])) {
        TxFailedEcho(&b, fGot ? 1 : 0);
        return;
    }
    M.abEcho[M.cbEcho++] = b;
    SetState(MST_SEND_NEXT);
}

void StepSendNext()
{
    PauseAfterLastByte(kBytePauseMs);
    M.iTx++;
    if (!WriteOne(M.abTx[M.iTx])) {
        WriteFailed();
        return;
    }
    SetState(MST_TX_ECHO);
}

void StepTxRetry()
{
    if (++M.cRetry >= TryLimit()) {
        SetState(MST_END);
        return;
    }
    Pause(kResendPauseMs);
    ComPurgeRx(M.line.Port());
    M.iTx = 0;
    M.cbEcho = 0;
    M.cbRx = 0;
    SetState(MST_SEND_BYTE);
}

void RxFailed(UINT idText)
{
    Log(M.abRx, M.cbRx, kLogRx);
    Error(idText);
    SetState(MST_RX_RETRY);
}

void StepRxLength()
{
    BYTE b = 0;
    if (!ReadOne(&b)) {
        Error(IDS_TIMEOUT);
        SetState(MST_RX_RETRY);
        return;
    }
    M.abRx[0] = b;
    M.cbRx = 1;
    if (b < kMiraldoMinLength || b > kMiraldoMaxLength) {
        RxFailed(IDS_INVALID_RESPONSE);
        return;
    }
    M.cbRxExpected = static_cast<DWORD>(b) + 1;
    SetState(MST_RX_ACK_LENGTH);
}

void StepRxAck()
{
    // The pause comes before an acknowledge; after the end byte none
    // follows, and the next block keeps its own pause.
    if (M.cbRx >= M.cbRxExpected) {
        SetState(MST_RX_DONE);
        return;
    }
    PauseAfterLastByte(kBytePauseMs);
    if (!WriteOne(static_cast<BYTE>(~M.abRx[M.cbRx - 1]))) {
        Log(M.abRx, M.cbRx, kLogRx);
        WriteFailed();
        return;
    }
    SetState(M.cbRx == 1 ? MST_RX_ACK_LENGTH_ECHO : MST_RX_ACK_ECHO);
}

void StepRxAckEcho()
{
    BYTE b = 0;
    const BYTE bComplement = static_cast<BYTE>(~M.abRx[M.cbRx - 1]);
    if (!ReadTurn(bComplement, &b) || b != bComplement) {
        RxFailed(IDS_WRONG_ECHO);
        return;
    }
    SetState(MST_RX_BYTE);
}

void StepRxByte()
{
    BYTE b = 0;
    if (!TakeTurnByte(&b)) {
        RxFailed(IDS_TIMEOUT);
        return;
    }
    M.abRx[M.cbRx++] = b;
    if (M.cbRx == M.cbRxExpected && b != kMiraldoEndByte) {
        RxFailed(IDS_INVALID_RESPONSE);
        return;
    }
    SetState(MST_RX_ACK);
}

void StepRxDone()
{
    Log(M.abRx, M.cbRx, kLogRx);
    const BOOL fFreeAnswered = M.fFreeEndPending;
    M.fFreeEndPending = FALSE;
    const bool fGoOn = DecodeAndPrepare();
    if (fFreeAnswered && hwndFrame) PostMessageW(hwndFrame, WM_FREE_TELE_END, 0, 0);
    M.cbRx = 0;
    M.iTx = 0;
    M.cbEcho = 0;
    M.cRetry = 0;
    SetState(fGoOn ? MST_BLOCK_PAUSE : MST_END);
}

void StepEnd()
{
    SetState(MST_IDLE);
    M.fProbeMismatch = TRUE;
    if (!M.fLinked && !M.fProbe) fShowError(hwndFrame, IDS_NO_COMMUNICATION);
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
}

void RunStep()
{
    switch (M.dwState) {
    case MST_IDLE:
        Sleep(kIdleMs);
        M.cRetry = 0;
        break;
    case MST_WAKEUP: StepWakeup(); break;
    case MST_RETRY_LINK: StepRetryLink(); break;
    case MST_LINK: StepLink(); break;
    case MST_BLOCK_PAUSE:
        PauseAfterLastByte(kBlockPauseMs);
        SetState(MST_SEND_BYTE);
        break;
    case MST_SEND_BYTE: StepSendByte(); break;
    case MST_TX_ECHO: StepTxEcho(); break;
    case MST_TX_COMPLEMENT: StepTxComplement(); break;
    case MST_SEND_NEXT: StepSendNext(); break;
    case MST_TX_RETRY: StepTxRetry(); break;
    case MST_RX_START:
        M.iTx = 0;
        M.cbRx = 0;
        SetState(MST_RX_LENGTH);
        break;
    case MST_RX_LENGTH: StepRxLength(); break;
    case MST_RX_ACK_LENGTH:
    case MST_RX_ACK: StepRxAck(); break;
    case MST_RX_ACK_LENGTH_ECHO:
    case MST_RX_ACK_ECHO: StepRxAckEcho(); break;
    case MST_RX_BYTE: StepRxByte(); break;
    case MST_RX_DONE: StepRxDone(); break;
    case MST_RX_RETRY: SetState(++M.cRetry < TryLimit() ? MST_RX_START : MST_END); break;
    default: StepEnd(); break;
    }
}

DWORD WINAPI MiraldoScheduleThread(LPVOID)
{
    while (!M.line.ExitRequested()) {
        M.line.WaitForRun(kRunPollMs);
        if (M.line.ExitRequested()) break;
        if (M.line.EnterStep()) {
            if (InterlockedExchange(&M.lStartRun, 0)) SetState(MST_WAKEUP);
            RunStep();
            M.line.LeaveStep();
        } else {
            if (pfnIdleHook) pfnIdleHook();
            SetState(MST_IDLE);
        }
    }
    M.fDone = TRUE;
    return 0;
}

// The callers know the thread is out of its step.
void FreeRun()
{
    M.line.CloseAsIs();
    DestroyParBase();
    M.fStopPending = FALSE;
}

}  // namespace

// ---- the slots ----------------------------------------------------------------------

void InitMiraldo()
{
    M.fDone = FALSE;
    M.fStopPending = FALSE;
    M.dwState = MST_IDLE;
    M.lStartRun = 0;
    M.line.Init(MiraldoRunning, nullptr, kTraceSource);
    if (!M.line.CreateRun()) return;
    M.hThread = CreateThread(nullptr, 0, MiraldoScheduleThread, nullptr, 0, nullptr);
    if (M.hThread) SetThreadPriority(M.hThread, THREAD_PRIORITY_TIME_CRITICAL);
}

void ExitMiraldo()
{
    TRACE_LINE(kTraceSource, "ExitMiraldo() -1-");
    M.line.RequestExit();
    if (M.line.RunMade()) {
        M.line.SetRun();
        M.line.ClearRun();
    }
    TRACE_LINE(kTraceSource, "ExitMiraldo() -2-");
    LineEndThread(&M.hThread, &M.fDone, kMiraldoThreadEnd);
    TRACE_LINE(kTraceSource, "ExitMiraldo() -3-");
    // The thread has ended (or was ended): nothing uses the port now.
    M.line.ForgetSteps();
    M.line.CloseAsIs();
    if (M.fStopPending) {
        DestroyParBase();
        M.fStopPending = FALSE;
    }
    M.line.CloseRun();
}

void MiraldoSetLineOps(const MiraldoLineOps* pOps)
{
    pLineOps = pOps ? pOps : &kSerialLineOps;
}

void MiraldoSetPauses(const MiraldoPauses* pSet)
{
    pPauses = pSet ? pSet : &kModulePauses;
}

void MiraldoSetIdleHook(void (*pfnHook)())
{
    pfnIdleHook = pfnHook;
}

BOOL IsRunningMiraldo()
{
    return M.line.RunSet();
}

void StartMiraldo()
{
    if (!M.line.RunMade() || M.line.RunSet()) return;
    if (M.fStopPending) {
        if (!M.line.Quiet()) {
            PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
            return;
        }
        FreeRun();
    }
    ComSettings settings = {};
    settings.dwPort = static_cast<DWORD>(Settings.Setting.iComPort);
    settings.dwBaud = kBaud;
    settings.bByteSize = kByteSize;
    settings.bParity = NOPARITY;
    settings.bStopBits = ONESTOPBIT;
    settings.bFlowMode = CFM_NONE;
    settings.dwReadTimeout = kReadTimeoutMs;
    settings.dwWriteTimeout = kWriteTimeoutMs;
    if (Settings.Setting.iComPort == 0) {
        ModuleStartRefused(IDS_COM_PORT_NOT_SELECTED);
        return;
    }
    if (!M.line.OpenCom(&settings)) {
        ModuleStartRefused(IDS_COM_PORT_UNUSABLE);
        return;
    }
    if (!fCreateParBase(aMiraldoParDef, kMiraldoParCount)) {
        M.line.CloseAsIs();
        PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
        return;
    }
    Sleep(kStartSettleMs);
    M.fLinked = FALSE;
    for (DWORD i = 0; i < kMiraldoParCount; i++) {
        if (!GetParAvail(i)) SetParAvail(i, 1);
        if (!GetParValid(i)) SetParValid(i, 1);
    }
    Sleep(kStartSettleMs);
    M.dwReq = 0;
    M.lFreeReq = 0;
    M.fFreeEndPending = FALSE;
    M.sel = MiraldoSelector();
    TimeoutStart(&M.tmrSlow, 0);
    M.cRetry = 0;
    InterlockedExchange(&M.lStartRun, 1);
    M.line.SetRun();
}

void StopMiraldo()
{
    if (!M.line.RunSet()) {
        if (M.fStopPending && M.line.Quiet()) FreeRun();
        return;
    }
    M.line.ClearRun();
    // The thread may be inside a read or a pause: the port and the base
    // stay until it has left its step (closing them after a fixed pause let
    // it read from a closed port and write into a freed base).
    if (M.line.WaitQuiet(kStopQuietBoundMs)) {
        FreeRun();
    } else {
        M.fStopPending = TRUE;
        TRACE_LINE(kTraceSource, "StopMiraldo() the thread is still inside its step: the port and the base stay");
    }
    SetInitProgressDone();
}

BOOL ProbeMiraldo()
{
    M.fProbe = TRUE;
    M.fProbeHit = FALSE;
    M.fProbeMismatch = FALSE;
    StartMiraldo();
    for (DWORD i = 0; i < kProbeSteps && !M.fProbeHit && !M.fProbeMismatch && !M.line.ExitRequested() &&
                      M.line.RunSet();
         i++)
        Sleep(kProbeStepMs);
    Sleep(kProbeStepMs);
    StopMiraldo();
    M.fProbe = FALSE;
    return M.fProbeHit;
}

BOOL HasFaultsMiraldo()
{
    BYTE bCount = 0;
    GetParValue(MROW_FAULT_COUNT, PVK_BYTE, sizeof(bCount), &bCount);
    return bCount != 0;
}

void ClearFaultsMiraldo()
{
    MsgSetRequestBits(&M.dwReq, MRQ_CLEAR_FAULTS);
}

int GetOverviewLayoutMiraldo(const OverviewItem** ppItems)
{
    if (!ppItems) return 0;
    *ppItems = aMiraldoOverview;
    return static_cast<int>(kMiraldoOverviewCount);
}

int GetCapabilityMiraldo(CapabilityCode code)
{
    return ClearFaultsAndTelegramCapability(code, kClearFaultsCapability);
}

DEFINE_NO_COMPONENT_TEST_SLOTS(Miraldo)
DEFINE_ABSENT_SETTING_SLOTS(Miraldo)
DEFINE_ABSENT_CO2_SLOTS(Miraldo)
DEFINE_ABSENT_EEPROM_SLOTS(Miraldo)

BOOL GetTelegramAddressesMiraldo(BYTE* pabTargetSource)
{
    if (!pabTargetSource) return FALSE;
    pabTargetSource[0] = 0;
    pabTargetSource[1] = 0;
    return TRUE;
}

// Refuses (nothing sent) an empty telegram and one whose block would not
// fit the 256-byte transmit buffer (it overran it).
BOOL SendFreeTelegramMiraldo(const FreeTelegram* pTelegram)
{
    if (!pTelegram || pTelegram->cbData == 0 || pTelegram->cbData > kMiraldoMaxPayload) return FALSE;
    M.FreeTele = *pTelegram;
    InterlockedExchange(&M.lFreeReq, 1);
    return TRUE;
}

DEFINE_ABSENT_DEBUG_SLOTS(Miraldo)
