#include "devices/nbus/nbus_link.h"

#include <cstring>

#include "core/kline_wakeup.h"
#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/adapter_connect.h"
#include "core/nbus_shared.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSLINE";


const int kLogTx = 0;
const int kLogRx = 1;

const DWORD kThreadEndPollMs = 10;

// The family's minimum adapter: library, driver, hardware and firmware.
const DWORD kMinDllVersion = 0x10001;
const DWORD kMinDriverVersion = 0x10000;
const DWORD kMinHwRevision = 0x10001;

LineStepEndSeam<NBusLink, NBusThreadKind> stepEndSeam;

BYTE XorBytes(const BYTE* pb, DWORD cb)
{
    BYTE b = 0;
    for (DWORD i = 0; i < cb; i++) b ^= pb[i];
    return b;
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
    LogRxTelegram(pb, cb);
    ReportError(idText);
}

// Received bytes that may be the own telegram coming back (its echo still
// awaited, or the own address first) keep its secret masked: a spoilt echo
// of the security-access telegram, cut short by a gap or with a bad
// checksum, showed the key in clear.
void NBusLink::LogRxTelegram(const BYTE* pb, DWORD cb) const
{
    if (cbMask_ && (fEchoPending_ || (cb > 0 && pb[0] == bAddrTx_)))
        LogOwnTelegram(pb, cb, kLogRx);
    else
        LogTelegram(pb, static_cast<int>(cb), kLogRx);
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
    stepEndSeam.Set(pfnHook);
}

void NBusStepEnd(const NBusLink* pLink, NBusThreadKind kind)
{
    stepEndSeam.Call(pLink, kind);
}

// ---- life ---------------------------------------------------------------------

namespace {

// The family's line keeps the suspension its modules may ask for (Resume)
// and reads its own echo whole.
const LineLinkSetup kNBusLinkSetup = {kTraceSource, &kNBusThreadEnd, TRUE, TRUE};

}  // namespace

BOOL NBusLink::Init(const NBusLineConstants* pConst, const volatile BYTE* pbVersion)
{
    *this = NBusLink();
    pConst_ = pConst;
    pConstRecord_ = pConst;
    pbVersion_ = pbVersion;
    bAddrTx_ = pConst->bAddrTx;
    bAddrRx_ = pConst->bAddrRx;
    DWORD dwRxThreadId = 0;
    DWORD dwTxThreadId = 0;
    if (!InitLink(&kNBusLinkSetup, &dwRxThreadId, &dwTxThreadId)) return FALSE;
    TRACE_FORMAT(kTraceSource, "InitNBus - NBusRxThread ID: %u", static_cast<unsigned>(dwRxThreadId));
    TRACE_FORMAT(kTraceSource, "InitNBus - NBusTxThread ID: %u", static_cast<unsigned>(dwTxThreadId));
    return TRUE;
}

void NBusLink::UseConstantsCopy(const NBusLineConstants* pCopy)
{
    pConst_ = pCopy ? pCopy : pConstRecord_;
}

const NBusLineConstants* NBusLink::Constants() const
{
    return pConst_;
}

DWORD NBusLink::LineIdleMs() const
{
    return pConst_->dwLineIdleMs;
}

DWORD NBusLink::ReadTimeoutMs() const
{
    return pConst_->dwReadTimeoutMs;
}

DWORD NBusLink::ParkBoundMs() const
{
    return pConst_->dwParkBoundMs;
}

// The address and the length byte.
DWORD NBusLink::RxHeaderBytes() const
{
    return kNBusCommandOffset;
}

void NBusLink::StepEnd(DWORD kind) const
{
    NBusStepEnd(this, static_cast<NBusThreadKind>(kind));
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

void NBusLink::ResetForRun()
{
    cbRxAsm_ = 0;
    bAddrTx_ = pConst_->bAddrTx;
    bAddrRx_ = pConst_->bAddrRx;
}

// ---- preparing the line -----------------------------------------------------------

BOOL NBusLink::WakeUpFast()
{
    return pComPort_ ? KLineWakeupFast(pComPort_) : FALSE;
}

void NBusLink::Listen()
{
    PostRx(RXQ_LISTEN);
}

void NBusLink::ListenForBlocks()
{
    PostRx(RXQ_LISTEN_BLOCKS);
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
        if (RunEnded()) {
            GiveUpTelegram();
            return FALSE;
        }
        if (WaitTryAnswer(pConst_->dwAnswerTimeoutMs)) return TRUE;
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
        if (RunEnded()) break;
        if (WaitTryAnswer(kNBusBlockAnswerMs)) {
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
    for (DWORD n = 0; n < kNBusBlockTries && !RunEnded(); n++)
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

BYTE NBusLink::AnswerAddress() const
{
    return bAddrRx_;
}

// ---- the transmit thread's part -----------------------------------------------------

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

// ---- the receive states ---------------------------------------------------------------

void NBusLink::RxTakeRequest(LONG lRequest, LineRxContext* pCtx)
{
    switch (lRequest) {
    case RXQ_PARK:
        // Whatever was arriving belongs to the line before the reconnect.
        cbRxAsm_ = 0;
        RxDropReadAhead();
        iRxState_ = NRS_IDLE;
        break;
    case RXQ_LISTEN:
        cbRxAsm_ = 0;
        RxListenIdle(pCtx);
        iRxState_ = NRS_ADDRESS;
        break;
    case RXQ_LISTEN_BLOCKS:
        cbRxAsm_ = 0;
        iRxState_ = NRS_BLOCK_FIRST;
        break;
    default: break;
    }
}

// Each returns whether the next pass follows at once.
bool NBusLink::RxAddress(LineRxContext* pCtx)
{
    BYTE b = 0;
    if (!RxFirstByte(pCtx, &b)) return false;
    abRxAsm_[0] = b;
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
void NBusLink::RxShort(LineRxContext* pCtx, LineRxRead read, UINT idText)
{
    RxIdleTimerNow(pCtx);
    if (read == LRR_SHORT) LogRxError(abRxAsm_, cbRxAsm_, idText);
    RxRestart();
}

bool NBusLink::RxLength(LineRxContext* pCtx)
{
    BYTE b = 0;
    DWORD cb = 0;
    const LineRxRead read = RxReadBytes(&b, 1, &cb);
    if (read != LRR_DONE) {
        RxShort(pCtx, read, IDS_TIMEOUT);
        return false;
    }
    RxIdleTimerNow(pCtx);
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

bool NBusLink::RxRest(LineRxContext* pCtx)
{
    const DWORD cbWanted = abRxAsm_[1];
    DWORD cb = 0;
    DWORD dwLastByteUs = 0;
    const LineRxRead read = RxReadLastBytes(abRxAsm_ + kNBusCommandOffset, cbWanted, &cb, &dwLastByteUs);
    cbRxAsm_ += cb;
    if (read != LRR_DONE) {
        RxShort(pCtx, read, IDS_TIMEOUT);
        return false;
    }
    RxIdleFrom(pCtx, dwLastByteUs);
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
        if (pb[0] == bAddrTx_ && RxIsOwnTelegram(pb, cb)) {
            fEchoPending_ = FALSE;
            return;
        }
        LogOwnTelegram(pb, cb, kLogRx);
        ReportError(IDS_WRONG_ECHO);
        FailWaitingExchange();
    } else if (pb[0] == bAddrRx_ && !fEchoPending_) {
        // Only after the own echo: a telegram that comes while the request
        // is still waiting to be written (a second answer to the one before)
        // would otherwise complete this exchange with that one's data.
        LogTelegram(pb, static_cast<int>(cb), kLogRx);
        if (pfnSink_) pfnSink_(pvSink_, pb, cb);
        fRxError_ = FALSE;
        RxAnswerGiven();
    } else {
        LogRxTelegram(pb, cb);
        if (pfnSink_) pfnSink_(pvSink_, pb, cb);
    }
}

bool NBusLink::RxBlockFirst(LineRxContext* pCtx)
{
    BYTE b = 0;
    if (!RxBlockFirstByte(pCtx, &b)) return false;
    abRxAsm_[0] = b;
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
    const LineRxRead read = RxReadBytes(abRxAsm_ + 1, cbWanted, &cb, fEchoPending_ != FALSE);
    cbRxAsm_ += cb;
    if (read != LRR_DONE) {
        // Only what arrived of this block: the last answer is an earlier one's.
        if (read == LRR_SHORT) LogRxError(abRxAsm_, cbRxAsm_, IDS_TIMEOUT);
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
        if (RxIsOwnTelegram(pb, cb)) {
            fEchoPending_ = FALSE;
            return;
        }
        LogRxError(pb, cb, IDS_WRONG_ECHO);
        FailWaitingExchange();
        return;
    }
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    fRxError_ = FALSE;
    RxAnswerReady();
}

// One pass of the state machine. (What each state returns, whether the next
// pass follows at once, is what the line's timing table says.)
void NBusLink::RxPass(LineRxContext* pCtx)
{
    switch (iRxState_) {
    case NRS_ADDRESS: RxAddress(pCtx); break;
    case NRS_LENGTH: RxLength(pCtx); break;
    case NRS_REST: RxRest(pCtx); break;
    case NRS_COMPLETE: RxComplete(); break;
    case NRS_PARK: iRxState_ = NRS_IDLE; break;
    case NRS_BLOCK_FIRST: RxBlockFirst(pCtx); break;
    case NRS_BLOCK_REST: RxBlockRest(); break;
    case NRS_BLOCK_COMPLETE: RxBlockComplete(); break;
    default: RxIdle(); break;
    }
}
