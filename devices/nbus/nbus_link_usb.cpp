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

// Between two polls that brought nothing new (idle while the answer is
// awaited, busy): the library call alone would spin a processor for the
// whole answer time.
const DWORD kQuietPollMs = 1;

// What one poll round leads to.
enum class PollResult {
    kNew,        // something came; poll again at once
    kQuiet,      // nothing new; pause before the next poll
    kAnswered,   // return TRUE
    kFailed,     // return FALSE
};

// One exchange; lives on the schedule thread's stack. The link's buffers
// and constants it works with are handed over by the link.
struct UsbExchange {
    const NBusLink* pLink;
    const BYTE* pbTx;             // the framed telegram
    DWORD cbTx;
    BYTE* pbAnswer;               // kNBusBufferBytes
    volatile DWORD* pcbAnswer;
    BYTE bAddrRx;
    DWORD dwAnswerTimeoutMs;
    UINT idOverflowText;
    void (*pfnReportHook)(UINT idText);
    NusbHandle* hUsb;
    BOOL fBlockMode;
    NusbTxData Tx;
    NusbRxData Rx;
    MsTimeout tmr;
    bool fTxReady;        // idle seen: send at the next round; stays set while the answer is awaited
    bool fAnswer;         // an answer is stored in abRxAnswer
    bool fRestart;        // leave the poll loop for the next round
    DWORD dwTries;
    DWORD dwTryLimit;
    DWORD dwIdleWaits;    // idle waits run out so far (kNBusUsbIdleWaitRounds)
    DWORD iMaskFrom;      // secret bytes of the telegram (NBusLink::MaskNextPayload)
    DWORD cbMask;
};

bool IsStopped(const NBusLink* pLink)
{
    return pLink->ExitRequested() || !pLink->Running();
}

void LogReport(const NusbRxData& Rx, int iKind)
{
    LogTelegram(Rx.abData, static_cast<int>(LineReportBytes(Rx)), iKind);
}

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
    LogReport(x->Rx, kLogRx);
    Report(x, idText);
}

bool HandOver(UsbExchange* x)
{
    x->Tx.cb = sizeof(NusbTxData);
    x->Tx.cbData = std::min<DWORD>({x->cbTx, kNBusBufferBytes, sizeof(x->Tx.abData)});
    memcpy(x->Tx.abData, x->pbTx, x->Tx.cbData);
    if (!_NUSB_TxData(x->hUsb, &x->Tx)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() NUSB_TxData(hUSB,&Tx)");
        return false;
    }
    TimeoutStart(&x->tmr, x->fBlockMode ? kNBusUsbBlockAnswerMs : x->dwAnswerTimeoutMs);
    x->dwTries++;
    return true;
}

PollResult OnIdle(UsbExchange* x)
{
    if (!x->fTxReady) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: fTxReady");
        x->fTxReady = true;
        x->fRestart = true;
        return PollResult::kNew;
    }
    if (TimeoutExpired(&x->tmr)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: Timeout");
        Report(x, IDS_TIMEOUT);
        x->fTxReady = false;
    }
    if (x->fAnswer) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_IDLE: fAnswer");
        return PollResult::kAnswered;
    }
    return PollResult::kQuiet;
}

PollResult OnTxBusy(UsbExchange* x)
{
    if (!TimeoutExpired(&x->tmr)) return PollResult::kQuiet;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXBUSY: Timeout");
    Report(x, IDS_TIMEOUT);
    x->fRestart = true;
    if (x->fTxReady) return PollResult::kNew;
    // Nothing handed over yet, so no try counts this wait.
    if (++x->dwIdleWaits < kNBusUsbIdleWaitRounds) return PollResult::kNew;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXBUSY: no idle report, ENDE");
    LineRestartAdapter(x->hUsb);
    return PollResult::kFailed;
}

PollResult OnRxData(UsbExchange* x)
{
    const DWORD cbReport = LineReportBytes(x->Rx);
    LogReport(x->Rx, kLogRx);
    // An empty report has no first byte to judge by and is no answer, not
    // even in block mode: the answer handlers index the answer's bytes.
    if (cbReport == 0 || (!x->fBlockMode && x->Rx.abData[0] != x->bAddrRx)) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_RXDATA: not for us");
        return PollResult::kNew;
    }
    if (x->fAnswer) {
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_RXDATA: second answer");
        return PollResult::kAnswered;
    }
    const DWORD cbAnswer = std::min<DWORD>(cbReport, kNBusBufferBytes);
    memcpy(x->pbAnswer, x->Rx.abData, cbAnswer);
    *x->pcbAnswer = cbAnswer;
    x->fAnswer = true;
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_RXDATA: fAnswer");
    return PollResult::kNew;
}

PollResult OnLineFault(UsbExchange* x, const char* pszTrace, UINT idText)
{
    TRACE_LINE(kTraceSource, pszTrace);
    LogFault(x, idText);
    return PollResult::kNew;
}

PollResult OnOwnLineFault(UsbExchange* x, const char* pszTrace, UINT idText)
{
    TRACE_LINE(kTraceSource, pszTrace);
    LogOwnReport(x, kLogRx);
    Report(x, idText);
    return PollResult::kNew;
}

PollResult OnFifoOverflow(UsbExchange* x)
{
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_FIFO_OV");
    Report(x, x->idOverflowText);
    LineRestartAdapter(x->hUsb);
    return PollResult::kFailed;
}

PollResult OnInternalError(UsbExchange* x)
{
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_INTERNALERROR");
    Report(x, IDS_USB_INTERNAL);
    _NUSB_Reset(x->hUsb);
    return _NUSB_Start(x->hUsb) ? PollResult::kNew : PollResult::kFailed;
}

PollResult OnStop(UsbExchange* x)
{
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_STOP");
    return _NUSB_Start(x->hUsb) ? PollResult::kNew : PollResult::kFailed;
}

PollResult Dispatch(UsbExchange* x)
{
    switch (x->Rx.dwStatus) {
    case USBRS_IDLE: return OnIdle(x);
    case USBRS_TXBUSY: return OnTxBusy(x);
    case USBRS_RXDATA: return OnRxData(x);
    case USBRS_TXDATA:
        TRACE_LINE(kTraceSource, "fHandleUSBMessages() USBRS_TXDATA");
        LogOwnReport(x, kLogTx);
        return PollResult::kNew;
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
        return PollResult::kQuiet;
    }
}

// Polls until a report asks for the next round (kNew with fRestart) or the
// exchange ends.
PollResult PollRound(UsbExchange* x)
{
    x->fAnswer = false;
    x->fRestart = false;
    while (!x->fRestart) {
        // A stop of the module must not wait for the rest of the tries.
        if (IsStopped(x->pLink)) {
            TRACE_LINE(kTraceSource, "fHandleUSBMessages() stopped");
            return PollResult::kFailed;
        }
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

}  // namespace

BOOL NBusLink::ExchangeOverAdapter(BOOL fBlockMode)
{
    UsbExchange x;
    memset(&x, 0, sizeof(x));
    x.pLink = this;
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
        if (IsStopped(this)) {
            TRACE_LINE(kTraceSource, "fHandleUSBMessages() stopped");
            return FALSE;
        }
        TimeoutStart(&x.tmr, kNBusUsbIdleWaitMs);
        if (x.fTxReady && !HandOver(&x)) return FALSE;
        const PollResult r = PollRound(&x);
        if (r == PollResult::kAnswered) return TRUE;
        if (r == PollResult::kFailed) return FALSE;
    }
    TRACE_LINE(kTraceSource, "fHandleUSBMessages() ENDE");
    LineRestartAdapter(x.hUsb);
    return FALSE;
}
