// The K-Line link's exchange over the USB adapter (fHandleUSBMessages). With
// the adapter as the line the link's COM threads idle; the schedule thread
// hands the framed telegram to the adapter's K-Line firmware, which frames,
// echoes and checks on its own, and polls its reports (idle, busy, own
// telegram sent, answer, line faults) until the answer and the next idle
// report have come or the tries are used up.
#include <algorithm>
#include <cstring>

#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/kline/kline_link.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "KLINEUSB";

const int kLogTx = 0;
const int kLogRx = 1;

// Between two polls that brought nothing new: the library call alone would
// spin a processor for the whole try.
const DWORD kQuietPollMs = 1;
// Receive time-outs of a start-communication request that pass silently:
// the unit may need several wake-ups before it answers.
const BYTE kSilentStartTimeouts = 5;
const BYTE kStartCommunicationFormat = 0x81;
// Raw mode: the firmware's report of a raw block's end.
const DWORD kRawEndReportBytes = 3;
const BYTE kRawEndReportFirst = 0x09;

enum class PollResult {
    kNew,        // something came; poll again at once
    kQuiet,      // nothing new; pause before the next poll
    kAnswered,   // return TRUE
    kFailed,     // return FALSE
};

// One exchange; lives on the schedule thread's stack.
struct UsbExchange {
    const KLineLink* pLink;
    const BYTE* pbTx;
    DWORD cbTx;
    BYTE* pbAnswer;               // kKLineBufferBytes
    volatile DWORD* pcbAnswer;
    volatile LONG* plAnswers;
    BYTE bSource;
    DWORD dwTargetOffset;
    const KLineLineConstants* pConst;
    NusbHandle* hUsb;
    BOOL fRaw;
    BOOL fSend;
    NusbTxData Tx;
    NusbRxData Rx;
    MsTimeout tmr;
    bool fTxReady;
    bool fAnswer;
    bool fRestart;
    bool fSentHere;       // a request went out in this exchange
    DWORD dwTries;
    DWORD dwIdleWaits;
    BYTE bRxTimeouts;
};

bool IsStopped(const KLineLink* pLink)
{
    return pLink->ExitRequested() || !pLink->Running();
}

void LogReport(const NusbRxData& Rx, int iKind)
{
    LogTelegram(Rx.abData, static_cast<int>(LineReportBytes(Rx)), iKind);
}

void LogFault(const NusbRxData& Rx, UINT idText)
{
    LogReport(Rx, kLogRx);
    AddProtocolLineById(idText, PLC_ERROR);
}

bool HandOver(UsbExchange* x)
{
    x->Tx.cb = sizeof(NusbTxData);
    x->Tx.cbData = std::min<DWORD>(x->cbTx, kKLineBufferBytes);
    memcpy(x->Tx.abData, x->pbTx, x->Tx.cbData);
    if (!_NUSB_TxData(x->hUsb, &x->Tx)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() NUSB_TxData(hUSB,&Tx)");
        return false;
    }
    x->fSentHere = true;
    return true;
}

// The idle wait of a round ran out before the adapter reported idle.
PollResult IdleWaitRanOut(UsbExchange* x)
{
    AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
    x->fRestart = true;
    if (++x->dwIdleWaits < kKLineUsbIdleWaitRounds) return PollResult::kNew;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() no idle report, ENDE");
    LineRestartAdapter(x->hUsb);
    return PollResult::kFailed;
}

PollResult OnIdle(UsbExchange* x)
{
    if (!x->fTxReady) {
        x->fTxReady = true;
        x->fRestart = true;
        return PollResult::kNew;
    }
    if (TimeoutExpired(&x->tmr)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: Timeout");
        AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
        // Waiting only, the round ends here; sending, the next idle report
        // hands the request over again.
        if (x->fSend) x->fTxReady = false;
        else x->fRestart = true;
    }
    if (x->fAnswer) return PollResult::kAnswered;
    return PollResult::kQuiet;
}

PollResult OnTxBusy(UsbExchange* x)
{
    if (!TimeoutExpired(&x->tmr)) return PollResult::kQuiet;
    if (!x->fTxReady) return IdleWaitRanOut(x);
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXBUSY: Timeout");
    AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
    x->fRestart = true;
    return PollResult::kNew;
}

PollResult OnRxData(UsbExchange* x)
{
    const DWORD cbReport = LineReportBytes(x->Rx);
    LogReport(x->Rx, kLogRx);
    // A report shorter than a telegram's header and check byte is no answer:
    // the handlers index its bytes.
    if (!x->fRaw && (cbReport < kKLineIsoOverheadBytes || x->Rx.abData[x->dwTargetOffset] != x->bSource))
        return PollResult::kNew;
    if (x->fAnswer) return PollResult::kAnswered;
    // The record carries up to 260 bytes; the answer buffer holds 256.
    const DWORD cbAnswer = std::min<DWORD>(cbReport, kKLineBufferBytes);
    memcpy(x->pbAnswer, x->Rx.abData, cbAnswer);
    *x->pcbAnswer = cbAnswer;
    InterlockedIncrement(x->plAnswers);
    x->fAnswer = true;
    return PollResult::kNew;
}

PollResult OnTxData(UsbExchange* x)
{
    LogReport(x->Rx, kLogTx);
    if (x->fRaw && LineReportBytes(x->Rx) == kRawEndReportBytes && x->Rx.abData[0] == kRawEndReportFirst) {
        *x->pcbAnswer = 0;
        InterlockedIncrement(x->plAnswers);
        x->fAnswer = true;
    }
    return PollResult::kNew;
}

PollResult OnRxTimeout(UsbExchange* x)
{
    if (x->fSentHere && x->cbTx > 0 && x->pbTx[0] == kStartCommunicationFormat && x->bRxTimeouts < 0xFF)
        x->bRxTimeouts++;
    if (x->bRxTimeouts < kSilentStartTimeouts) {
        x->fAnswer = false;
        return PollResult::kNew;
    }
    LogFault(x->Rx, IDS_INVALID_RESPONSE);
    return PollResult::kNew;
}

PollResult OnInternalError(UsbExchange* x)
{
    AddProtocolLineById(IDS_USB_INTERNAL, PLC_ERROR);
    _NUSB_Reset(x->hUsb);
    return _NUSB_Start(x->hUsb) ? PollResult::kNew : PollResult::kFailed;
}

PollResult Dispatch(UsbExchange* x)
{
    switch (x->Rx.dwStatus) {
    case USBRS_IDLE: return OnIdle(x);
    case USBRS_TXBUSY: return OnTxBusy(x);
    case USBRS_RXDATA: return OnRxData(x);
    case USBRS_TXDATA: return OnTxData(x);
    case USBRS_RX_OV:
    case USBRS_RXERROR: LogFault(x->Rx, IDS_INVALID_RESPONSE); return PollResult::kNew;
    case USBRS_CHKSUM: LogFault(x->Rx, IDS_CHECKSUM); return PollResult::kNew;
    case USBRS_WRONG_ECHO: LogFault(x->Rx, IDS_WRONG_ECHO); return PollResult::kNew;
    case USBRS_NO_ECHO: LogFault(x->Rx, IDS_NO_ECHO); return PollResult::kNew;
    case USBRS_RXTIMEOUT: return OnRxTimeout(x);
    case USBRS_FIFO_OV:
        AddProtocolLineById(IDS_USB_INTERNAL, PLC_ERROR);
        LineRestartAdapter(x->hUsb);
        return PollResult::kFailed;
    case USBRS_INTERNALERROR: return OnInternalError(x);
    case USBRS_STOP: return _NUSB_Start(x->hUsb) ? PollResult::kNew : PollResult::kFailed;
    default:
        if (!x->fTxReady && TimeoutExpired(&x->tmr)) return IdleWaitRanOut(x);
        return PollResult::kQuiet;
    }
}

PollResult PollRound(UsbExchange* x)
{
    x->fAnswer = false;
    x->fRestart = false;
    while (!x->fRestart) {
        if (IsStopped(x->pLink)) return PollResult::kFailed;
        x->Rx.cb = sizeof(NusbRxData);
        if (!_NUSB_RxData(x->hUsb, &x->Rx)) {
            TRACE_LINE(kTraceSource, "fHandleUSBMessages() NUSB_RxData(hUSB,&Rx)");
            return PollResult::kFailed;
        }
        const PollResult r = Dispatch(x);
        if (r == PollResult::kAnswered || r == PollResult::kFailed) return r;
        if (r == PollResult::kQuiet) Sleep(kQuietPollMs);
    }
    return PollResult::kNew;
}

DWORD TryLimit(const KLineLineConstants* pConst, BOOL fRaw, BOOL fProbing)
{
    if (fRaw) return pConst->dwUsbRawTries;
    return fProbing ? pConst->dwUsbProbeTries : pConst->dwUsbTries;
}

}  // namespace

BOOL KLineLink::ExchangeOverAdapter(BOOL fRaw, BOOL fSend)
{
    UsbExchange x;
    memset(&x, 0, sizeof(x));
    x.pLink = this;
    x.pbTx = abTxBuf_;
    x.cbTx = fSend ? cbTx_ : 0;
    x.pbAnswer = abRxBuf_;
    x.pcbAnswer = &cbRx_;
    x.plAnswers = &lAnswers_;
    x.bSource = bSource_;
    x.dwTargetOffset = pConst_->pFramer->dwTargetOffset;
    x.pConst = pConst_;
    x.hUsb = hUsb_;
    x.fRaw = fRaw;
    x.fSend = fSend;
    // Waiting only, an idle report asks for nothing: the round waits for the
    // answer from its start.
    x.fTxReady = !fSend;
    if (!x.hUsb) return FALSE;
    const DWORD dwTryLimit = TryLimit(pConst_, fRaw, fProbing_);
    for (;;) {
        if (IsStopped(this)) return FALSE;
        TimeoutStart(&x.tmr, pConst_->dwUsbIdleWaitMs);
        if (!fSend || x.fTxReady) {
            if (x.dwTries >= dwTryLimit) break;
            if (fSend && !HandOver(&x)) return FALSE;
            TimeoutStart(&x.tmr, fRaw ? pConst_->dwUsbRawTryMs : pConst_->dwUsbTryMs);
            x.dwTries++;
        }
        const PollResult r = PollRound(&x);
        if (r == PollResult::kAnswered) return TRUE;
        if (r == PollResult::kFailed) return FALSE;
    }
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() tries used up");
    LineRestartAdapter(x.hUsb);
    return FALSE;
}
