// The adapter's poll loop of the request/response families: with the
// adapter as the line the link's COM threads idle, and the schedule thread
// hands the telegram to the adapter's firmware and polls its receive
// reports. What a report means is the family's (its dispatch); the loop,
// its pause and its end at a stop are the same for every family.
#include <algorithm>
#include <cstring>

#include "core/line_link.h"
#include "core/protocol.h"
#include "core/trace.h"

namespace {

// Between two polls that brought nothing new: the library call alone would
// spin a processor for the whole answer time.
const DWORD kQuietPollMs = 1;

}  // namespace

bool LineUsbStopped(const LineUsbExchange* x)
{
    if (!x->pLink->ExitRequested() && x->pLink->Running()) return false;
    if (x->fTraceStop) TRACE_LINE(x->pszTraceSource, "fHandleUSBMessages() stopped");
    return true;
}

bool LineUsbHandOver(LineUsbExchange* x, const BYTE* pb, DWORD cb)
{
    x->Tx.cb = sizeof(NusbTxData);
    x->Tx.cbData = std::min<DWORD>({cb, kLineBufferBytes, sizeof(x->Tx.abData)});
    memcpy(x->Tx.abData, pb, x->Tx.cbData);
    if (!_NUSB_TxData(x->hUsb, &x->Tx)) {
        TRACE_LINE(x->pszTraceSource, "fHandleUSBMessages() NUSB_TxData(hUSB,&Tx)");
        return false;
    }
    return true;
}

LinePoll LineUsbPollRound(LineUsbExchange* x, LineUsbDispatch pfnDispatch)
{
    x->fAnswer = false;
    x->fRestart = false;
    while (!x->fRestart) {
        if (LineUsbStopped(x)) return LinePoll::kFailed;
        x->Rx.cb = sizeof(NusbRxData);
        if (!_NUSB_RxData(x->hUsb, &x->Rx)) {
            TRACE_LINE(x->pszTraceSource, "fHandleUSBMessages() NUSB_RxData(hUSB,&Rx)");
            return LinePoll::kFailed;
        }
        const LinePoll r = pfnDispatch(x);
        if (r == LinePoll::kAnswered || r == LinePoll::kFailed) return r;
        if (r == LinePoll::kQuiet) Sleep(kQuietPollMs);
    }
    return LinePoll::kNew;
}

void LineLogReport(const NusbRxData& Rx, int iKind)
{
    LogTelegram(Rx.abData, static_cast<int>(LineReportBytes(Rx)), iKind);
}
