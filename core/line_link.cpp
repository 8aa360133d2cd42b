#include "core/line_link.h"

#include <cstring>

#include "core/serial.h"
#include "core/trace.h"
#include "core/winutil.h"

namespace {

const DWORD kRunPollMs = 100;             // every wait on hevRun, so fExit is seen
const DWORD kSuspendPollMs = 10;
const DWORD kAdapterIdleMs = 100;         // the adapter line does not use the COM threads
const DWORD kAskPollMs = 10;
// A telegram counts as cut short after a gap of this many read time-outs:
// what a timed read of one more byte allows, (1 + 1) x the per-byte time
// (60 ms for the N-Bus's 30 ms, 40 ms for the K-Line's 20 ms). Kept by the
// receiver itself, whatever the driver does with its interval time-out: a
// wrong length byte then costs one gap, not the (L + 1) x 30 ms of a read
// of L bytes (4.9 s for 0xA3; under Wine such a read was seen to take 9.6 s).
const DWORD kRxGapReadTimeouts = 2;
// The longest sleep through an echo and a unit's reply pause: an N-Bus
// request's echo and the answer's header take some 30 to 50 ms of line and
// the unit's pause 20 ms or more, which one sleep should cover.
const DWORD kRxReplySleepMaxMs = 100;
}  // namespace

// ---- life ---------------------------------------------------------------------

BOOL LineLink::StepsMayRun(const void* pvLink)
{
    const LineLink* pLink = static_cast<const LineLink*>(pvLink);
    return pLink->Running() && !pLink->ExitRequested();
}

BOOL LineLink::InitLink(const LineLinkSetup* pSetup, DWORD* pdwRxThreadId, DWORD* pdwTxThreadId)
{
    pSetup_ = pSetup;
    InitLine(StepsMayRun, this, pSetup->pszTraceSource);
    hevRun_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevLineIdle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevLineQuiet_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevTxRequest_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hevAnswer_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (pSetup->fSuspendable) hevSuspend_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hevRxWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    lineIdle_.Attach(hevLineIdle_, hevLineQuiet_);
    if (!hevRun_ || !hevLineIdle_ || !hevLineQuiet_ || !hevTxRequest_ || !hevAnswer_ ||
        (pSetup->fSuspendable && !hevSuspend_) || !hevRxWake_) {
        Exit();
        return FALSE;
    }
    if (!StartLineThreads(RxThread, TxThread, this, pdwRxThreadId, pdwTxThreadId)) {
        Exit();
        return FALSE;
    }
    return TRUE;
}

BOOL LineLink::Initialised() const
{
    return hevRun_ != nullptr;
}

void LineLink::RequestExit()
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

BOOL LineLink::ExitRequested() const
{
    return fExit_;
}

void LineLink::Exit()
{
    RequestExit();
    // The transmit thread may wait without limit for its request and the
    // idle line. A link never initialised has no thread whose ending would
    // take the times.
    const LineThreadEnd end = pSetup_ ? *pSetup_->pEnd : LineThreadEnd{};
    EndLineThreads(end, hevLineIdle_, hevTxRequest_);
    CloseEvents();
}

void LineLink::CloseEvents()
{
    CloseHandleOnce(&hevRun_);
    CloseHandleOnce(&hevLineIdle_);
    CloseHandleOnce(&hevLineQuiet_);
    CloseHandleOnce(&hevTxRequest_);
    CloseHandleOnce(&hevAnswer_);
    CloseHandleOnce(&hevSuspend_);
    CloseHandleOnce(&hevRxWake_);
}

// ---- a run --------------------------------------------------------------------

void LineLink::Resume()
{
    if (hevSuspend_) ResetEvent(hevSuspend_);
}

void LineLink::Start()
{
    iRxState_ = kLineRxIdle;
    lRxRequest_ = kLineRxNone;
    lTxWanted_ = 0;
    cbRxIn_ = 0;
    iRxIn_ = 0;
    fRxGapSeen_ = false;
    fRxAnswered_ = false;
    fEchoUncounted_ = false;
    dwReplyPauseUs_ = kLineReplyUnknown;
    ResetForRun();
    lineIdle_.Reset();
    ResetEvent(hevTxRequest_);
    ResetEvent(hevAnswer_);
    if (hevSuspend_) ResetEvent(hevSuspend_);
    ResetEvent(hevRxWake_);
    InterlockedExchange(&lRun_, 1);
    SetEvent(hevRun_);
}

void LineLink::Stop()
{
    if (!hevRun_) return;
    InterlockedExchange(&lRun_, 0);
    InterlockedExchange(&lTxWanted_, 0);
    ResetEvent(hevRun_);
    lineIdle_.Release();
    SetEvent(hevTxRequest_);
    SetEvent(hevRxWake_);
    FailWaitingExchange();
}

void LineLink::FailWaitingExchange()
{
    fRxError_ = TRUE;
    SetEvent(hevAnswer_);
}

BOOL LineLink::Running() const
{
    return hevRun_ && lRun_ != 0;
}

bool LineLink::RunEnded() const
{
    return fExit_ || !Running();
}

BOOL LineLink::WaitForRun(DWORD dwMs) const
{
    if (fExit_ || !hevRun_) return FALSE;
    // The flag mirrors the event (Start sets it first, Stop clears it
    // first), so while a run is on it answers without a server request:
    // a schedule thread asks at every pass.
    if (lRun_) return TRUE;
    CountRunWait();
    return WaitForSingleObject(hevRun_, dwMs) == WAIT_OBJECT_0 && !fExit_;
}

DWORD LineLink::RunEventWaits() const
{
    return static_cast<DWORD>(lRunWaits_);
}

void LineLink::CountRunWait() const
{
    InterlockedIncrement(&lRunWaits_);
}

BOOL LineLink::InStep(DWORD kind) const
{
    return steps_.InStep(kind);
}

void LineLink::SetProbing(BOOL fProbing)
{
    fProbing_ = fProbing;
}

const BYTE* LineLink::Answer(DWORD* pcbAnswer) const
{
    *pcbAnswer = cbRxAnswer_;
    return abRxAnswer_;
}

const BYTE* LineLink::Telegram(DWORD* pcbTx) const
{
    *pcbTx = cbTx_;
    return abTxBuf_;
}

DWORD LineLink::RxState() const
{
    return iRxState_;
}

// ---- the schedule thread's requests ---------------------------------------------

void LineLink::PostRx(LONG lRequest)
{
    InterlockedExchange(&lRxRequest_, lRequest);
    SetEvent(hevRxWake_);
}

LineRxAsk LineLink::AskRx(LONG lRequest, DWORD dwState, DWORD dwBoundMs)
{
    PostRx(lRequest);
    for (DWORD dwWaited = 0; lRxRequest_ != kLineRxNone || iRxState_ != dwState; dwWaited += kAskPollMs) {
        if (RunEnded()) return LRA_ENDED;
        if (dwWaited >= dwBoundMs) return LRA_LATE;
        Sleep(kAskPollMs);
    }
    return LRA_TAKEN;
}

BOOL LineLink::Park()
{
    const LineRxAsk ask = AskRx(kLineRxPark, kLineRxIdle, ParkBoundMs());
    if (ask == LRA_LATE) TRACE_LINE(pSetup_->pszTraceSource, "Park() the receive thread did not park");
    return ask == LRA_TAKEN;
}

void LineLink::TryTelegram()
{
    fEchoPending_ = TRUE;
    fRxError_ = FALSE;
    lTryAnswers_ = lRxAnswers_;
    InterlockedExchange(&lTxWanted_, 1);
    SetEvent(hevTxRequest_);
}

bool LineLink::WaitTryAnswer(DWORD dwTimeoutMs)
{
    for (int iWait = 0; iWait < 2; iWait++) {
        if (WaitForSingleObject(hevAnswer_, dwTimeoutMs) != WAIT_OBJECT_0) return false;
        if (fRxError_ || RunEnded()) return false;
        if (lRxAnswers_ != lTryAnswers_) return true;
    }
    return false;
}

void LineLink::GiveUpTelegram()
{
    InterlockedExchange(&lTxWanted_, 0);
}

// ---- the link's threads ------------------------------------------------------------

// Whether the thread may run a step: the run flag alone while a run is on,
// so that a pass costs no event wait; outside a run it waits for hevRun in
// kRunPollMs steps, idling while hevSuspend is set (nothing sets it while a
// run is on). False when the thread must end.
bool LineLink::WaitForRunOrExit()
{
    for (;;) {
        if (fExit_) return false;
        if (lRun_) return true;
        while (hevSuspend_ && WaitForSingleObject(hevSuspend_, 0) == WAIT_OBJECT_0 && !fExit_) Sleep(kSuspendPollMs);
        if (fExit_) return false;
        CountRunWait();
        WaitForSingleObject(hevRun_, kRunPollMs);
    }
}

BOOL LineLink::TxEnded(const void* pvLink)
{
    return static_cast<const LineLink*>(pvLink)->RunEnded() ? TRUE : FALSE;
}

// One request event: the wait for the line and the write, both inside the
// step, so that a stop ends the wait and the port is not closed under it.
void LineLink::TxStep()
{
    if (lineIdle_.Take(LineIdleMs(), TxEnded, this, pComPort_, &lTxWanted_)) {
        WriteTelegram();
        lineIdle_.Written(GetUsClock());
    }
    StepEnd(kLineKindTransmit);
}

DWORD WINAPI LineLink::TxThread(LPVOID lpParameter)
{
    LineLink* pLink = static_cast<LineLink*>(lpParameter);
    while (pLink->WaitForRunOrExit()) {
        if (pLink->fAdapterLine_) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        WaitForSingleObject(pLink->hevTxRequest_, INFINITE);
        if (pLink->fExit_) break;
        if (!pLink->steps_.Enter(kLineKindTransmit)) continue;
        pLink->TxStep();
        pLink->steps_.Leave(kLineKindTransmit);
    }
    pLink->fTxDone_ = TRUE;
    return 0;
}

DWORD WINAPI LineLink::RxThread(LPVOID lpParameter)
{
    LineLink* pLink = static_cast<LineLink*>(lpParameter);
    LineRxContext ctx = {};
    pLink->RxIdleTimerNow(&ctx);
    while (pLink->WaitForRunOrExit()) {
        if (pLink->fAdapterLine_) {
            Sleep(kAdapterIdleMs);
            continue;
        }
        if (!pLink->steps_.Enter(kLineKindReceive)) continue;
        pLink->RxTakeRequests(&ctx);
        pLink->RxPass(&ctx);
        pLink->StepEnd(kLineKindReceive);
        pLink->steps_.Leave(kLineKindReceive);
    }
    pLink->fRxDone_ = TRUE;
    return 0;
}

// ---- the receiver ---------------------------------------------------------------------

// At the start of every pass: the state asked for, taken over by this
// thread. What the line was is then nobody's word until the new state gives
// one: a park hands the line to the schedule thread, a listen frees it.
void LineLink::RxTakeRequests(LineRxContext* pCtx)
{
    const LONG lRequest = InterlockedExchange(&lRxRequest_, kLineRxNone);
    if (lRequest == kLineRxNone) return;
    fRxAnswered_ = false;
    lineIdle_.SetFree(false);
    RxTakeRequest(lRequest, pCtx);
}

// Whether the receiver must leave what it is doing: a stop, the exit, or a
// state asked for.
bool LineLink::RxMustLeave() const
{
    return fExit_ || !lRun_ || lRxRequest_ != kLineRxNone;
}

void LineLink::RxListenIdle(LineRxContext* pCtx)
{
    RxIdleTimerNow(pCtx);
    lineIdle_.SetFree(true);
}

void LineLink::RxDropReadAhead()
{
    cbRxIn_ = 0;
    iRxIn_ = 0;
    fRxGapSeen_ = false;
    fRxAnswered_ = false;
}

void LineLink::RxAnswerGiven()
{
    fRxAnswered_ = true;
    RxAnswerReady();
}

void LineLink::RxAnswerReady()
{
    InterlockedIncrement(&lRxAnswers_);
    SetEvent(hevAnswer_);
}

void LineLink::RxIdle()
{
    WaitForSingleObject(hevRxWake_, INFINITE);
}

bool LineLink::RxIsOwnTelegram(const BYTE* pb, DWORD cb) const
{
    return cb == cbTx_ && memcmp(pb, abTxBuf_, cb) == 0;
}

bool LineLink::RxFirstByte(LineRxContext* pCtx, BYTE* pb)
{
    if (iRxIn_ >= cbRxIn_ && !RxFillReadAhead(pCtx)) return false;
    lineIdle_.Busy();
    fRxAnswered_ = false;
    fEchoUncounted_ = false;
    RxIdleTimerNow(pCtx);
    *pb = abRxIn_[iRxIn_++];
    return true;
}

BOOL LineLink::RxLeave(const void* pvLink)
{
    return static_cast<const LineLink*>(pvLink)->RxMustLeave() ? TRUE : FALSE;
}

BOOL LineLink::RxWritten(const void* pvLink)
{
    return static_cast<const LineLink*>(pvLink)->RxEchoDue() ? TRUE : FALSE;
}

// Whether the telegram to come is the own echo: it is awaited and the
// transmit thread is writing it or has written it (fTxBusy until the echo
// is compared); no count of the driver has missed it since, and no wait
// left a read running that would take its first byte.
bool LineLink::RxEchoDue() const
{
    return fEchoPending_ && fTxBusy_ && !fEchoUncounted_ && cbTx_ > 0 && !ComRxWaitLeftRead(pComPort_);
}

// Refills the read-ahead with the first bytes of a telegram; false: none,
// the pass ends. What the line costs under Wine decides the way: a read that
// waits costs about seven server requests and wakes its thread through the
// server for every arrival, a read of bytes the driver holds three, a wait on
// an event one, the driver's count and a plain Sleep none.
bool LineLink::RxFillReadAhead(LineRxContext* pCtx)
{
    // The own echo and the answer's header (up to its length) in one read
    // once the driver holds them: the answer's states then need one read
    // more, its rest. A unit that answers later than a gap after the echo
    // leaves the header to the waits below. The header's last byte times
    // nothing the answer's rest does not time again, so its polls follow
    // the line time of the bytes missing, not the last byte (two or three
    // sleeps an exchange fewer).
    if (RxEchoDue()) {
        DWORD cb = cbTx_ + RxHeaderBytes();
        if (cb > sizeof(abRxIn_)) cb = sizeof(abRxIn_);
        const ComRxResult result = RxReadEchoAndHeader(abRxIn_, &cb);
        if (cb > 0) {
            cbRxIn_ = cb;
            iRxIn_ = 0;
            fRxGapSeen_ = result == CRX_TIMEOUT;
            return true;
        }
        if (result != CRX_TIMEOUT) return false;
        // No byte within a gap: no line interface, or a write late. The
        // wait below sees the echo whenever it comes.
        fEchoUncounted_ = true;
    } else if (fRxAnswered_ && !ComRxWaitLeftRead(pComPort_)) {
        // After an answer the next telegram is most often the own request's
        // echo; a read of the port would be running when it is to be
        // counted.
        if (LineWatchAfterTelegram(pComPort_, pCtx->tmrTx, kRxGapReadTimeouts * ReadTimeoutMs(), RxLeave, RxWritten,
                                   this) == LRW_LEAVE)
            return false;
        fRxAnswered_ = false;
        if (RxEchoDue()) return RxFillReadAhead(pCtx);
        // A byte in the driver (another member's, or a further telegram of
        // the unit's) is read at once, the line busy from before the read
        // (the transmit thread sees no byte the receiver has taken); none:
        // the request comes later than the watch, its echo by the wait on
        // the port.
        if (lineIdle_.BusyIfWaiting(pComPort_)) return RxWaitForBytes(kRxGapReadTimeouts * ReadTimeoutMs(), true);
    }
    lineIdle_.QuietFrom(pCtx->tmrTx.dwStart);
    return RxWaitForBytes(INFINITE, true);
}

// Refills the read-ahead by a wait on the port; fGather: a first byte of
// the own echo brings its rest and the answer's header (RxGatherEcho).
// Outside block mode (a line free by decree) the line is busy from the
// first byte's take.
bool LineLink::RxWaitForBytes(DWORD dwWaitMs, bool fGather)
{
    DWORD cb = sizeof(abRxIn_);
    if (ComRxWait(pComPort_, abRxIn_, &cb, &hevRxWake_, 1, dwWaitMs, nullptr,
                  fGather ? LineIdleGate::BusyOnTake : nullptr, &lineIdle_) != CRX_DATA)
        return false;
    cbRxIn_ = cb;
    iRxIn_ = 0;
    dwRxInLastUs_ = GetUsClock();
    fRxGapSeen_ = false;  // it spoke of the bytes read ahead before
    if (fGather && pSetup_->fGatherEcho) RxGatherEcho();
    return true;
}

// The echo with the answer's header ends at a gap, or where no answer byte
// has come for the line-idle time after it: the line is idle then, and the
// idle time must not wait for a gap longer than itself.
DWORD LineLink::RxEchoGapMs() const
{
    const DWORD dwGapMs = kRxGapReadTimeouts * ReadTimeoutMs();
    return dwGapMs < LineIdleMs() ? dwGapMs : LineIdleMs();
}

bool LineLink::RxBlockFirstByte(LineRxContext* pCtx, BYTE* pb)
{
    RxListenIdle(pCtx);
    if (iRxIn_ >= cbRxIn_ && !RxWaitForBytes(INFINITE, false)) return false;
    *pb = abRxIn_[iRxIn_++];
    return true;
}

LineRxRead LineLink::RxReadBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun)
{
    return RxReadTelegramBytes(pb, cbWanted, pcbGot, fWholeRun, nullptr);
}

LineRxRead LineLink::RxReadTelegramBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun,
                                         DWORD* pdwLastByteUs)
{
    DWORD cbGot = 0;
    while (cbGot < cbWanted && iRxIn_ < cbRxIn_) pb[cbGot++] = abRxIn_[iRxIn_++];
    if (cbGot < cbWanted && fRxGapSeen_) {
        fRxGapSeen_ = false;
        *pcbGot = cbGot;
        return LRR_SHORT;
    }
    DWORD cbPort = 0;
    const LineRxRead read =
        cbGot < cbWanted ? RxReadPort(pb + cbGot, cbWanted - cbGot, &cbPort, fWholeRun, pdwLastByteUs) : LRR_DONE;
    *pcbGot = cbGot + cbPort;
    return read;
}

LineRxRead LineLink::RxReadLastBytes(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, DWORD* pdwLastByteUs)
{
    // Bytes read ahead came no later than the last of them; the port's
    // bytes say when they came.
    *pdwLastByteUs = dwRxInLastUs_;
    return RxReadTelegramBytes(pb, cbWanted, pcbGot, true, pdwLastByteUs);
}

void LineLink::RxIdleFrom(LineRxContext* pCtx, DWORD dwFromUs)
{
    TimeoutStartAtRounded(&pCtx->tmrTx, dwFromUs, LineIdleMs() * kUsPerMs);
    lineIdle_.QuietFrom(dwFromUs);
}

void LineLink::RxIdleTimerNow(LineRxContext* pCtx) const
{
    TimeoutStartRounded(&pCtx->tmrTx, LineIdleMs() * kUsPerMs);
}

LineRxRead LineLink::RxReadPort(BYTE* pb, DWORD cbWanted, DWORD* pcbGot, bool fWholeRun, DWORD* pdwLastByteUs)
{
    DWORD cbGot = 0;
    const DWORD dwGapMs = kRxGapReadTimeouts * ReadTimeoutMs();
    if (pdwLastByteUs) {
        // The driver's count tells when the run is in: one read, and when
        // its last byte came (a gather woken late on a loaded machine then
        // does not delay the line-idle time that counts from it).
        DWORD cb = cbWanted;
        const ComRxResult result =
            ComReadCounted(pComPort_, pb, &cb, dwGapMs, dwGapMs, RxLeave, this, pdwLastByteUs);
        *pcbGot = cb;
        if (result == CRX_DATA) return LRR_DONE;
        return result == CRX_EVENT ? LRR_LEFT : LRR_SHORT;
    }
    while (cbGot < cbWanted) {
        DWORD cb = cbWanted - cbGot;
        const ComRxResult result =
            fWholeRun ? ComReadRun(pComPort_, pb + cbGot, &cb, dwGapMs, &hevRxWake_, 1, nullptr)
                      : ComReadGap(pComPort_, pb + cbGot, &cb, dwGapMs, &hevRxWake_, 1, nullptr);
        cbGot += cb;
        if (result == CRX_DATA) break;
        if (result != CRX_EVENT || RxMustLeave()) {
            *pcbGot = cbGot;
            return result == CRX_EVENT ? LRR_LEFT : LRR_SHORT;
        }
    }
    *pcbGot = cbGot;
    return LRR_DONE;
}

// The echo of our own telegram, its first byte in: the rest of it and the
// answer's header are taken in one read once the driver holds them (as
// RxFillReadAhead's), instead of a read for the echo's rest, a wait for the
// answer's first byte and a read of its length byte. The states then take
// them from the read-ahead like any telegram.
void LineLink::RxGatherEcho()
{
    fRxGapSeen_ = false;
    const DWORD cbTx = cbTx_;
    DWORD cbWanted = cbTx + RxHeaderBytes();
    if (cbWanted > sizeof(abRxIn_)) cbWanted = sizeof(abRxIn_);
    if (!fEchoPending_ || !fTxBusy_ || cbRxIn_ >= cbWanted) return;
    DWORD cb = cbWanted - cbRxIn_;
    const ComRxResult result = RxReadEchoAndHeader(abRxIn_ + cbRxIn_, &cb);
    cbRxIn_ += cb;
    fRxGapSeen_ = result == CRX_TIMEOUT;
}

// The rest of the own echo and the answer's header (*pcb bytes), read once
// the driver holds them all. Polled at their line time, the read would wake
// at the echo's end, then every two bytes' time through the unit's reply
// pause: once a read has seen that pause, it sleeps through it first. Not
// where the telegram goes out a byte at a time with pauses (RxEchoPaced):
// its echo's time is the transmit thread's.
ComRxResult LineLink::RxReadEchoAndHeader(BYTE* pb, DWORD* pcb)
{
    const DWORD dwGapMs = RxEchoGapMs();
    const DWORD dwByteUs = pComPort_->dwByteUs;
    const DWORD cbWanted = *pcb;
    const DWORD dwLineUs = cbWanted * dwByteUs;
    const bool fLearn = dwByteUs != 0 && !RxEchoPaced();
    const DWORD dwStartUs = GetUsClock();
    // Whole ms, in steps of kRxReplySleepMaxMs at most (a stop is seen
    // after one; a park waits seconds); counted, not read off the clock (a
    // test's clock need not move).
    DWORD dwSleepMs = fLearn && dwReplyPauseUs_ != kLineReplyUnknown ? (dwLineUs + dwReplyPauseUs_) / kUsPerMs : 0;
    while (dwSleepMs > 0) {
        if (RxMustLeave()) {
            *pcb = 0;
            return CRX_EVENT;
        }
        const DWORD dwStepMs = dwSleepMs < kRxReplySleepMaxMs ? dwSleepMs : kRxReplySleepMaxMs;
        Sleep(dwStepMs);
        dwSleepMs -= dwStepMs;
    }
    DWORD cbFirst = 0;
    const ComRxResult result =
        ComReadCounted(pComPort_, pb, pcb, dwGapMs, dwGapMs, RxLeave, this, &dwRxInLastUs_, FALSE, &cbFirst);
    if (result == CRX_DATA && fLearn) {
        // The read dates the bytes' arrival: its first count, or where a
        // later poll found them, as near their arrival as it can tell.
        const DWORD dwInUs = dwRxInLastUs_ - dwStartUs;
        RxLearnReplyPause(dwInUs > dwLineUs ? dwInUs - dwLineUs : 0,
                          cbFirst >= cbWanted ? cbFirst - cbWanted + 1 : 0);
    }
    return result;
}

// The pause learnt from a read whose bytes were in dwSeenUs later than their
// line time after it began. cbFirstOver: 0 where its first count found them
// not all in; else 1 + the bytes beyond them that count found (the answer's
// rest coming in). Found at once, they were in by then, and where more had
// come, that many bytes' time earlier: the pause falls by that, or by an
// eighth of a byte, so that it follows a unit that answers sooner. Else the
// read saw the pause, late by its polls: it rises to it, by a byte's time
// at most per read, so that one slow answer does not send the next read
// past the end of a short answer (whose last byte's arrival would then be
// dated late, and the idle time with it); the bytes found beyond take it
// back at once. Never beyond the gap that ends the read.
void LineLink::RxLearnReplyPause(DWORD dwSeenUs, DWORD cbFirstOver)
{
    const DWORD dwByteUs = pComPort_->dwByteUs;
    const DWORD dwMaxUs = RxEchoGapMs() * kUsPerMs;
    DWORD dwPauseUs = dwReplyPauseUs_;
    if (dwPauseUs == kLineReplyUnknown) {
        // This read's polls slept up to two bytes' time through the pause.
        dwPauseUs = dwSeenUs > 2 * dwByteUs ? dwSeenUs - 2 * dwByteUs : 0;
    } else if (cbFirstOver == 0) {
        const DWORD dwRiseUs = dwSeenUs > dwPauseUs ? dwSeenUs - dwPauseUs : 0;
        dwPauseUs += dwRiseUs < dwByteUs ? dwRiseUs : dwByteUs;
    } else {
        const DWORD dwFallUs = cbFirstOver > 1 ? (cbFirstOver - 1) * dwByteUs : dwByteUs / 8;
        dwPauseUs = dwPauseUs > dwFallUs ? dwPauseUs - dwFallUs : 0;
    }
    dwReplyPauseUs_ = dwPauseUs < dwMaxUs ? dwPauseUs : dwMaxUs;
}
