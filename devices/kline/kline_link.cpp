#include "devices/kline/kline_link.h"

#include <cstring>

#include "core/protocol.h"
#include "core/trace.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "KLINELINE";

const int kLogTx = 0;
const int kLogRx = 1;

const DWORD kThreadEndPollMs = 10;

LineStepEndSeam<KLineLink, KLineThreadKind> stepEndSeam;

BYTE SumBytes(const BYTE* pb, DWORD cb)
{
    BYTE b = 0;
    for (DWORD i = 0; i < cb; i++) b = static_cast<BYTE>(b + pb[i]);
    return b;
}

DWORD IsoFrame(BYTE bTarget, BYTE bSource, const BYTE* pbData, DWORD cbData, BYTE* pbOut)
{
    if (cbData == 0 || cbData > kKLineFormatLengthMask || cbData + kKLineIsoOverheadBytes > kKLineBufferBytes)
        return 0;
    pbOut[0] = static_cast<BYTE>(kKLineFormatFlag + cbData);
    pbOut[kKLineTargetOffset] = bTarget;
    pbOut[kKLineSourceOffset] = bSource;
    memcpy(pbOut + kKLineDataOffset, pbData, cbData);
    pbOut[kKLineDataOffset + cbData] = SumBytes(pbOut, kKLineDataOffset + cbData);
    return cbData + kKLineIsoOverheadBytes;
}

DWORD IsoLengthOf(BYTE bFirst, BYTE bMinData, BYTE bMaxData)
{
    if (!(bFirst & kKLineFormatFlag)) return 0;
    const DWORD n = bFirst & kKLineFormatLengthMask;
    if (n < bMinData || n > bMaxData) return 0;
    return n + kKLineIsoOverheadBytes;
}

BOOL IsoCheckOk(const BYTE* pb, DWORD cb)
{
    return cb > 0 && SumBytes(pb, cb - 1) == pb[cb - 1];
}

void LogRxError(const BYTE* pb, DWORD cb, UINT idText)
{
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    AddProtocolLineById(idText, PLC_ERROR);
}

}  // namespace

// As the N-Bus family's: sent messages served meanwhile, a thread ending may
// be inside a send to the user-interface thread.
const LineThreadEnd kKLineThreadEnd = {kKLineThreadEndWaitMs, kThreadEndPollMs, LEP_ALWAYS};

const KLineFramer KLineIsoFramer = {IsoFrame, IsoLengthOf, IsoCheckOk, kKLineTargetOffset, 0, FALSE};

namespace {

KLineLineConstants OrvikLine()
{
    KLineLineConstants c;
    c.bTarget = 0x9D;
    c.bSource = 0x9A;
    return c;
}

}  // namespace

const KLineLineConstants KLineConstantsOrvik = OrvikLine();

void KLineFillComSettings(const KLineLineConstants* pConst, DWORD dwPort, ComSettings* pSettings)
{
    pSettings->dwPort = dwPort;
    pSettings->dwBaud = pConst->dwBaud;
    pSettings->bByteSize = pConst->bByteSize;
    pSettings->bParity = pConst->bParity;
    pSettings->bStopBits = pConst->bStopBits;
    pSettings->bFlowMode = pConst->bFlowMode;
    pSettings->dwReadTimeout = pConst->dwReadTimeoutMs;
    pSettings->dwWriteTimeout = pConst->dwWriteTimeoutMs;
}

void KLineSetStepEndHook(KLineStepEndHook pfnHook)
{
    stepEndSeam.Set(pfnHook);
}

void KLineStepEnd(const KLineLink* pLink, KLineThreadKind kind)
{
    stepEndSeam.Call(pLink, kind);
}

// ---- life ---------------------------------------------------------------------

namespace {

// The echo's rest and the answer's header in one read after the echo's
// first byte, as the N-Bus family's.
const LineLinkSetup kKLineLinkSetup = {kTraceSource, &kKLineThreadEnd, FALSE, TRUE};

}  // namespace

BOOL KLineLink::Init(const KLineLineConstants* pConst)
{
    *this = KLineLink();
    pConst_ = pConst;
    bTarget_ = pConst->bTarget;
    bSource_ = pConst->bSource;
    return InitLink(&kKLineLinkSetup, nullptr, nullptr);
}

DWORD KLineLink::LineIdleMs() const
{
    return pConst_->dwLineIdleMs;
}

DWORD KLineLink::ReadTimeoutMs() const
{
    return pConst_->dwReadTimeoutMs;
}

DWORD KLineLink::ParkBoundMs() const
{
    return kKLineParkBoundMs;
}

// The format byte, or a frame's bytes up to its length byte.
DWORD KLineLink::RxHeaderBytes() const
{
    return pConst_->pFramer->dwLengthOffset + 1;
}

void KLineLink::StepEnd(DWORD kind) const
{
    KLineStepEnd(this, static_cast<KLineThreadKind>(kind));
}

// ---- a run --------------------------------------------------------------------

BOOL KLineLink::OpenCom(const ComSettings* pSettings)
{
    return OpenComLine(pSettings);
}

void KLineLink::UseAdapter(NusbHandle* hUsb)
{
    if (hUsb) hUsb_ = hUsb;
    fAdapterLine_ = TRUE;
}

void KLineLink::ResetForRun()
{
    iRxPos_ = 0;
    bTarget_ = pConst_->bTarget;
    bSource_ = pConst_->bSource;
}

// A unit that takes its request a byte at a time gets a pause after each.
bool KLineLink::RxEchoPaced() const
{
    return pConst_->dwByteGapMs != 0;
}

// ---- preparing the line ---------------------------------------------------------

BOOL KLineLink::WakeUp(BOOL (*pfnPattern)(ComPort* pPort))
{
    return pComPort_ && pfnPattern ? pfnPattern(pComPort_) : FALSE;
}

KLineKeyResult KLineLink::ReadKeyBytes()
{
    const DWORD cbKeys = pConst_->cbKeyBytes;
    if (cbKeys == 0 || cbKeys > kKLineMaxKeyBytes) return KKR_OK;
    BYTE ab[kKLineMaxKeyBytes] = {};
    DWORD cb = cbKeys;
    const BOOL fAll = pComPort_ && ComReadTimed(pComPort_, ab, &cb);
    if (!fAll) {
        if (pComPort_ && cb) LogTelegram(ab, static_cast<int>(cb), kLogRx);
        AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
        return KKR_MISSING;
    }
    LogTelegram(ab, static_cast<int>(cbKeys), kLogRx);
    if (ab[0] != pConst_->pbKeyBytes[0]) {
        AddProtocolLineById(IDS_INVALID_RESPONSE, PLC_ERROR);
        return KKR_NO_SYNC;
    }
    if (memcmp(ab + 1, pConst_->pbKeyBytes + 1, cbKeys - 1) != 0) {
        AddProtocolLineById(IDS_INVALID_KEYWORD, PLC_ERROR);
        return KKR_WRONG_KEY;
    }
    return KKR_OK;
}

// Asks the receiver for a state change and waits until it has taken it, so
// that no byte of the next telegram meets the receiver in its old state.
BOOL KLineLink::RequestRx(RxRequest request, DWORD dwState)
{
    const LineRxAsk ask = AskRx(request, dwState, kKLineParkBoundMs);
    if (ask == LRA_LATE)
        TRACE_FORMAT(kTraceSource, "RequestRx(%d) the receive thread did not follow", static_cast<int>(request));
    return ask == LRA_TAKEN;
}

BOOL KLineLink::EnterBlockMode(BOOL fReconfigure)
{
    if (fAdapterLine_) return AdapterSetBlock(kKLineBlockBaud);
    if (fReconfigure && (!Park() || !ComConfigure(pComPort_, &pComPort_->settings))) return FALSE;
    return RequestRx(RXQ_BLOCK, RX_BLOCK_FIRST);
}

BOOL KLineLink::LeaveBlockMode()
{
    if (fAdapterLine_) return TRUE;
    if (!Park() || !ComConfigure(pComPort_, &pComPort_->settings)) return FALSE;
    return RequestRx(RXQ_TELEGRAMS, RX_FORMAT);
}

BOOL KLineLink::AdapterSetBlock(WORD wBaud)
{
    return hUsb_ ? _NUSB_KLINE_SetBlock(hUsb_, wBaud) != 0 : FALSE;
}

void KLineLink::ResetAndCloseAdapter()
{
    CloseAdapter();
}

// A unit that speaks first may be heard before the wait for it begins: the
// wait takes the first answer from here on.
void KLineLink::Listen()
{
    dwTaken_ = static_cast<DWORD>(lRxAnswers_);
    PostRx(RXQ_LISTEN);
}

UsbConnectResult KLineLink::ConnectAdapter(DWORD dwIndex, NusbVersion* pVersions, DWORD* pdwSerial)
{
    NusbHandle* hUsb = nullptr;
    UsbConnectResult result = UsbAdapterOpen(dwIndex, pConst_->bFirmware, &pConst_->usbMinimum, &hUsb, pVersions);
    if (result == UCR_OK) result = UsbAdapterResetAndStart(&hUsb, pdwSerial);
    hUsb_ = hUsb;
    return result;
}

// ---- exchanges --------------------------------------------------------------------

void KLineLink::SetAddresses(BYTE bTarget, BYTE bSource)
{
    bTarget_ = bTarget;
    bSource_ = bSource;
}

void KLineLink::RestoreAddresses()
{
    SetAddresses(pConst_->bTarget, pConst_->bSource);
}

BOOL KLineLink::Frame(const BYTE* pbData, DWORD cbData)
{
    if (cbData == 0 || cbData > pConst_->bMaxData) return FALSE;
    const DWORD cb = pConst_->pFramer->pfnFrame(bTarget_, bSource_, pbData, cbData, abTxBuf_);
    if (cb == 0) return FALSE;
    cbTx_ = cb;
    iMask_ = iMaskPending_;
    cbMask_ = cbMaskPending_;
    cbMaskPending_ = 0;
    return TRUE;
}

void KLineLink::MaskNextTelegram(DWORD iFrom, DWORD cbMask)
{
    iMaskPending_ = iFrom;
    cbMaskPending_ = cbMask;
}

void KLineLink::LogOwnTelegram(const BYTE* pb, DWORD cb, int iKind) const
{
    LogTelegramMasked(pb, static_cast<int>(cb), iKind, static_cast<int>(iMask_), static_cast<int>(cbMask_));
}

// While the own echo is awaited, what came may be (part of) it: its secret
// bytes stay masked.
void KLineLink::LogRxFault(const BYTE* pb, DWORD cb, UINT idText) const
{
    if (fEchoPending_) LogOwnTelegram(pb, cb, kLogRx);
    else LogTelegram(pb, static_cast<int>(cb), kLogRx);
    AddProtocolLineById(idText, PLC_ERROR);
}

BOOL KLineLink::Exchange(const BYTE* pbData, DWORD cbData)
{
    const BOOL fSend = cbData > 0;
    if (fSend && !Frame(pbData, cbData)) {
        TRACE_FORMAT(kTraceSource, "fTxMsgAndWaitForAnswer() %u data bytes refused", static_cast<unsigned>(cbData));
        return FALSE;
    }
    if (fAdapterLine_) return ExchangeOverAdapter(pConst_->fUsbRaw, fSend);
    // Sending, the answer is the first one after the request; waiting only,
    // the one after the answer taken last.
    DWORD dwSeen = dwTaken_;
    if (fSend) {
        dwSeen = StartTry();
    } else {
        fEchoPending_ = FALSE;
        fRxError_ = FALSE;
    }
    DWORD dwTries = fProbing_ ? pConst_->dwProbeTries : pConst_->dwTries;
    if (!fSend && pConst_->dwFurtherWaitTries && pConst_->dwFurtherWaitTries < dwTries)
        dwTries = pConst_->dwFurtherWaitTries;
    return RunTries(dwSeen, fSend, {pConst_->dwAnswerTimeoutMs, dwTries, TRUE, FALSE});
}

// The tries of one exchange, the first already under way: each waits for
// the answer; a failed one is logged (unless its failure was, where it was
// seen) and, while tries are left, the request goes out again (or, waiting
// only, the wait starts anew).
BOOL KLineLink::RunTries(DWORD dwSeen, BOOL fSend, const TryRules& rules)
{
    for (DWORD dwTry = 0;;) {
        if (RunEnded()) {
            GiveUpTelegram();
            return FALSE;
        }
        if (WaitForAnswer(dwSeen, fSend, rules.dwTimeoutMs)) return TRUE;
        if (RunEnded()) {
            GiveUpTelegram();
            return FALSE;
        }
        if (rules.fFirstWaitEnough) {
            GiveUpTelegram();
            cbRxAnswer_ = 0;
            return TRUE;
        }
        // A failed write or a wrong echo is logged where it was seen.
        const bool fSilent = rules.fSilenceMeansNoAdapter && fEchoPending_ && iRxPos_ == 0;
        if (!fRxError_) AddProtocolLineById(fSilent ? IDS_NO_ADAPTER : IDS_TIMEOUT, PLC_ERROR);
        if (++dwTry >= rules.dwTries) {
            GiveUpTelegram();
            TRACE_LINE(kTraceSource, "RunTries() [LEAVE] FALSE: tries used up");
            return FALSE;
        }
        if (fSend) {
            dwSeen = StartTry();
        } else {
            fRxError_ = FALSE;
        }
    }
}

// A try of the framed telegram: answers handed over before it are not its
// own. The count of answers so far.
DWORD KLineLink::StartTry()
{
    TryTelegram();
    dwTaken_ = static_cast<DWORD>(lTryAnswers_);
    return dwTaken_;
}

// One try's wait for the answer after the dwSeenAnswers-th, which it takes
// into abRxBuf; one already in the ring is taken at once. Only an answer
// handed over after that one counts: the last answer was its handler's
// already, and handing it out again made a waiting handler judge it for
// ever. Sent: a wrong echo ends it (a failed write leaves it to its time).
// A signal of the answer event left from before is waited past.
bool KLineLink::WaitForAnswer(DWORD dwSeenAnswers, BOOL fSent, DWORD dwTimeoutMs)
{
    MsTimeout tmr;
    TimeoutStart(&tmr, dwTimeoutMs);
    for (;;) {
        if (static_cast<DWORD>(lRxAnswers_) != dwSeenAnswers) {
            TakeAnswer(dwSeenAnswers + 1);
            return true;
        }
        const DWORD dwWait = TimeoutRemainingMs(&tmr);
        const bool fSignalled = WaitForSingleObject(hevAnswer_, dwWait) == WAIT_OBJECT_0;
        if (RunEnded()) return false;
        if (fSent && fSignalled && fRxError_) return false;
        if (static_cast<DWORD>(lRxAnswers_) != dwSeenAnswers) continue;
        if (!fSignalled || fRxError_ || TimeoutExpired(&tmr)) return false;
    }
}

// Answer dwAnswer (counted from 1) from the ring into abRxBuf. The receiver
// writes the slot of the answer after its last one before it counts it, so
// a slot is sure while fewer than the ring's size less one answers follow
// it; an answer further back was overwritten: the oldest one sure is taken,
// and the loss traced.
void KLineLink::TakeAnswer(DWORD dwAnswer)
{
    const DWORD kSure = kKLineAnswerRing - 1;
    for (;;) {
        const DWORD dwCount = static_cast<DWORD>(lRxAnswers_);
        // The slots after the count (the receiver writes them before it).
        MemoryBarrier();
        if (dwCount - dwAnswer >= kSure) {
            TRACE_FORMAT(kTraceSource, "TakeAnswer() %u answers not taken in time",
                         static_cast<unsigned>(dwCount - kSure + 1 - dwAnswer));
            dwAnswer = dwCount - kSure + 1;
        }
        const DWORD iSlot = (dwAnswer - 1) % kKLineAnswerRing;
        const DWORD cb = acbRxRing_[iSlot];
        memcpy(abRxAnswer_, aabRxRing_[iSlot], cb);
        cbRxAnswer_ = cb;
        MemoryBarrier();
        if (static_cast<DWORD>(lRxAnswers_) - dwAnswer < kSure) break;
    }
    dwTaken_ = dwAnswer;
}

BOOL KLineLink::ExchangeRaw(const BYTE* pb, DWORD cb)
{
    const BYTE kLeaveBlockFirst = 0x09;
    if (cb == 0 || cb > kKLineBufferBytes) return FALSE;
    memcpy(abTxBuf_, pb, cb);
    cbTx_ = cb;
    cbMask_ = 0;
    if (fAdapterLine_) return ExchangeOverAdapter(TRUE, TRUE);
    const DWORD dwSeen = StartTry();
    // The unit leaves block mode without a word: 09 09 09 counts as sent
    // after its first wait.
    return RunTries(dwSeen, TRUE, {pConst_->dwRawAnswerTimeoutMs, pConst_->dwRawTries, FALSE, pb[0] == kLeaveBlockFirst});
}

// ---- the transmit thread's part ----------------------------------------------------

void KLineLink::WriteTelegram()
{
    BYTE abTx[kKLineBufferBytes];
    const DWORD cbTx = cbTx_;
    memcpy(abTx, abTxBuf_, cbTx);
    fTxBusy_ = TRUE;
    bool fOk = true;
    if (pConst_->dwByteGapMs == 0) {
        DWORD dwWritten = cbTx;
        fOk = ComWrite(pComPort_, abTx, &dwWritten) != FALSE;
    } else {
        // The unit takes the request a byte at a time with a pause after
        // each; the pause is slept but for its last moments (spun whole, it
        // kept a processor busy for the whole request).
        for (DWORD i = 0; i < cbTx; i++) {
            DWORD dwOne = 1;
            if (!ComWrite(pComPort_, abTx + i, &dwOne)) fOk = false;
            MsTimeout tmrGap;
            TimeoutStart(&tmrGap, pConst_->dwByteGapMs);
            TimeoutWait(&tmrGap);
        }
    }
    if (!fOk) {
        // No event: the waiter's answer time runs out and it tries again.
        AddProtocolLineById(IDS_TX_FAILURE, PLC_ERROR);
        fRxError_ = TRUE;
    }
    LogOwnTelegram(abTx, cbTx, kLogTx);
}

// ---- the receive states ---------------------------------------------------------------

void KLineLink::RxTakeRequest(LONG lRequest, LineRxContext* pCtx)
{
    switch (lRequest) {
    case RXQ_PARK:
        iRxPos_ = 0;
        RxDropReadAhead();
        iRxState_ = RX_IDLE;
        break;
    case RXQ_LISTEN:
    case RXQ_TELEGRAMS:
        iRxPos_ = 0;
        RxListenIdle(pCtx);
        iRxState_ = RX_FORMAT;
        break;
    case RXQ_BLOCK:
        iRxPos_ = 0;
        iRxState_ = RX_BLOCK_FIRST;
        break;
    default: break;
    }
}

// Each returns whether the next pass follows at once.
bool KLineLink::RxFormat(LineRxContext* pCtx)
{
    BYTE b = 0;
    if (!RxFirstByte(pCtx, &b)) return false;
    const KLineFramer* pFramer = pConst_->pFramer;
    if (pFramer->dwLengthOffset) {
        const BOOL fBegins = pFramer->pfnBeginsTelegram ? pFramer->pfnBeginsTelegram(b, AnswerAddress())
                                                        : b == AnswerAddress();
        if (!fBegins) return true;   // not a telegram's start: dropped
        abRxRaw_[0] = b;
        iRxPos_ = 1;
        cbRxExpected_ = pFramer->dwLengthOffset + 1;
        iRxState_ = RX_HEADER;
        return true;
    }
    const DWORD cbTelegram = pFramer->pfnLengthOf(b, pConst_->bMinData, pConst_->bMaxData);
    if (cbTelegram == 0 || cbTelegram > kKLineBufferBytes) return true;   // not a format byte: the next one is looked at
    abRxRaw_[0] = b;
    iRxPos_ = 1;
    cbRxExpected_ = cbTelegram;
    iRxState_ = RX_BODY;
    return true;
}

BYTE KLineLink::AnswerAddress() const
{
    return pConst_->pFramer->fAnswerNamesTarget ? bTarget_ : bSource_;
}

void KLineLink::RxRestart()
{
    iRxPos_ = 0;
    iRxState_ = RX_FORMAT;
}

// Reads the telegram on up to cbRxExpected; the line-idle time counts from
// here, or, for the telegram's last byte (fLast), from when it came: its
// bytes are read in one call once they are all in (the header's read
// cannot be, its end is not known). False when it was cut short (by a gap,
// logged; or left for a stop or a request, which the next pass takes) and
// the receiver starts again.
bool KLineLink::RxReadRest(LineRxContext* pCtx, bool fLast)
{
    DWORD cb = 0;
    DWORD dwLastByteUs = 0;
    const LineRxRead read =
        fLast ? RxReadLastBytes(abRxRaw_ + iRxPos_, cbRxExpected_ - iRxPos_, &cb, &dwLastByteUs)
              : RxReadBytes(abRxRaw_ + iRxPos_, cbRxExpected_ - iRxPos_, &cb);
    iRxPos_ += cb;
    if (fLast && read == LRR_DONE) RxIdleFrom(pCtx, dwLastByteUs);
    else RxIdleTimerNow(pCtx);
    if (read == LRR_DONE) return true;
    if (read == LRR_SHORT) LogRxFault(abRxRaw_, iRxPos_, IDS_TIMEOUT);
    RxRestart();
    return false;
}

// The header up to the length byte; a refused length drops what was read.
bool KLineLink::RxHeader(LineRxContext* pCtx)
{
    if (!RxReadRest(pCtx, false)) return false;
    const DWORD cbTelegram =
        pConst_->pFramer->pfnLengthOf(abRxRaw_[cbRxExpected_ - 1], pConst_->bMinData, pConst_->bMaxData);
    if (cbTelegram <= cbRxExpected_ || cbTelegram > kKLineBufferBytes) {
        LogRxFault(abRxRaw_, iRxPos_, IDS_INVALID_LENGTH);
        RxRestart();
        return false;
    }
    cbRxExpected_ = cbTelegram;
    iRxState_ = RX_BODY;
    return true;
}

bool KLineLink::RxBody(LineRxContext* pCtx)
{
    if (!RxReadRest(pCtx, true)) return false;
    if (!pConst_->pFramer->pfnCheckOk(abRxRaw_, cbRxExpected_)) {
        LogRxFault(abRxRaw_, cbRxExpected_, IDS_CHECKSUM);
        RxRestart();
        return false;
    }
    iRxState_ = RX_DONE;
    return true;
}

void KLineLink::HandAnswer(const BYTE* pb, DWORD cb)
{
    // The slot first: the count (RxAnswerGiven) publishes it.
    const DWORD iSlot = static_cast<DWORD>(lRxAnswers_) % kKLineAnswerRing;
    memcpy(aabRxRing_[iSlot], pb, cb);
    acbRxRing_[iSlot] = cb;
    fRxError_ = FALSE;
    RxAnswerGiven();
}

void KLineLink::RxDone()
{
    const DWORD cb = cbRxExpected_;
    iRxPos_ = 0;
    iRxState_ = RX_FORMAT;
    const BYTE* pb = abRxRaw_;
    const DWORD iTarget = pConst_->pFramer->dwTargetOffset;
    if (fEchoPending_ && fTxBusy_) {
        fTxBusy_ = FALSE;
        if (RxIsOwnTelegram(pb, cb)) {
            fEchoPending_ = FALSE;   // the Tx line stands for the echo
            return;
        }
        LogRxFault(pb, cb, IDS_WRONG_ECHO);
        FailWaitingExchange();
        return;
    }
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    // Only after the own echo: a telegram that comes while the request still
    // waits for the idle line is another request's late answer.
    if (!fEchoPending_ && pb[iTarget] == AnswerAddress()) HandAnswer(pb, cb);
}

bool KLineLink::RxBlockFirst(LineRxContext* pCtx)
{
    BYTE b = 0;
    if (!RxBlockFirstByte(pCtx, &b)) return false;
    abRxRaw_[0] = b;
    iRxPos_ = 1;
    iRxState_ = RX_BLOCK_REST;
    return true;
}

// The echo is the whole telegram; an answer is its one byte. A byte that
// comes while a request still waits for its write is another try's late
// answer: it counts for nothing.
bool KLineLink::RxBlockRest()
{
    if (fEchoPending_ && fTxBusy_) {
        const DWORD cbEcho = cbTx_;
        DWORD cb = 0;
        const LineRxRead read = cbEcho > 1 ? RxReadBytes(abRxRaw_ + 1, cbEcho - 1, &cb) : LRR_DONE;
        iRxPos_ += cb;
        if (read != LRR_DONE) {
            if (read == LRR_SHORT) LogRxError(abRxRaw_, iRxPos_, IDS_TIMEOUT);
            iRxPos_ = 0;
            iRxState_ = RX_BLOCK_FIRST;
            return false;
        }
    } else if (fEchoPending_) {
        LogTelegram(abRxRaw_, 1, kLogRx);
        iRxPos_ = 0;
        iRxState_ = RX_BLOCK_FIRST;
        return true;
    }
    cbRxExpected_ = iRxPos_;
    iRxPos_ = 0;
    iRxState_ = RX_BLOCK_DONE;
    return true;
}

void KLineLink::RxBlockDone()
{
    const DWORD cb = cbRxExpected_;
    iRxState_ = RX_BLOCK_FIRST;
    if (fEchoPending_) {
        fTxBusy_ = FALSE;
        if (RxIsOwnTelegram(abRxRaw_, cb)) {
            fEchoPending_ = FALSE;   // the Tx line stands for the echo; the answer byte comes next
            return;
        }
        LogRxError(abRxRaw_, cb, IDS_WRONG_ECHO);
        FailWaitingExchange();
        return;
    }
    LogTelegram(abRxRaw_, static_cast<int>(cb), kLogRx);
    HandAnswer(abRxRaw_, cb);
}

void KLineLink::RxPass(LineRxContext* pCtx)
{
    switch (iRxState_) {
    case RX_FORMAT: RxFormat(pCtx); break;
    case RX_HEADER: RxHeader(pCtx); break;
    case RX_BODY: RxBody(pCtx); break;
    case RX_DONE: RxDone(); break;
    case RX_BLOCK_FIRST: RxBlockFirst(pCtx); break;
    case RX_BLOCK_REST: RxBlockRest(); break;
    case RX_BLOCK_DONE: RxBlockDone(); break;
    default: RxIdle(); break;
    }
}
