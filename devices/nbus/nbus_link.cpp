#include "devices/nbus/nbus_link.h"

#include <atomic>
#include <cstring>

#include "core/kline_wakeup.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/adapter_connect.h"
#include "devices/nbus/nbus_shared.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSLINE";


const int kLogTx = 0;
const int kLogRx = 1;

const DWORD kRunPollMs = 100;             // every wait on hevRun, so fExit is seen
const DWORD kSuspendPollMs = 10;
const DWORD kAdapterIdleMs = 100;         // the adapter line does not use the COM threads
const DWORD kParkPollMs = 10;
const DWORD kThreadEndPollMs = 10;
// The gap after which a telegram counts as cut short: what a timed read of
// one byte allows, (1 + 1) x the per-byte read time-out (60 ms at 30 ms).
// Kept by the receiver itself, whatever the driver does with its interval
// time-out: a wrong length byte then costs one gap, not the (L + 1) x 30 ms
// of a read of L bytes (4.9 s for 0xA3; under Wine such a read was seen to
// take 9.6 s).
const DWORD kRxGapReadTimeouts = 2;

// The family's minimum adapter: library, driver, hardware and firmware.
const DWORD kMinDllVersion = 0x10001;
const DWORD kMinDriverVersion = 0x10000;
const DWORD kMinHwRevision = 0x10001;

std::atomic<NBusStepEndHook> pfnStepEndHook{nullptr};

BYTE XorBytes(const BYTE* pb, DWORD cb)
{
    BYTE b = 0;
    for (DWORD i = 0; i < cb; i++) b ^= pb[i];
    return b;
}

void CloseHandleOnce(HANDLE* ph)
{
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
}

BOOL LinkRunning(const void* pvLink)
{
    const NBusLink* pLink = static_cast<const NBusLink*>(pvLink);
    return pLink->Running() && !pLink->ExitRequested();
}

}  // namespace

const NBusLineConstants NBusLineConstantsHeater = {
    0xF4,     // bAddrTx: tester F to control unit 4
    0x4F,     // bAddrRx
    2,        // bMinLength: command and checksum
    180,      // bMaxLength
    2400,     // dwBaud
    8,        // bByteSize
    2,        // bParity: even
    0,        // bStopBits: one
    30,       // dwReadTimeoutMs: a byte takes 4.6 ms at 2400 Bd 8E1
    100,      // dwWriteTimeoutMs
    41,       // dwLineIdleMs: the bus's minimum pause before a new telegram
    1300,     // dwAnswerTimeoutMs
    10,       // dwTries
    2,        // dwProbeTries: a probe of an absent unit ends after 2.6 s
    500,      // dwReconnectPauseMs
    kNBusParkBoundMs,
    21,       // dwWritePieceBytes
    IDS_USB_OVERFLOW,
    nullptr,  // pfnReportHook
};

// Tester F to control unit 4.
const NBusLineConstants NBusLineConstantsQuillon = NBusQuillonLine(0xF4, 0x4F, nullptr);

const NBusLineConstants NBusLineConstantsMonitor = {
    0xF4,     // bAddrTx
    0x4F,     // bAddrRx
    2,        // bMinLength
    180,      // bMaxLength: the heaters' answers are this long
    2400,     // dwBaud
    8,        // bByteSize
    2,        // bParity: even
    0,        // bStopBits: one
    9,        // dwReadTimeoutMs: two byte times, so a gap inside a telegram ends it early
    100,      // dwWriteTimeoutMs
    41,       // dwLineIdleMs: a free telegram waits for the bus's pause
    500,      // dwAnswerTimeoutMs: a free telegram's answer over the adapter
    5,        // dwTries
    5,        // dwProbeTries: the monitor never probes
    0,        // dwReconnectPauseMs: the monitor never connects again
    kNBusParkBoundMs,
    21,       // dwWritePieceBytes: a long free telegram in one write would outlast the write time-out
    IDS_USB_INTERNAL,
    nullptr,  // pfnReportHook
};

void NBusLink::ReportError(UINT idText) const
{
    AddProtocolLineById(idText, PLC_ERROR);
    if (pConst_ && pConst_->pfnReportHook) pConst_->pfnReportHook(idText);
}

void NBusLink::LogRxError(const BYTE* pb, DWORD cb, UINT idText) const
{
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    ReportError(idText);
}

void NBusFillComSettings(const NBusLineConstants* pConst, DWORD dwPort, ComSettings* pSettings)
{
    pSettings->dwPort = dwPort;
    pSettings->dwBaud = pConst->dwBaud;
    pSettings->bByteSize = pConst->bByteSize;
    pSettings->bParity = pConst->bParity;
    pSettings->bStopBits = pConst->bStopBits;
    pSettings->bFlowMode = CFM_NONE;
    pSettings->dwReadTimeout = pConst->dwReadTimeoutMs;
    pSettings->dwWriteTimeout = pConst->dwWriteTimeoutMs;
}

DWORD NBusBlockBytesExpected(BYTE bVersion, BYTE bFirst, BOOL fEchoPending, BYTE bLastBlockCommand)
{
    const BYTE kReadCell = 3;
    const BYTE kWriteCell = 4;
    const BYTE kSelectPage = 5;
    const BYTE kLeave = 9;
    if (bVersion < kNBusV30) {
        if (fEchoPending && bLastBlockCommand == kWriteCell) return 3;
        if (fEchoPending && bLastBlockCommand == kLeave) return 1;
        return 2;
    }
    switch (bFirst) {
    case kReadCell: return fEchoPending ? 2 : 3;
    case kWriteCell: return 3;
    case kSelectPage: return 2;
    case kLeave: return fEchoPending && bVersion >= kNBusV32 ? 1 : 2;
    default: return 0;
    }
}

// The user-interface thread serves sent messages meanwhile: a thread
// ending may still be inside a send to it.
const LineThreadEnd kNBusThreadEnd = {kNBusThreadEndWaitMs, kThreadEndPollMs, LEP_ALWAYS};

void NBusEndThread(HANDLE* phThread, volatile BOOL* pfDone)
{
    LineEndThread(phThread, pfDone, kNBusThreadEnd);
}

void NBusSetStepEndHook(NBusStepEndHook pfnHook)
{
    pfnStepEndHook.store(pfnHook, std::memory_order_release);
}

void NBusStepEnd(const NBusLink* pLink, NBusThreadKind kind)
{
    const NBusStepEndHook pfnHook = pfnStepEndHook.load(std::memory_order_acquire);
    if (pfnHook) pfnHook(pLink, kind);
}

// ---- life ---------------------------------------------------------------------

BOOL NBusLink::Init(const NBusLineConstants* pConst, const volatile BYTE* pbVersion)
{
    *this = NBusLink();
    pConst_ = pConst;
    pConstRecord_ = pConst;
    pbVersion_ = pbVersion;
    bAddrTx_ = pConst->bAddrTx;
    bAddrRx_ = pConst->bAddrRx;
    InitLine(LinkRunning, this, kTraceSource);
    hevRun_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevLineIdle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevTxRequest_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevAnswer_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevSuspend_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevRxWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!hevRun_ || !hevLineIdle_ || !hevTxRequest_ || !hevAnswer_ || !hevSuspend_ || !hevRxWake_) {
        Exit();
        return FALSE;
    }
    DWORD dwRxThreadId = 0;
    DWORD dwTxThreadId = 0;
    if (!StartLineThreads(RxThread, TxThread, this, &dwRxThreadId, &dwTxThreadId)) {
        Exit();
        return FALSE;
    }
    TRACE_FORMAT(kTraceSource, "InitNBus - NBusRxThread ID: %u", static_cast<unsigned>(dwRxThreadId));
    TRACE_FORMAT(kTraceSource, "InitNBus - NBusTxThread ID: %u", static_cast<unsigned>(dwTxThreadId));
    return TRUE;
}

BOOL NBusLink::Initialised() const
{
    return hevRun_ != nullptr;
}

void NBusLink::UseConstantsCopy(const NBusLineConstants* pCopy)
{
    pConst_ = pCopy ? pCopy : pConstRecord_;
}

const NBusLineConstants* NBusLink::Constants() const
{
    return pConst_;
}

void NBusLink::RequestExit()
{
    fExit_ = TRUE;
    InterlockedExchange(&lRun_, 0);
    if (hevRun_) {
        SetEvent(hevRun_);
        ResetEvent(hevRun_);
    }
    if (hevRxWake_) SetEvent(hevRxWake_);
    if (hevAnswer_) SetEvent(hevAnswer_);
}

BOOL NBusLink::ExitRequested() const
{
    return fExit_;
}

void NBusLink::Exit()
{
    RequestExit();
    // The transmit thread may wait without limit for its request and the idle line.
    EndLineThreads(kNBusThreadEnd, hevLineIdle_, hevTxRequest_);
    CloseEvents();
}

void NBusLink::CloseEvents()
{
    CloseHandleOnce(&hevRun_);
    CloseHandleOnce(&hevLineIdle_);
    CloseHandleOnce(&hevTxRequest_);
    CloseHandleOnce(&hevAnswer_);
    CloseHandleOnce(&hevSuspend_);
    CloseHandleOnce(&hevRxWake_);
}

// ---- a run --------------------------------------------------------------------

BOOL NBusLink::OpenCom(const ComSettings* pSettings)
{
    return OpenComLine(pSettings);
}

void NBusLink::UseAdapter(NusbHandle* hUsb)
{
    hUsb_ = hUsb;
    fAdapterLine_ = TRUE;
}

void NBusLink::Resume()
{
    if (hevSuspend_) ResetEvent(hevSuspend_);
}

void NBusLink::Start()
{
    iRxState_ = NRS_IDLE;
    lRxRequest_ = RXQ_NONE;
    lTxWanted_ = 0;
    lTxWrote_ = 0;
    cbRxAsm_ = 0;
    cbRxIn_ = 0;
    iRxIn_ = 0;
    fRxGapSeen_ = false;
    bAddrTx_ = pConst_->bAddrTx;
    bAddrRx_ = pConst_->bAddrRx;
    ResetEvent(hevLineIdle_);
    ResetEvent(hevTxRequest_);
    ResetEvent(hevAnswer_);
    ResetEvent(hevSuspend_);
    ResetEvent(hevRxWake_);
    InterlockedExchange(&lRun_, 1);
    SetEvent(hevRun_);
}

void NBusLink::Stop()
{
    if (!hevRun_) return;
    InterlockedExchange(&lRun_, 0);
    InterlockedExchange(&lTxWanted_, 0);
    ResetEvent(hevRun_);
    SetEvent(hevLineIdle_);
    SetEvent(hevTxRequest_);
    SetEvent(hevRxWake_);
    FailWaitingExchange();
}

// A sender waiting for its answer gives up now rather than after its
// time-out; the error flag keeps it from taking the last answer as new.
void NBusLink::FailWaitingExchange()
{
    fRxError_ = TRUE;
    SetEvent(hevAnswer_);
}

// The flag, not the event: every pass of the threads asks, and a flag costs
// no call into the system (a server request each under Wine).
BOOL NBusLink::Running() const
{
    return hevRun_ && lRun_ != 0;
}

BOOL NBusLink::WaitForRun(DWORD dwMs) const
{
    if (fExit_ || !hevRun_) return FALSE;
    const DWORD dw = WaitForSingleObject(hevRun_, dwMs);
    return dw == WAIT_OBJECT_0 && !fExit_;
}

BOOL NBusLink::InStep(NBusThreadKind kind) const
{
    return steps_.InStep(kind);
}

// ---- preparing the line -----------------------------------------------------------

// The receiver alone writes its state; the park is a request it takes at
// its next pass. A state written here would be lost to the one the receiver
// writes when its read ends, and the park would wait for ever.
BOOL NBusLink::Park()
{
    InterlockedExchange(&lRxRequest_, RXQ_PARK);
    SetEvent(hevRxWake_);
    for (DWORD dwWaited = 0; lRxRequest_ != RXQ_NONE || iRxState_ != NRS_IDLE; dwWaited += kParkPollMs) {
        if (!Running() || fExit_) return FALSE;
        if (dwWaited >= pConst_->dwParkBoundMs) {
            TRACE_LINE(kTraceSource, "Park() the receive thread did not park");
            return FALSE;
        }
        Sleep(kParkPollMs);
    }
    return TRUE;
}

BOOL NBusLink::WakeUpFast()
{
    return pComPort_ ? KLineWakeupFast(pComPort_) : FALSE;
}

void NBusLink::Listen()
{
    InterlockedExchange(&lRxRequest_, RXQ_LISTEN);
    SetEvent(hevRxWake_);
}

void NBusLink::ListenForBlocks()
{
    InterlockedExchange(&lRxRequest_, RXQ_LISTEN_BLOCKS);
    SetEvent(hevRxWake_);
}

namespace {

NBusAdapterResult NBusResultOf(UsbConnectResult result)
{
    switch (result) {
    case UCR_OK: return NAR_OK;
    case UCR_NOT_READY: return NAR_NOT_READY;
    case UCR_WRONG_VERSION: return NAR_WRONG_VERSION;
    default: return NAR_INTERNAL;
    }
}

}  // namespace

NBusAdapterResult NBusLink::OpenAdapter(DWORD dwIndex, NusbVersion* pVersions)
{
    const UsbAdapterMinimum minimum = {kMinDllVersion, kMinDriverVersion, kMinHwRevision};
    NusbHandle* hUsb = nullptr;
    const UsbConnectResult result = UsbAdapterOpen(dwIndex, NUSB_FW_NBUS, &minimum, &hUsb, pVersions);
    hUsb_ = hUsb;
    return NBusResultOf(result);
}

NBusAdapterResult NBusLink::ResetAndStartAdapter(DWORD* pdwSerial)
{
    NusbHandle* hUsb = hUsb_;
    const UsbConnectResult result = UsbAdapterResetAndStart(&hUsb, pdwSerial);
    hUsb_ = hUsb;
    return NBusResultOf(result);
}

BOOL NBusLink::SetAdapterBlock(BYTE bVersion, DWORD dwBaud)
{
    return hUsb_ ? _NUSB_NBUS_SetBlock(hUsb_, bVersion, static_cast<WORD>(dwBaud)) : FALSE;
}

BOOL NBusLink::Reconfigure(const ComSettings* pSettings)
{
    return pComPort_ ? ComConfigure(pComPort_, pSettings) : FALSE;
}

void NBusLink::MaskNextPayload(DWORD iFrom, DWORD cbMask)
{
    iMaskPending_ = kNBusCommandOffset + iFrom;
    cbMaskPending_ = cbMask;
}

void NBusLink::LogOwnTelegram(const BYTE* pb, DWORD cb, int iKind) const
{
    LogTelegramMasked(pb, static_cast<int>(cb), iKind, static_cast<int>(iMask_), static_cast<int>(cbMask_));
}

// ---- exchanges ----------------------------------------------------------------------

void NBusLink::SetProbing(BOOL fProbing)
{
    fProbing_ = fProbing;
}

void NBusLink::SetAddresses(BYTE bAddrTx, BYTE bAddrRx)
{
    bAddrTx_ = bAddrTx;
    bAddrRx_ = bAddrRx;
}

void NBusLink::RestoreAddresses()
{
    SetAddresses(pConst_->bAddrTx, pConst_->bAddrRx);
}

BOOL NBusLink::Frame(const BYTE* pbPayload, DWORD cbPayload)
{
    if (cbPayload == 0 || cbPayload > kNBusMaxPayloadBytes) return FALSE;
    abTxBuf_[0] = bAddrTx_;
    abTxBuf_[1] = static_cast<BYTE>(cbPayload + 1);
    memcpy(abTxBuf_ + kNBusCommandOffset, pbPayload, cbPayload);
    abTxBuf_[kNBusCommandOffset + cbPayload] = XorBytes(abTxBuf_, kNBusCommandOffset + cbPayload);
    cbTx_ = cbPayload + kNBusFrameOverheadBytes;
    iMask_ = iMaskPending_;
    cbMask_ = cbMaskPending_;
    cbMaskPending_ = 0;
    return TRUE;
}

BOOL NBusLink::Exchange(const BYTE* pbPayload, DWORD cbPayload)
{
    if (!Frame(pbPayload, cbPayload)) {
        TRACE_FORMAT(kTraceSource, "fTxMsgAndWaitForAnswer() payload of %u bytes refused",
                     static_cast<unsigned>(cbPayload));
        return FALSE;
    }
    if (fAdapterLine_) return ExchangeOverAdapter(FALSE);
    TRACE_LINE(kTraceSource, "fTxMsgAndWaitForAnswer() SetEvent(hevTxRequest)");
    TryTelegram();
    for (DWORD dwTry = 0;;) {
        if (fExit_ || !Running()) {
            GiveUpTelegram();
            return FALSE;
        }
        if (WaitForSingleObject(hevAnswer_, pConst_->dwAnswerTimeoutMs) == WAIT_OBJECT_0 && !fRxError_) return TRUE;
        if (!Running()) {
            GiveUpTelegram();
            return FALSE;
        }
        // The receiver has logged every byte that came in this try; the last
        // answer is an earlier try's and is not shown again.
        if (!fRxError_) ReportError(fEchoPending_ && cbRxAsm_ == 0 ? IDS_NO_ADAPTER : IDS_TIMEOUT);
        dwTry++;
        if (dwTry >= (fProbing_ ? pConst_->dwProbeTries : pConst_->dwTries)) {
            GiveUpTelegram();
            TRACE_LINE(kTraceSource, "fTxMsgAndWaitForAnswer() [LEAVE] FALSE 'zu viele Versuche'");
            return FALSE;
        }
        TryTelegram();
    }
}

// One try: the echo is expected before anything counts as the answer, and
// the answer event is cleared after that, so that neither an answer left
// over from an earlier request nor one that comes before this telegram is
// written can pass for this one's.
void NBusLink::TryTelegram()
{
    fEchoPending_ = TRUE;
    fRxError_ = FALSE;
    ResetEvent(hevAnswer_);
    InterlockedExchange(&lTxWanted_, 1);
    SetEvent(hevTxRequest_);
}

// A try not yet taken by the transmit thread is not sent any more.
void NBusLink::GiveUpTelegram()
{
    InterlockedExchange(&lTxWanted_, 0);
}

BOOL NBusLink::ExchangeBlock(const BYTE* pbBlock, DWORD cbBlock)
{
    if (cbBlock == 0 || cbBlock > kNBusMaxBlockBytes) return FALSE;
    cbMask_ = 0;
    memcpy(abTxBuf_, pbBlock, cbBlock);
    abTxBuf_[cbBlock] = XorBytes(pbBlock, cbBlock);
    cbTx_ = cbBlock + 1;
    if (fAdapterLine_) return ExchangeOverAdapter(TRUE);
    for (DWORD dwTry = 0; dwTry < kNBusBlockTries; dwTry++) {
        TryTelegram();
        if (fExit_ || !Running()) break;
        if (WaitForSingleObject(hevAnswer_, kNBusBlockAnswerMs) == WAIT_OBJECT_0 && !fRxError_) {
            if (dwTry > 0) SettleBlockLine();
            return TRUE;
        }
        if (!Running()) break;
        if (!fRxError_) ReportError(IDS_TIMEOUT);
    }
    GiveUpTelegram();
    return FALSE;
}

// After a try that failed, what the earlier tries brought about may still
// be on its way: the answer of a unit that was late, or an echo and answer
// the tester's receiver took in late. A block's echo and answer carry no
// address, and a write's answer equals its echo, so the next block would
// take them for its own, or send into them on the single wire, and every
// block after it would be one behind. What still comes is logged by the
// receiver and dropped here until the line has been quiet for one answer
// time; this exchange's answer is kept. Bounded like the tries, so a line
// that never goes quiet cannot hold the job.
void NBusLink::SettleBlockLine()
{
    BYTE abAnswer[kNBusBufferBytes];
    const DWORD cbAnswer = cbRxAnswer_;
    memcpy(abAnswer, abRxAnswer_, cbAnswer);
    for (DWORD n = 0; n < kNBusBlockTries && !fExit_ && Running(); n++)
        if (WaitForSingleObject(hevAnswer_, kNBusBlockAnswerMs) != WAIT_OBJECT_0) break;
    memcpy(abRxAnswer_, abAnswer, cbAnswer);
    cbRxAnswer_ = cbAnswer;
}

BOOL NBusLink::Send(const BYTE* pbPayload, DWORD cbPayload)
{
    if (fAdapterLine_ || !Frame(pbPayload, cbPayload)) return FALSE;
    TryTelegram();
    return TRUE;
}

void NBusLink::SetTelegramSink(NBusTelegramSink pfnSink, void* pvContext)
{
    pfnSink_ = pfnSink;
    pvSink_ = pvContext;
}

BOOL NBusLink::SetBreak(BOOL fOn)
{
    return pComPort_ ? ComSetBreak(pComPort_, fOn) : FALSE;
}

BOOL NBusLink::PollAdapter(NusbRxData* pRx)
{
    NusbHandle* hUsb = hUsb_;
    if (!hUsb) return FALSE;
    pRx->cb = sizeof(NusbRxData);
    return _NUSB_RxData(hUsb, pRx) ? TRUE : FALSE;
}

BOOL NBusLink::AdapterStart()
{
    NusbHandle* hUsb = hUsb_;
    return hUsb && _NUSB_Start(hUsb) ? TRUE : FALSE;
}

BOOL NBusLink::AdapterRestart()
{
    NusbHandle* hUsb = hUsb_;
    if (!hUsb) return FALSE;
    _NUSB_Reset(hUsb);
    return _NUSB_Start(hUsb) ? TRUE : FALSE;
}

BOOL NBusLink::SimulateAdapterNoise(WORD wPeriodMinMs, WORD wPeriodMaxMs, WORD wWidthMinUs, WORD wWidthMaxUs,
                                    WORD wCount)
{
    NusbHandle* hUsb = hUsb_;
    return hUsb && _NUSB_NBUS_SimulateNoise(hUsb, wPeriodMinMs, wPeriodMaxMs, wWidthMinUs, wWidthMaxUs, wCount)
               ? TRUE
               : FALSE;
}

const BYTE* NBusLink::Answer(DWORD* pcbAnswer) const
{
    *pcbAnswer = cbRxAnswer_;
    return abRxAnswer_;
}

DWORD NBusLink::RxState() const
{
    return iRxState_;
}

BYTE NBusLink::AnswerAddress() const
{
    return bAddrRx_;
}

const BYTE* NBusLink::Telegram(DWORD* pcbTx) const
{
    *pcbTx = cbTx_;
    return abTxBuf_;
}

// ---- the link's threads ----------------------------------------------------------------

// Whether the thread may run a step: the run flag alone while a run is on,
// so that a pass costs no event wait; outside a run it waits for hevRun in
// kRunPollMs steps, idling while hevSuspend is set (nothing sets it while a
// run is on). False when the thread must end.
bool NBusLink::WaitForRunOrExit()
{
    for (;;) {
        if (fExit_) return false;
        if (lRun_) return true;
        while (WaitForSingleObject(hevSuspend_, 0) == WAIT_OBJECT_0 && !fExit_) Sleep(kSuspendPollMs);
        if (fExit_) return false;
        WaitForSingleObject(hevRun_, kRunPollMs);
    }
}

void NBusLink::WriteTelegram()
{
    BYTE abTxBufTemp[kNBusBufferBytes];
    const DWORD cbTx = cbTx_;
    memcpy(abTxBufTemp, abTxBuf_, cbTx);
    fTxBusy_ = TRUE;
    TRACE_FORMAT(kTraceSource, "NBusTxThread() Send %d Bytes, msg-len := %d", static_cast<int>(cbTx),
                 static_cast<int>(abTxBufTemp[1]));
    const DWORD msgLengthBlock = pConst_->dwWritePieceBytes;
    for (DWORD dwDone = 0; dwDone < cbTx;) {
        const bool fFullPiece = cbTx - dwDone >= msgLengthBlock;
        const DWORD dwPiece = fFullPiece ? msgLengthBlock : cbTx - dwDone;
        DWORD dwWritten = dwPiece;
        if (!ComWrite(pComPort_, abTxBufTemp + dwDone, &dwWritten)) {
            // The remaining pieces still go out: the receiver then sees a
            // wrong echo instead of a half telegram on the bus.
            TRACE_LINE(kTraceSource, fFullPiece ? "NBusTxThread() Send Error1" : "NBusTxThread() Send Error2");
            fTxBusy_ = FALSE;
            ReportError(IDS_TX_FAILURE);
            fRxError_ = TRUE;
        }
        dwDone += dwPiece;
    }
    LogOwnTelegram(abTxBufTemp, cbTx, kLogTx);
}

DWORD WINAPI NBusLink::TxThread(LPVOID lpParameter)
{
    NBusLink* pLink = static_cast<NBusLink*>(lpParameter);
    while (pLink->WaitForRunOrExit()) {
        if (pLink->fAdapterLine_) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        WaitForSingleObject(pLink->hevTxRequest_, INFINITE);
        WaitForSingleObject(pLink->hevLineIdle_, INFINITE);
        if (pLink->fExit_) break;
        if (!pLink->steps_.Enter(NTK_TRANSMIT)) continue;
        // A request event set again by a later try while this thread waited
        // for the idle line finds the telegram taken: one try, one telegram.
        if (InterlockedExchange(&pLink->lTxWanted_, 0)) {
            // The line is busy from the first byte on; the receiver declares
            // it idle again dwLineIdleMs after the last one (the echo's, or
            // this write's when no echo comes).
            ResetEvent(pLink->hevLineIdle_);
            pLink->WriteTelegram();
            InterlockedExchange(&pLink->lTxWrote_, 1);
            SetEvent(pLink->hevRxWake_);
        }
        NBusStepEnd(pLink, NTK_TRANSMIT);
        pLink->steps_.Leave(NTK_TRANSMIT);
    }
    pLink->fTxDone_ = TRUE;
    return 0;
}

// ---- receive thread -------------------------------------------------------------------

struct NBusLink::RxContext {
    MsTimeout tmrTx;      // line-idle timer, restarted by every byte and every write
    bool fLineIdle;       // hevLineIdle is set for the current quiet spell
};

// Whether the receiver must leave what it is doing: a stop, the exit, or a
// state asked for.
bool NBusLink::RxMustLeave() const
{
    return fExit_ || !lRun_ || lRxRequest_ != RXQ_NONE;
}

// At the start of every pass: the state asked for, and a write of the
// transmit thread (which cleared hevLineIdle), taken over by this thread.
void NBusLink::RxTakeRequests(RxContext* pCtx)
{
    if (InterlockedExchange(&lTxWrote_, 0)) {
        TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
        pCtx->fLineIdle = false;
    }
    switch (InterlockedExchange(&lRxRequest_, RXQ_NONE)) {
    case RXQ_PARK:
        // Whatever was arriving belongs to the line before the reconnect.
        cbRxAsm_ = 0;
        cbRxIn_ = 0;
        fRxGapSeen_ = false;
        iRxState_ = NRS_IDLE;
        break;
    case RXQ_LISTEN:
        cbRxAsm_ = 0;
        pCtx->fLineIdle = true;
        SetEvent(hevLineIdle_);
        iRxState_ = NRS_ADDRESS;
        break;
    case RXQ_LISTEN_BLOCKS:
        cbRxAsm_ = 0;
        iRxState_ = NRS_BLOCK_FIRST;
        break;
    default: break;
    }
}

// Reads cbWanted bytes of a telegram into pb: first what an earlier wait
// read ahead, then from the port (RxReadPort).
NBusLink::RxRead NBusLink::RxReadBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun)
{
    DWORD cbGot = 0;
    while (cbGot < cbWanted && iRxIn_ < cbRxIn_) pb[cbGot++] = abRxIn_[iRxIn_++];
    if (cbGot < cbWanted && fRxGapSeen_) {
        fRxGapSeen_ = false;
        *pcbGot = cbGot;
        return RXR_SHORT;
    }
    DWORD cbPort = 0;
    const RxRead read = cbGot < cbWanted ? RxReadPort(pb + cbGot, cbWanted - cbGot, &cbPort, fWholeRun) : RXR_DONE;
    *pcbGot = cbGot + cbPort;
    return read;
}

// Reads cbWanted bytes from the port, ending at a gap of kRxGapReadTimeouts
// x the read time-out; fWholeRun for bytes whose end times nothing
// (ComReadRun). RXR_LEFT when a stop, the exit or a request came first; a
// write of the transmit thread (its echo is what is being read) does not
// end the read.
NBusLink::RxRead NBusLink::RxReadPort(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun)
{
    DWORD cbGot = 0;
    const DWORD dwGapMs = kRxGapReadTimeouts * pConst_->dwReadTimeoutMs;
    while (cbGot < cbWanted) {
        DWORD cb = cbWanted - cbGot;
        const ComRxResult result =
            fWholeRun ? ComReadRun(pComPort_, pb + cbGot, &cb, dwGapMs, &hevRxWake_, 1, nullptr)
                      : ComReadGap(pComPort_, pb + cbGot, &cb, dwGapMs, &hevRxWake_, 1, nullptr);
        cbGot += cb;
        if (result == CRX_DATA) break;
        if (result != CRX_EVENT) {
            *pcbGot = cbGot;
            return RXR_SHORT;
        }
        if (RxMustLeave()) {
            *pcbGot = cbGot;
            return RXR_LEFT;
        }
    }
    *pcbGot = cbGot;
    return RXR_DONE;
}

// The echo of our own telegram: its length is known and its end times
// nothing (the line stays busy for the answer), so once its first byte is
// in, the rest is let gather and read in one call instead of a wake-up per
// byte. The states then take it from the read-ahead like any telegram.
void NBusLink::RxGatherEcho()
{
    fRxGapSeen_ = false;
    const DWORD cbTx = cbTx_;
    if (!fEchoPending_ || !fTxBusy_ || cbRxIn_ >= cbTx || cbTx > sizeof(abRxIn_)) return;
    DWORD cbGot = 0;
    const RxRead read = RxReadPort(abRxIn_ + cbRxIn_, cbTx - cbRxIn_, &cbGot, true);
    cbRxIn_ += cbGot;
    fRxGapSeen_ = read == RXR_SHORT;
}

void NBusLink::RxIdle()
{
    WaitForSingleObject(hevRxWake_, INFINITE);
}

// Each returns whether the next pass follows at once.
bool NBusLink::RxAddress(RxContext* pCtx)
{
    if (iRxIn_ >= cbRxIn_) {
        // Until the line has been quiet for dwLineIdleMs the wait ends then;
        // after that only bytes, a stop or a request end it.
        const DWORD dwWaitMs = pCtx->fLineIdle ? INFINITE : TimeoutRemainingMs(&pCtx->tmrTx);
        DWORD cb = sizeof(abRxIn_);
        const ComRxResult result = ComRxWait(pComPort_, abRxIn_, &cb, &hevRxWake_, 1, dwWaitMs, nullptr);
        if (result == CRX_DATA) {
            cbRxIn_ = cb;
            iRxIn_ = 0;
            RxGatherEcho();
        } else {
            if (result == CRX_TIMEOUT && !pCtx->fLineIdle && TimeoutExpired(&pCtx->tmrTx)) {
                pCtx->fLineIdle = true;
                SetEvent(hevLineIdle_);
            }
            return false;
        }
    }
    if (pCtx->fLineIdle) ResetEvent(hevLineIdle_);
    pCtx->fLineIdle = false;
    TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
    abRxAsm_[0] = abRxIn_[iRxIn_++];
    cbRxAsm_ = 1;
    iRxState_ = NRS_LENGTH;
    return true;
}

void NBusLink::RxRestart()
{
    cbRxAsm_ = 0;
    iRxState_ = NRS_ADDRESS;
}

// A telegram cut short: by a gap, logged with idText; or left for a stop or
// a request, which the next pass takes (nothing logged). The line counts as
// idle dwLineIdleMs from now: it has been quiet for a gap already.
void NBusLink::RxShort(RxContext* pCtx, RxRead read, UINT idText)
{
    TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
    if (read == RXR_SHORT) LogRxError(abRxAsm_, cbRxAsm_, idText);
    RxRestart();
}

bool NBusLink::RxLength(RxContext* pCtx)
{
    BYTE b = 0;
    DWORD cb = 0;
    const RxRead read = RxReadBytes(&b, 1, &cb);
    if (read != RXR_DONE) {
        RxShort(pCtx, read, IDS_TIMEOUT);
        return false;
    }
    TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
    if (b < pConst_->bMinLength || b > pConst_->bMaxLength) {
        TRACE_FORMAT(kTraceSource, "NBusRxThread() b == %d", static_cast<int>(b));
        LogRxError(abRxAsm_, cbRxAsm_, IDS_INVALID_LENGTH);
        RxRestart();
        return false;
    }
    abRxAsm_[1] = b;
    cbRxAsm_ = 2;
    iRxState_ = NRS_REST;
    return true;
}

bool NBusLink::RxRest(RxContext* pCtx)
{
    const DWORD cbWanted = abRxAsm_[1];
    DWORD cb = 0;
    const RxRead read = RxReadBytes(abRxAsm_ + kNBusCommandOffset, cbWanted, &cb);
    cbRxAsm_ += cb;
    if (read != RXR_DONE) {
        RxShort(pCtx, read, IDS_TIMEOUT);
        return false;
    }
    TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
    if (XorBytes(abRxAsm_, cbRxAsm_) != 0) {
        LogRxError(abRxAsm_, cbRxAsm_, IDS_CHECKSUM);
        RxRestart();
        return false;
    }
    memcpy(abRxAnswer_, abRxAsm_, cbRxAsm_);
    cbRxAnswer_ = cbRxAsm_;
    cbRxAsm_ = 0;
    iRxState_ = NRS_COMPLETE;
    return true;
}

void NBusLink::RxComplete()
{
    iRxState_ = NRS_ADDRESS;
    const BYTE* pb = abRxAnswer_;
    const DWORD cb = cbRxAnswer_;
    if (fEchoPending_ && fTxBusy_) {
        fTxBusy_ = FALSE;
        if (pb[0] == bAddrTx_ && cb == cbTx_ && memcmp(pb, abTxBuf_, cb) == 0) {
            fEchoPending_ = FALSE;
            return;
        }
        LogOwnTelegram(pb, cb, kLogRx);
        ReportError(IDS_WRONG_ECHO);
        fRxError_ = TRUE;
        SetEvent(hevAnswer_);
    } else if (pb[0] == bAddrRx_ && !fEchoPending_) {
        // Only after the own echo: a telegram that comes while the request
        // is still waiting to be written (a second answer to the one before)
        // would otherwise complete this exchange with that one's data.
        LogTelegram(pb, static_cast<int>(cb), kLogRx);
        if (pfnSink_) pfnSink_(pvSink_, pb, cb);
        fRxError_ = FALSE;
        SetEvent(hevAnswer_);
    } else {
        LogTelegram(pb, static_cast<int>(cb), kLogRx);
        if (pfnSink_) pfnSink_(pvSink_, pb, cb);
    }
}

bool NBusLink::RxBlockFirst()
{
    SetEvent(hevLineIdle_);
    if (iRxIn_ >= cbRxIn_) {
        DWORD cb = sizeof(abRxIn_);
        if (ComRxWait(pComPort_, abRxIn_, &cb, &hevRxWake_, 1, INFINITE, nullptr) != CRX_DATA) return false;
        cbRxIn_ = cb;
        iRxIn_ = 0;
        fRxGapSeen_ = false;  // it spoke of the bytes read ahead before
    }
    abRxAsm_[0] = abRxIn_[iRxIn_++];
    cbRxAsm_ = 1;
    iRxState_ = NRS_BLOCK_REST;
    return true;
}

void NBusLink::RxBlockRestart()
{
    cbRxAsm_ = 0;
    iRxState_ = NRS_BLOCK_FIRST;
}

bool NBusLink::RxBlockRest()
{
    const DWORD cbWanted = NBusBlockBytesExpected(*pbVersion_, abRxAsm_[0], fEchoPending_, abTxBuf_[0]);
    if (cbWanted == 0) {
        RxBlockRestart();
        return false;
    }
    DWORD cb = 0;
    const RxRead read = RxReadBytes(abRxAsm_ + 1, cbWanted, &cb, fEchoPending_ != FALSE);
    cbRxAsm_ += cb;
    if (read != RXR_DONE) {
        // Only what arrived of this block: the last answer is an earlier one's.
        if (read == RXR_SHORT) LogRxError(abRxAsm_, cbRxAsm_, IDS_TIMEOUT);
        RxBlockRestart();
        return false;
    }
    if (XorBytes(abRxAsm_, cbRxAsm_) != 0) {
        LogRxError(abRxAsm_, cbRxAsm_, IDS_CHECKSUM);
        RxBlockRestart();
        return false;
    }
    memcpy(abRxAnswer_, abRxAsm_, cbRxAsm_);
    cbRxAnswer_ = cbRxAsm_;
    cbRxAsm_ = 0;
    iRxState_ = NRS_BLOCK_COMPLETE;
    return true;
}

void NBusLink::RxBlockComplete()
{
    iRxState_ = NRS_BLOCK_FIRST;
    const BYTE* pb = abRxAnswer_;
    const DWORD cb = cbRxAnswer_;
    if (fEchoPending_) {
        if (cb == cbTx_ && memcmp(pb, abTxBuf_, cb) == 0) {
            fEchoPending_ = FALSE;
            return;
        }
        LogRxError(pb, cb, IDS_WRONG_ECHO);
        fRxError_ = TRUE;
        SetEvent(hevAnswer_);
        return;
    }
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    fRxError_ = FALSE;
    SetEvent(hevAnswer_);
}

// One pass of the state machine. No pass sleeps: every wait is inside the
// states, on the port and the wake event. (What each state returns, whether
// the next pass follows at once, is what the line's timing table says.)
bool NBusLink::RxPass(RxContext* pCtx)
{
    switch (iRxState_) {
    case NRS_ADDRESS: return RxAddress(pCtx);
    case NRS_LENGTH: return RxLength(pCtx);
    case NRS_REST: return RxRest(pCtx);
    case NRS_COMPLETE: RxComplete(); return false;
    case NRS_PARK: iRxState_ = NRS_IDLE; return false;
    case NRS_BLOCK_FIRST: return RxBlockFirst();
    case NRS_BLOCK_REST: return RxBlockRest();
    case NRS_BLOCK_COMPLETE: RxBlockComplete(); return false;
    default: RxIdle(); return false;
    }
}

DWORD WINAPI NBusLink::RxThread(LPVOID lpParameter)
{
    NBusLink* pLink = static_cast<NBusLink*>(lpParameter);
    RxContext ctx = {};
    TimeoutStart(&ctx.tmrTx, pLink->pConst_->dwLineIdleMs);
    while (pLink->WaitForRunOrExit()) {
        if (pLink->fAdapterLine_) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        if (!pLink->steps_.Enter(NTK_RECEIVE)) continue;
        pLink->RxTakeRequests(&ctx);
        pLink->RxPass(&ctx);
        NBusStepEnd(pLink, NTK_RECEIVE);
        pLink->steps_.Leave(NTK_RECEIVE);
    }
    pLink->fRxDone_ = TRUE;
    return 0;
}
