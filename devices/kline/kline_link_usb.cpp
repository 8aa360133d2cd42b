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

// Receive time-outs of a start-communication request that pass silently:
// the unit may need several wake-ups before it answers.
const BYTE kSilentStartTimeouts = 5;
const BYTE kStartCommunicationFormat = 0x81;
// Raw mode: the firmware's report of a raw block's end.
const DWORD kRawEndReportBytes = 3;
const BYTE kRawEndReportFirst = 0x09;

// One exchange; lives on the schedule thread's stack.
struct UsbExchange : LineUsbExchange {
    const BYTE* pbTx;
    DWORD cbTx;
    BYTE* pbAnswer;               // kKLineBufferBytes
    volatile DWORD* pcbAnswer;
    volatile LONG* plAnswers;
    BYTE bSource;
    DWORD dwTargetOffset;
    const KLineLineConstants* pConst;
    BOOL fRaw;
    BOOL fSend;
    bool fSentHere;       // a request went out in this exchange
    BYTE bRxTimeouts;
    DWORD iMaskFrom;      // secret bytes of the telegram (KLineLink::MaskNextTelegram)
    DWORD cbMask;
};

// The adapter's report of the own telegram, its secret bytes masked.
void LogOwnReport(const UsbExchange* x, int iKind)
{
    LogTelegramMasked(x->Rx.abData, static_cast<int>(LineReportBytes(x->Rx)), iKind, static_cast<int>(x->iMaskFrom),
                      static_cast<int>(x->cbMask));
}

void LogFault(const NusbRxData& Rx, UINT idText)
{
    LineLogReport(Rx, kLogRx);
    AddProtocolLineById(idText, PLC_ERROR);
}

bool HandOver(UsbExchange* x)
{
    if (!LineUsbHandOver(x, x->pbTx, x->cbTx)) return false;
    x->fSentHere = true;
    return true;
}

// The idle wait of a round ran out before the adapter reported idle.
LinePoll IdleWaitRanOut(UsbExchange* x)
{
    AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
    x->fRestart = true;
    if (++x->dwIdleWaits < kKLineUsbIdleWaitRounds) return LinePoll::kNew;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() no idle report, ENDE");
    LineRestartAdapter(x->hUsb);
    return LinePoll::kFailed;
}

LinePoll OnIdle(UsbExchange* x)
{
    if (!x->fTxReady) {
        x->fTxReady = true;
        x->fRestart = true;
        return LinePoll::kNew;
    }
    if (TimeoutExpired(&x->tmr)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: Timeout");
        AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
        // Waiting only, the round ends here; sending, the next idle report
        // hands the request over again.
        if (x->fSend) x->fTxReady = false;
        else x->fRestart = true;
    }
    if (x->fAnswer) return LinePoll::kAnswered;
    return LinePoll::kQuiet;
}

LinePoll OnTxBusy(UsbExchange* x)
{
    if (!TimeoutExpired(&x->tmr)) return LinePoll::kQuiet;
    if (!x->fTxReady) return IdleWaitRanOut(x);
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXBUSY: Timeout");
    AddProtocolLineById(IDS_TIMEOUT, PLC_ERROR);
    x->fRestart = true;
    return LinePoll::kNew;
}

LinePoll OnRxData(UsbExchange* x)
{
    const DWORD cbReport = LineReportBytes(x->Rx);
    LineLogReport(x->Rx, kLogRx);
    // A report shorter than a telegram's header and check byte is no answer:
    // the handlers index its bytes.
    if (!x->fRaw && (cbReport < kKLineIsoOverheadBytes || x->Rx.abData[x->dwTargetOffset] != x->bSource))
        return LinePoll::kNew;
    if (x->fAnswer) return LinePoll::kAnswered;
    // The record carries up to 260 bytes; the answer buffer holds 256.
    const DWORD cbAnswer = std::min<DWORD>(cbReport, kKLineBufferBytes);
    memcpy(x->pbAnswer, x->Rx.abData, cbAnswer);
    *x->pcbAnswer = cbAnswer;
    InterlockedIncrement(x->plAnswers);
    x->fAnswer = true;
    return LinePoll::kNew;
}

LinePoll OnTxData(UsbExchange* x)
{
    LogOwnReport(x, kLogTx);
    if (x->fRaw && LineReportBytes(x->Rx) == kRawEndReportBytes && x->Rx.abData[0] == kRawEndReportFirst) {
        *x->pcbAnswer = 0;
        InterlockedIncrement(x->plAnswers);
        x->fAnswer = true;
    }
    return LinePoll::kNew;
}

LinePoll OnRxTimeout(UsbExchange* x)
{
    if (x->fSentHere && x->cbTx > 0 && x->pbTx[0] == kStartCommunicationFormat && x->bRxTimeouts < 0xFF)
        x->bRxTimeouts++;
    if (x->bRxTimeouts < kSilentStartTimeouts) {
        x->fAnswer = false;
        return LinePoll::kNew;
    }
    LogFault(x->Rx, IDS_INVALID_RESPONSE);
    return LinePoll::kNew;
}

LinePoll OnInternalError(UsbExchange* x)
{
    AddProtocolLineById(IDS_USB_INTERNAL, PLC_ERROR);
    _NUSB_Reset(x->hUsb);
    return _NUSB_Start(x->hUsb) ? LinePoll::kNew : LinePoll::kFailed;
}

LinePoll Dispatch(LineUsbExchange* pRound)
{
    UsbExchange* x = static_cast<UsbExchange*>(pRound);
    switch (x->Rx.dwStatus) {
    case USBRS_IDLE: return OnIdle(x);
    case USBRS_TXBUSY: return OnTxBusy(x);
    case USBRS_RXDATA: return OnRxData(x);
    case USBRS_TXDATA: return OnTxData(x);
    case USBRS_RX_OV:
    case USBRS_RXERROR: LogFault(x->Rx, IDS_INVALID_RESPONSE); return LinePoll::kNew;
    case USBRS_CHKSUM: LogFault(x->Rx, IDS_CHECKSUM); return LinePoll::kNew;
    case USBRS_WRONG_ECHO:
        LogOwnReport(x, kLogRx);
        AddProtocolLineById(IDS_WRONG_ECHO, PLC_ERROR);
        return LinePoll::kNew;
    case USBRS_NO_ECHO: LogFault(x->Rx, IDS_NO_ECHO); return LinePoll::kNew;
    case USBRS_RXTIMEOUT: return OnRxTimeout(x);
    case USBRS_FIFO_OV:
        AddProtocolLineById(IDS_USB_INTERNAL, PLC_ERROR);
        LineRestartAdapter(x->hUsb);
        return LinePoll::kFailed;
    case USBRS_INTERNALERROR: return OnInternalError(x);
    case USBRS_STOP: return _NUSB_Start(x->hUsb) ? LinePoll::kNew : LinePoll::kFailed;
    default:
        if (!x->fTxReady && TimeoutExpired(&x->tmr)) return IdleWaitRanOut(x);
        return LinePoll::kQuiet;
    }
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
    x.pszTraceSource = kTraceSource;
    x.fTraceStop = false;
    x.pbTx = abTxBuf_;
    x.cbTx = fSend ? cbTx_ : 0;
    x.pbAnswer = abRxAnswer_;
    x.pcbAnswer = &cbRxAnswer_;
    x.plAnswers = &lRxAnswers_;
    x.bSource = bSource_;
    x.dwTargetOffset = pConst_->pFramer->dwTargetOffset;
    x.pConst = pConst_;
    x.hUsb = hUsb_;
    x.fRaw = fRaw;
    x.fSend = fSend;
    x.iMaskFrom = iMask_;
    x.cbMask = cbMask_;
    // Waiting only, an idle report asks for nothing: the round waits for the
    // answer from its start.
    x.fTxReady = !fSend;
    if (!x.hUsb) return FALSE;
    const DWORD dwTryLimit = TryLimit(pConst_, fRaw, fProbing_);
    for (;;) {
        if (LineUsbStopped(&x)) return FALSE;
        TimeoutStart(&x.tmr, pConst_->dwUsbIdleWaitMs);
        if (!fSend || x.fTxReady) {
            if (x.dwTries >= dwTryLimit) break;
            if (fSend && !HandOver(&x)) return FALSE;
            TimeoutStart(&x.tmr, fRaw ? pConst_->dwUsbRawTryMs : pConst_->dwUsbTryMs);
            x.dwTries++;
        }
        const LinePoll r = LineUsbPollRound(&x, Dispatch);
        if (r == LinePoll::kAnswered) return TRUE;
        if (r == LinePoll::kFailed) return FALSE;
    }
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() tries used up");
    LineRestartAdapter(x.hUsb);
    return FALSE;
}
