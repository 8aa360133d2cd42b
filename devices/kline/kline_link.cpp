#include "devices/kline/kline_link.h"

#include <atomic>
#include <cstring>

#include "core/protocol.h"
#include "core/trace.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "KLINELINE";

const int kLogTx = 0;
const int kLogRx = 1;

const DWORD kRunPollMs = 100;             // every wait on hevRun, so fExit is seen
const DWORD kAdapterIdleMs = 100;         // the adapter line does not use the COM threads
const DWORD kParkPollMs = 10;
const DWORD kThreadEndPollMs = 10;
// A telegram counts as cut short after a gap of this many read time-outs
// (40 ms at 20 ms): what a timed read of one more byte allows. Kept by the
// receiver itself, so a wrong length costs one gap, not (n + 4) x 20 ms.
const DWORD kRxGapReadTimeouts = 2;

std::atomic<KLineStepEndHook> pfnStepEndHook{nullptr};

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

void CloseHandleOnce(HANDLE* ph)
{
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
}

BOOL LinkRunning(const void* pvLink)
{
    const KLineLink* pLink = static_cast<const KLineLink*>(pvLink);
    return pLink->Running() && !pLink->ExitRequested();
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
    pfnStepEndHook.store(pfnHook, std::memory_order_release);
}

void KLineStepEnd(const KLineLink* pLink, KLineThreadKind kind)
{
    const KLineStepEndHook pfnHook = pfnStepEndHook.load(std::memory_order_acquire);
    if (pfnHook) pfnHook(pLink, kind);
}

// ---- life ---------------------------------------------------------------------

BOOL KLineLink::Init(const KLineLineConstants* pConst)
{
    *this = KLineLink();
    pConst_ = pConst;
    bTarget_ = pConst->bTarget;
    bSource_ = pConst->bSource;
    InitLine(LinkRunning, this, kTraceSource);
    hevRun_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevBusReady_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevTxRequest_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevResponse_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevRxWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!hevRun_ || !hevBusReady_ || !hevTxRequest_ || !hevResponse_ || !hevRxWake_) {
        Exit();
        return FALSE;
    }
    if (!StartLineThreads(RxThread, TxThread, this, nullptr, nullptr)) {
        Exit();
        return FALSE;
    }
    return TRUE;
}

BOOL KLineLink::Initialised() const
{
    return hevRun_ != nullptr;
}

void KLineLink::RequestExit()
{
    fExit_ = TRUE;
    InterlockedExchange(&lRun_, 0);
    if (hevRun_) {
        SetEvent(hevRun_);
        ResetEvent(hevRun_);
    }
    if (hevRxWake_) SetEvent(hevRxWake_);
    if (hevResponse_) SetEvent(hevResponse_);
}

BOOL KLineLink::ExitRequested() const
{
    return fExit_;
}

void KLineLink::Exit()
{
    RequestExit();
    EndLineThreads(kKLineThreadEnd, hevBusReady_, hevTxRequest_);
    CloseEvents();
}

void KLineLink::CloseEvents()
{
    CloseHandleOnce(&hevRun_);
    CloseHandleOnce(&hevBusReady_);
    CloseHandleOnce(&hevTxRequest_);
    CloseHandleOnce(&hevResponse_);
    CloseHandleOnce(&hevRxWake_);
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

void KLineLink::Start()
{
    iRxState_ = RX_IDLE;
    lRxRequest_ = RXQ_NONE;
    lTxWanted_ = 0;
    lTxWrote_ = 0;
    iRxPos_ = 0;
    cbRxIn_ = 0;
    iRxIn_ = 0;
    bTarget_ = pConst_->bTarget;
    bSource_ = pConst_->bSource;
    ResetEvent(hevBusReady_);
    ResetEvent(hevTxRequest_);
    ResetEvent(hevResponse_);
    ResetEvent(hevRxWake_);
    InterlockedExchange(&lRun_, 1);
    SetEvent(hevRun_);
}

void KLineLink::Stop()
{
    if (!hevRun_) return;
    InterlockedExchange(&lRun_, 0);
    InterlockedExchange(&lTxWanted_, 0);
    ResetEvent(hevRun_);
    SetEvent(hevBusReady_);
    SetEvent(hevTxRequest_);
    SetEvent(hevRxWake_);
    fTxError_ = TRUE;
    SetEvent(hevResponse_);
}

BOOL KLineLink::Running() const
{
    return hevRun_ && lRun_ != 0;
}

BOOL KLineLink::WaitForRun(DWORD dwMs) const
{
    if (fExit_ || !hevRun_) return FALSE;
    return WaitForSingleObject(hevRun_, dwMs) == WAIT_OBJECT_0 && !fExit_;
}

BOOL KLineLink::InStep(KLineThreadKind kind) const
{
    return steps_.InStep(kind);
}

// ---- preparing the line ---------------------------------------------------------

// The receiver alone writes its state; the park is a request it takes at its
// next pass, so no state it writes when a read ends can overwrite it.
BOOL KLineLink::Park()
{
    InterlockedExchange(&lRxRequest_, RXQ_PARK);
    SetEvent(hevRxWake_);
    for (DWORD dwWaited = 0; lRxRequest_ != RXQ_NONE || iRxState_ != RX_IDLE; dwWaited += kParkPollMs) {
        if (!Running() || fExit_) return FALSE;
        if (dwWaited >= kKLineParkBoundMs) {
            TRACE_LINE(kTraceSource, "Park() the receive thread did not park");
            return FALSE;
        }
        Sleep(kParkPollMs);
    }
    return TRUE;
}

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
    InterlockedExchange(&lRxRequest_, request);
    SetEvent(hevRxWake_);
    for (DWORD dwWaited = 0; lRxRequest_ != RXQ_NONE || iRxState_ != dwState; dwWaited += kParkPollMs) {
        if (!Running() || fExit_) return FALSE;
        if (dwWaited >= kKLineParkBoundMs) {
            TRACE_FORMAT(kTraceSource, "RequestRx(%d) the receive thread did not follow", static_cast<int>(request));
            return FALSE;
        }
        Sleep(kParkPollMs);
    }
    return TRUE;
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

void KLineLink::Listen()
{
    lListenAnswers_ = lAnswers_;
    fListenWait_ = TRUE;
    InterlockedExchange(&lRxRequest_, RXQ_LISTEN);
    SetEvent(hevRxWake_);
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

void KLineLink::SetProbing(BOOL fProbing)
{
    fProbing_ = fProbing;
}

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
    return TRUE;
}

BOOL KLineLink::Exchange(const BYTE* pbData, DWORD cbData)
{
    const BOOL fSend = cbData > 0;
    if (fSend && !Frame(pbData, cbData)) {
        TRACE_FORMAT(kTraceSource, "fTxMsgAndWaitForAnswer() %u data bytes refused", static_cast<unsigned>(cbData));
        return FALSE;
    }
    if (fAdapterLine_) return ExchangeOverAdapter(pConst_->fUsbRaw, fSend);
    // A unit that speaks first may have been heard before this wait began.
    const DWORD dwSeen = static_cast<DWORD>(!fSend && fListenWait_ ? lListenAnswers_ : lAnswers_);
    fListenWait_ = FALSE;
    if (fSend) {
        TryTelegram();
    } else {
        fWaitEcho_ = FALSE;
        fTxError_ = FALSE;
        ResetEvent(hevResponse_);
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
        if (fExit_ || !Running()) {
            GiveUpTelegram();
            return FALSE;
        }
        if (WaitForAnswer(dwSeen, fSend, rules.dwTimeoutMs)) return TRUE;
        if (fExit_ || !Running()) {
            GiveUpTelegram();
            return FALSE;
        }
        if (rules.fFirstWaitEnough) {
            GiveUpTelegram();
            cbRx_ = 0;
            return TRUE;
        }
        // A failed write or a wrong echo is logged where it was seen.
        const bool fSilent = rules.fSilenceMeansNoAdapter && fWaitEcho_ && iRxPos_ == 0;
        if (!fTxError_) AddProtocolLineById(fSilent ? IDS_NO_ADAPTER : IDS_TIMEOUT, PLC_ERROR);
        if (++dwTry >= rules.dwTries) {
            GiveUpTelegram();
            TRACE_LINE(kTraceSource, "RunTries() [LEAVE] FALSE: tries used up");
            return FALSE;
        }
        if (fSend) {
            TryTelegram();
        } else {
            fTxError_ = FALSE;
        }
    }
}

// One try's wait. Without sending, only an answer handed over after the wait
// began counts: the last answer was its handler's already, and handing it
// out again made a waiting handler judge it for ever.
bool KLineLink::WaitForAnswer(DWORD dwSeenAnswers, BOOL fSent, DWORD dwTimeoutMs)
{
    MsTimeout tmr;
    TimeoutStart(&tmr, dwTimeoutMs);
    for (;;) {
        const DWORD dwWait = TimeoutRemainingMs(&tmr);
        const bool fSignalled = WaitForSingleObject(hevResponse_, dwWait) == WAIT_OBJECT_0;
        if (fExit_ || !Running()) return false;
        if (!fSent && static_cast<DWORD>(lAnswers_) != dwSeenAnswers) return true;
        if (!fSignalled || fTxError_) return false;
        if (fSent) return true;
        if (TimeoutExpired(&tmr)) return false;
    }
}

// One try: the echo is expected before anything counts as the answer, and the
// answer event is cleared first, so that no answer left over from an earlier
// request passes for this one's.
void KLineLink::TryTelegram()
{
    fWaitEcho_ = TRUE;
    fTxError_ = FALSE;
    ResetEvent(hevResponse_);
    InterlockedExchange(&lTxWanted_, 1);
    SetEvent(hevTxRequest_);
}

void KLineLink::GiveUpTelegram()
{
    InterlockedExchange(&lTxWanted_, 0);
}

BOOL KLineLink::ExchangeRaw(const BYTE* pb, DWORD cb)
{
    const BYTE kLeaveBlockFirst = 0x09;
    if (cb == 0 || cb > kKLineBufferBytes) return FALSE;
    memcpy(abTxBuf_, pb, cb);
    cbTx_ = cb;
    if (fAdapterLine_) return ExchangeOverAdapter(TRUE, TRUE);
    const DWORD dwSeen = static_cast<DWORD>(lAnswers_);
    fListenWait_ = FALSE;
    TryTelegram();
    // The unit leaves block mode without a word: 09 09 09 counts as sent
    // after its first wait.
    return RunTries(dwSeen, TRUE, {pConst_->dwRawAnswerTimeoutMs, pConst_->dwRawTries, FALSE, pb[0] == kLeaveBlockFirst});
}

const BYTE* KLineLink::Answer(DWORD* pcbAnswer) const
{
    *pcbAnswer = cbRx_;
    return abRxBuf_;
}

const BYTE* KLineLink::Telegram(DWORD* pcbTx) const
{
    *pcbTx = cbTx_;
    return abTxBuf_;
}

DWORD KLineLink::RxState() const
{
    return iRxState_;
}

// ---- the transmit thread -------------------------------------------------------------

bool KLineLink::WaitForRunOrExit()
{
    for (;;) {
        if (fExit_) return false;
        if (lRun_) return true;
        WaitForSingleObject(hevRun_, kRunPollMs);
    }
}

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
        for (DWORD i = 0; i < cbTx; i++) {
            DWORD dwOne = 1;
            if (!ComWrite(pComPort_, abTx + i, &dwOne)) fOk = false;
            if (i + 1 < cbTx) DelayMs(pConst_->dwByteGapMs);
        }
    }
    if (!fOk) {
        // No event: the waiter's answer time runs out and it tries again.
        AddProtocolLineById(IDS_TX_FAILURE, PLC_ERROR);
        fTxError_ = TRUE;
    }
    LogTelegram(abTx, static_cast<int>(cbTx), kLogTx);
}

DWORD WINAPI KLineLink::TxThread(LPVOID lpParameter)
{
    KLineLink* pLink = static_cast<KLineLink*>(lpParameter);
    while (pLink->WaitForRunOrExit()) {
        if (pLink->fAdapterLine_) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        WaitForSingleObject(pLink->hevTxRequest_, INFINITE);
        WaitForSingleObject(pLink->hevBusReady_, INFINITE);
        if (pLink->fExit_) break;
        if (!pLink->steps_.Enter(KTK_TRANSMIT)) continue;
        // One try, one telegram: a request set again while this thread waited
        // for the idle line finds the telegram taken.
        if (InterlockedExchange(&pLink->lTxWanted_, 0)) {
            ResetEvent(pLink->hevBusReady_);
            pLink->WriteTelegram();
            InterlockedExchange(&pLink->lTxWrote_, 1);
            SetEvent(pLink->hevRxWake_);
        }
        KLineStepEnd(pLink, KTK_TRANSMIT);
        pLink->steps_.Leave(KTK_TRANSMIT);
    }
    pLink->fTxDone_ = TRUE;
    return 0;
}

// ---- the receive thread --------------------------------------------------------------

struct KLineLink::RxContext {
    MsTimeout tmrTx;      // line-idle timer, restarted by every byte and every write
    bool fLineIdle;       // hevBusReady is set for the current quiet spell
};

bool KLineLink::RxMustLeave() const
{
    return fExit_ || !lRun_ || lRxRequest_ != RXQ_NONE;
}

void KLineLink::RxTakeRequests(RxContext* pCtx)
{
    if (InterlockedExchange(&lTxWrote_, 0)) {
        TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
        pCtx->fLineIdle = false;
    }
    switch (InterlockedExchange(&lRxRequest_, RXQ_NONE)) {
    case RXQ_PARK:
        iRxPos_ = 0;
        cbRxIn_ = 0;
        iRxIn_ = 0;
        iRxState_ = RX_IDLE;
        break;
    case RXQ_LISTEN:
    case RXQ_TELEGRAMS:
        iRxPos_ = 0;
        pCtx->fLineIdle = true;
        SetEvent(hevBusReady_);
        iRxState_ = RX_FORMAT;
        break;
    case RXQ_BLOCK:
        iRxPos_ = 0;
        iRxState_ = RX_BLOCK_FIRST;
        break;
    default: break;
    }
}

KLineLink::RxRead KLineLink::RxReadBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot)
{
    DWORD cbGot = 0;
    while (cbGot < cbWanted && iRxIn_ < cbRxIn_) pb[cbGot++] = abRxIn_[iRxIn_++];
    const DWORD dwGapMs = kRxGapReadTimeouts * pConst_->dwReadTimeoutMs;
    while (cbGot < cbWanted) {
        DWORD cb = cbWanted - cbGot;
        const ComRxResult result = ComReadGap(pComPort_, pb + cbGot, &cb, dwGapMs, &hevRxWake_, 1, nullptr);
        cbGot += cb;
        if (result == CRX_DATA) break;
        if (result != CRX_EVENT || RxMustLeave()) {
            *pcbGot = cbGot;
            return result == CRX_EVENT ? RXR_LEFT : RXR_SHORT;
        }
    }
    *pcbGot = cbGot;
    return RXR_DONE;
}

// Each returns whether the next pass follows at once.
bool KLineLink::RxFormat(RxContext* pCtx)
{
    if (iRxIn_ >= cbRxIn_) {
        // Until the line has been quiet for the idle time the wait ends then
        // (hevBusReady at once, not at a later poll); after that only bytes,
        // a stop or a request end it.
        const DWORD dwWaitMs = pCtx->fLineIdle ? INFINITE : TimeoutRemainingMs(&pCtx->tmrTx);
        DWORD cb = sizeof(abRxIn_);
        const ComRxResult result = ComRxWait(pComPort_, abRxIn_, &cb, &hevRxWake_, 1, dwWaitMs, nullptr);
        if (result != CRX_DATA) {
            if (result == CRX_TIMEOUT && !pCtx->fLineIdle && TimeoutExpired(&pCtx->tmrTx)) {
                pCtx->fLineIdle = true;
                SetEvent(hevBusReady_);
            }
            return false;
        }
        cbRxIn_ = cb;
        iRxIn_ = 0;
    }
    if (pCtx->fLineIdle) ResetEvent(hevBusReady_);
    pCtx->fLineIdle = false;
    TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
    const BYTE b = abRxIn_[iRxIn_++];
    const KLineFramer* pFramer = pConst_->pFramer;
    if (pFramer->dwLengthOffset) {
        if (b != AnswerAddress()) return true;   // not a telegram's start: dropped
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

// The header up to the length byte; a refused length drops what was read.
bool KLineLink::RxHeader(RxContext* pCtx)
{
    DWORD cb = 0;
    const RxRead read = RxReadBytes(abRxRaw_ + iRxPos_, cbRxExpected_ - iRxPos_, &cb);
    iRxPos_ += cb;
    TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
    if (read != RXR_DONE) {
        if (read == RXR_SHORT) LogRxError(abRxRaw_, iRxPos_, IDS_TIMEOUT);
        iRxPos_ = 0;
        iRxState_ = RX_FORMAT;
        return false;
    }
    const DWORD cbTelegram =
        pConst_->pFramer->pfnLengthOf(abRxRaw_[cbRxExpected_ - 1], pConst_->bMinData, pConst_->bMaxData);
    if (cbTelegram <= cbRxExpected_ || cbTelegram > kKLineBufferBytes) {
        LogRxError(abRxRaw_, iRxPos_, IDS_INVALID_LENGTH);
        iRxPos_ = 0;
        iRxState_ = RX_FORMAT;
        return false;
    }
    cbRxExpected_ = cbTelegram;
    iRxState_ = RX_BODY;
    return true;
}

bool KLineLink::RxBody(RxContext* pCtx)
{
    DWORD cb = 0;
    const RxRead read = RxReadBytes(abRxRaw_ + iRxPos_, cbRxExpected_ - iRxPos_, &cb);
    iRxPos_ += cb;
    TimeoutStart(&pCtx->tmrTx, pConst_->dwLineIdleMs);
    if (read != RXR_DONE) {
        if (read == RXR_SHORT) LogRxError(abRxRaw_, iRxPos_, IDS_TIMEOUT);
        iRxPos_ = 0;
        iRxState_ = RX_FORMAT;
        return false;
    }
    if (!pConst_->pFramer->pfnCheckOk(abRxRaw_, cbRxExpected_)) {
        LogRxError(abRxRaw_, cbRxExpected_, IDS_CHECKSUM);
        iRxPos_ = 0;
        iRxState_ = RX_FORMAT;
        return false;
    }
    iRxState_ = RX_DONE;
    return true;
}

void KLineLink::HandAnswer(const BYTE* pb, DWORD cb)
{
    memcpy(abRxBuf_, pb, cb);
    cbRx_ = cb;
    InterlockedIncrement(&lAnswers_);
    fTxError_ = FALSE;
    SetEvent(hevResponse_);
}

void KLineLink::RxDone()
{
    const DWORD cb = cbRxExpected_;
    iRxPos_ = 0;
    iRxState_ = RX_FORMAT;
    const BYTE* pb = abRxRaw_;
    const DWORD iTarget = pConst_->pFramer->dwTargetOffset;
    if (fWaitEcho_ && fTxBusy_) {
        fTxBusy_ = FALSE;
        if (cb == cbTx_ && memcmp(pb, abTxBuf_, cb) == 0) {
            fWaitEcho_ = FALSE;   // the Tx line stands for the echo
            return;
        }
        LogRxError(pb, cb, IDS_WRONG_ECHO);
        fTxError_ = TRUE;
        SetEvent(hevResponse_);
        return;
    }
    LogTelegram(pb, static_cast<int>(cb), kLogRx);
    // Only after the own echo: a telegram that comes while the request still
    // waits for the idle line is another request's late answer.
    if (!fWaitEcho_ && pb[iTarget] == AnswerAddress()) HandAnswer(pb, cb);
}

// In block mode the transmit thread never waits for a quiet line: each
// telegram follows the last answer at once.
bool KLineLink::RxBlockFirst(RxContext* pCtx)
{
    pCtx->fLineIdle = true;
    SetEvent(hevBusReady_);
    if (iRxIn_ >= cbRxIn_) {
        DWORD cb = sizeof(abRxIn_);
        if (ComRxWait(pComPort_, abRxIn_, &cb, &hevRxWake_, 1, INFINITE, nullptr) != CRX_DATA) return false;
        cbRxIn_ = cb;
        iRxIn_ = 0;
    }
    abRxRaw_[0] = abRxIn_[iRxIn_++];
    iRxPos_ = 1;
    iRxState_ = RX_BLOCK_REST;
    return true;
}

// The echo is the whole telegram; an answer is its one byte. A byte that
// comes while a request still waits for its write is another try's late
// answer: it counts for nothing.
bool KLineLink::RxBlockRest(RxContext* pCtx)
{
    (void)pCtx;
    if (fWaitEcho_ && fTxBusy_) {
        const DWORD cbEcho = cbTx_;
        DWORD cb = 0;
        const RxRead read = cbEcho > 1 ? RxReadBytes(abRxRaw_ + 1, cbEcho - 1, &cb) : RXR_DONE;
        iRxPos_ += cb;
        if (read != RXR_DONE) {
            if (read == RXR_SHORT) LogRxError(abRxRaw_, iRxPos_, IDS_TIMEOUT);
            iRxPos_ = 0;
            iRxState_ = RX_BLOCK_FIRST;
            return false;
        }
    } else if (fWaitEcho_) {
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
    if (fWaitEcho_) {
        fTxBusy_ = FALSE;
        if (cb == cbTx_ && memcmp(abRxRaw_, abTxBuf_, cb) == 0) {
            fWaitEcho_ = FALSE;   // the Tx line stands for the echo; the answer byte comes next
            return;
        }
        LogRxError(abRxRaw_, cb, IDS_WRONG_ECHO);
        fTxError_ = TRUE;
        SetEvent(hevResponse_);
        return;
    }
    LogTelegram(abRxRaw_, static_cast<int>(cb), kLogRx);
    HandAnswer(abRxRaw_, cb);
}

bool KLineLink::RxPass(RxContext* pCtx)
{
    switch (iRxState_) {
    case RX_FORMAT: return RxFormat(pCtx);
    case RX_HEADER: return RxHeader(pCtx);
    case RX_BODY: return RxBody(pCtx);
    case RX_DONE: RxDone(); return true;
    case RX_BLOCK_FIRST: return RxBlockFirst(pCtx);
    case RX_BLOCK_REST: return RxBlockRest(pCtx);
    case RX_BLOCK_DONE: RxBlockDone(); return true;
    default: WaitForSingleObject(hevRxWake_, INFINITE); return false;
    }
}

DWORD WINAPI KLineLink::RxThread(LPVOID lpParameter)
{
    KLineLink* pLink = static_cast<KLineLink*>(lpParameter);
    RxContext ctx = {};
    TimeoutStart(&ctx.tmrTx, pLink->pConst_->dwLineIdleMs);
    while (pLink->WaitForRunOrExit()) {
        if (pLink->fAdapterLine_) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        if (!pLink->steps_.Enter(KTK_RECEIVE)) continue;
        pLink->RxTakeRequests(&ctx);
        pLink->RxPass(&ctx);
        KLineStepEnd(pLink, KTK_RECEIVE);
        pLink->steps_.Leave(KTK_RECEIVE);
    }
    pLink->fRxDone_ = TRUE;
    return 0;
}
