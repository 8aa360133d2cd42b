// The link's exchange over the USB adapter. With the adapter as the line the
// link's COM threads idle; the schedule thread hands the framed telegram to
// the adapter's N-Bus firmware and polls the adapter's receive reports (idle,
// busy, own telegram sent, answer, line faults) until the answer and the idle
// report have come or the tries are used up.
#include <algorithm>
#include <cstring>

#include "core/protocol.h"
#include "core/timing.h"
#include "core/trace.h"
#include "devices/nbus/nbus_link.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "NBUSUSB";


const int kLogTx = 0;
const int kLogRx = 1;

// One exchange; lives on the schedule thread's stack. The link's buffers
// and constants it works with are handed over by the link. Of the round's
// fields, fTxReady stays set while the answer is awaited and dwIdleWaits
// counts against kNBusUsbIdleWaitRounds.
struct UsbExchange : LineUsbExchange {
    const BYTE* pbTx;             // the framed telegram
    DWORD cbTx;
    BYTE* pbAnswer;               // kNBusBufferBytes
    volatile DWORD* pcbAnswer;
    BYTE bAddrRx;
    DWORD dwAnswerTimeoutMs;
    UINT idOverflowText;
    void (*pfnReportHook)(UINT idText);
    BOOL fBlockMode;
    DWORD dwTryLimit;
    DWORD iMaskFrom;      // secret bytes of the telegram (NBusLink::MaskNextPayload)
    DWORD cbMask;
};

// A report of the telegram sent (as sent, or its wrong or missing echo):
// the bytes the link keeps secret are shown masked.
void LogOwnReport(const UsbExchange* x, int iKind)
{
    LogTelegramMasked(x->Rx.abData, static_cast<int>(LineReportBytes(x->Rx)), iKind, static_cast<int>(x->iMaskFrom),
                      static_cast<int>(x->cbMask));
}

void Report(const UsbExchange* x, UINT idText)
{
    AddProtocolLineById(idText, PLC_ERROR);
    if (x->pfnReportHook) x->pfnReportHook(idText);
}

void LogFault(const UsbExchange* x, UINT idText)
{
    LineLogReport(x->Rx, kLogRx);
    Report(x, idText);
}

bool HandOver(UsbExchange* x)
{
    if (!LineUsbHandOver(x, x->pbTx, x->cbTx)) return false;
    TimeoutStart(&x->tmr, x->fBlockMode ? kNBusUsbBlockAnswerMs : x->dwAnswerTimeoutMs);
    x->dwTries++;
    return true;
}

LinePoll OnIdle(UsbExchange* x)
{
    if (!x->fTxReady) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: fTxReady");
        x->fTxReady = true;
        x->fRestart = true;
        return LinePoll::kNew;
    }
    if (TimeoutExpired(&x->tmr)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: Timeout");
        Report(x, IDS_TIMEOUT);
        x->fTxReady = false;
    }
    if (x->fAnswer) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: fAnswer");
        return LinePoll::kAnswered;
    }
    return LinePoll::kQuiet;
}

LinePoll OnTxBusy(UsbExchange* x)
{
    if (!TimeoutExpired(&x->tmr)) return LinePoll::kQuiet;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXBUSY: Timeout");
    Report(x, IDS_TIMEOUT);
    x->fRestart = true;
    if (x->fTxReady) return LinePoll::kNew;
    // Nothing handed over yet, so no try counts this wait.
    if (++x->dwIdleWaits < kNBusUsbIdleWaitRounds) return LinePoll::kNew;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXBUSY: no idle report, ENDE");
    LineRestartAdapter(x->hUsb);
    return LinePoll::kFailed;
}

LinePoll OnRxData(UsbExchange* x)
{
    const DWORD cbReport = LineReportBytes(x->Rx);
    LineLogReport(x->Rx, kLogRx);
    // An empty report has no first byte to judge by and is no answer, not
    // even in block mode: the answer handlers index the answer's bytes.
    if (cbReport == 0 || (!x->fBlockMode && x->Rx.abData[0] != x->bAddrRx)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_RXDATA: not for us");
        return LinePoll::kNew;
    }
    if (x->fAnswer) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_RXDATA: second answer");
        return LinePoll::kAnswered;
    }
    const DWORD cbAnswer = std::min<DWORD>(cbReport, kNBusBufferBytes);
    memcpy(x->pbAnswer, x->Rx.abData, cbAnswer);
    *x->pcbAnswer = cbAnswer;
    x->fAnswer = true;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_RXDATA: fAnswer");
    return LinePoll::kNew;
}

LinePoll OnLineFault(UsbExchange* x, const char* pszTrace, UINT idText)
{
    TRACE_LINE(kTraceSource, pszTrace);
    LogFault(x, idText);
    return LinePoll::kNew;
}

LinePoll OnOwnLineFault(UsbExchange* x, const char* pszTrace, UINT idText)
{
    TRACE_LINE(kTraceSource, pszTrace);
    LogOwnReport(x, kLogRx);
    Report(x, idText);
    return LinePoll::kNew;
}

LinePoll OnFifoOverflow(UsbExchange* x)
{
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_FIFO_OV");
    Report(x, x->idOverflowText);
    LineRestartAdapter(x->hUsb);
    return LinePoll::kFailed;
}

LinePoll OnInternalError(UsbExchange* x)
{
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_INTERNALERROR");
    Report(x, IDS_USB_INTERNAL);
    _NUSB_Reset(x->hUsb);
    return _NUSB_Start(x->hUsb) ? LinePoll::kNew : LinePoll::kFailed;
}

LinePoll OnStop(UsbExchange* x)
{
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_STOP");
    return _NUSB_Start(x->hUsb) ? LinePoll::kNew : LinePoll::kFailed;
}

LinePoll Dispatch(LineUsbExchange* pRound)
{
    UsbExchange* x = static_cast<UsbExchange*>(pRound);
    switch (x->Rx.dwStatus) {
    case USBRS_IDLE: return OnIdle(x);
    case USBRS_TXBUSY: return OnTxBusy(x);
    case USBRS_RXDATA: return OnRxData(x);
    case USBRS_TXDATA:
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXDATA");
        LogOwnReport(x, kLogTx);
        return LinePoll::kNew;
    case USBRS_RX_OV: return OnLineFault(x, "fHandleUSBMessages() USBRS_RX_OV", IDS_INVALID_RESPONSE);
    case USBRS_RXERROR: return OnLineFault(x, "fHandleUSBMessages() USBRS_RXERROR", IDS_INVALID_RESPONSE);
    case USBRS_RXTIMEOUT: return OnLineFault(x, "fHandleUSBMessages() USBRS_RXTIMEOUT", IDS_INVALID_RESPONSE);
    case USBRS_CHKSUM: return OnLineFault(x, "fHandleUSBMessages() USBRS_CHKSUM", IDS_CHECKSUM);
    case USBRS_WRONG_ECHO: return OnOwnLineFault(x, "fHandleUSBMessages() USBRS_WRONG_ECHO", IDS_WRONG_ECHO);
    case USBRS_NO_ECHO: return OnOwnLineFault(x, "fHandleUSBMessages() USBRS_NO_ECHO", IDS_NO_ECHO);
    case USBRS_FIFO_OV: return OnFifoOverflow(x);
    case USBRS_INTERNALERROR: return OnInternalError(x);
    case USBRS_STOP: return OnStop(x);
    default:
        TRACE_FORMAT(kTraceSource, "fHandleUSBMessages() status %u ignored", static_cast<unsigned>(x->Rx.dwStatus));
        return LinePoll::kQuiet;
    }
}

}  // namespace

BOOL NBusLink::ExchangeOverAdapter(BOOL fBlockMode)
{
    UsbExchange x;
    memset(&x, 0, sizeof(x));
    x.pLink = this;
    x.pszTraceSource = kTraceSource;
    x.fTraceStop = true;
    x.pbTx = abTxBuf_;
    x.cbTx = cbTx_;
    x.pbAnswer = abRxAnswer_;
    x.pcbAnswer = &cbRxAnswer_;
    x.bAddrRx = bAddrRx_;
    x.dwAnswerTimeoutMs = pConst_->dwAnswerTimeoutMs;
    x.idOverflowText = pConst_->idUsbOverflowText;
    x.pfnReportHook = pConst_->pfnReportHook;
    x.hUsb = hUsb_;
    x.fBlockMode = fBlockMode;
    x.iMaskFrom = iMask_;
    x.cbMask = cbMask_;
    x.dwTryLimit = fProbing_ && !fBlockMode ? pConst_->dwProbeTries : pConst_->dwTries;
    if (!x.hUsb) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() no adapter");
        return FALSE;
    }
    while (x.dwTries < x.dwTryLimit) {
        if (LineUsbStopped(&x)) return FALSE;
        TimeoutStart(&x.tmr, kNBusUsbIdleWaitMs);
        if (x.fTxReady && !HandOver(&x)) return FALSE;
        const LinePoll r = LineUsbPollRound(&x, Dispatch);
        if (r == LinePoll::kAnswered) return TRUE;
        if (r == LinePoll::kFailed) return FALSE;
    }
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() ENDE");
    LineRestartAdapter(x.hUsb);
    return FALSE;
}
