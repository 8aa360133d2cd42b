// The listener's line: the COM port or the adapter's neutral UART behind the
// same few operations (receive, pulse, level, connect, close).
#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/kline_wakeup.h"
#include "devices/special/special_listener_internal.h"
#include "resources/string_ids.h"

namespace {

const DWORD kNeutralBaud = 1200;       // the neutral UART runs 1200 Bd for all three modules
const DWORD kNeutralMode8N1 = 0;
const DWORD kMinDllVersion = 0x00010003;
const DWORD kMinDriverVersion = 0x00010001;
const DWORD kMinHwRevision = 0x00010000;
// ComReadGap: the gap after which a COM read gives up, as the port's read
// time-out of 200 ms would.
const DWORD kComGapMs = 200;

// Reads up to cbWant bytes from the adapter's neutral UART, polling its
// status every 10 ms for at most 1000 ms, acting on each receive state.
DWORD NeutralRx(ListenerModule& mod, BYTE* pbDest, DWORD cbWant)
{
    NusbHandle* hUsb = mod.line.Adapter();
    MsTimeout tmrUsb;
    TimeoutStart(&tmrUsb, kListenerNeutralRxMs);
    while (!TimeoutExpired(&tmrUsb)) {
        BYTE bState = 0, bNrTx = 0, bNrRx = 0;
        if (!_NUSB_Neutral_Status(hUsb, &bState, &bNrTx, &bNrRx)) return 0;
        if (bNrRx < cbWant) {
            if (WaitForSingleObject(mod.hevStop, kListenerNeutralPollMs) == WAIT_OBJECT_0) return 0;
            continue;
        }
        BYTE abRx[kListenerBufferBytes];
        BYTE cbRx = static_cast<BYTE>(cbWant);
        if (!_NUSB_Neutral_Rx(hUsb, abRx, &cbRx)) return 0;
        switch (ListenerNeutralReaction(bState)) {
        case LNA_DELIVER:
            CopyMemory(pbDest, abRx, cbRx);
            return cbRx;
        case LNA_DROP: break;
        case LNA_RESET: _NUSB_Reset(hUsb); break;
        case LNA_START:
            if (!_NUSB_Start(hUsb)) return 0;
            break;
        case LNA_RESET_START:
            _NUSB_Reset(hUsb);
            if (!_NUSB_Start(hUsb)) return 0;
            break;
        }
    }
    return 0;
}

// The adapter's failures: the message, the adapter closed where it was
// open, the frame asked to stop, the link idle.
void ConnectFailed(ListenerModule& mod, NusbHandle** phUsb, UINT idText)
{
    if (*phUsb) _NUSB_Close(phUsb);
    fShowError(hwndFrame, idText);
    PostMessageW(hwndFrame, WM_STOP_DIAGNOSIS, 0, 0);
    mod.LinkState = LLS_IDLE;
}

}  // namespace

ListenerNeutralAction ListenerNeutralReaction(BYTE bState)
{
    switch (bState) {
    case USBRS_IDLE: return LNA_DELIVER;
    case USBRS_TXBUSY:
    case USBRS_RXDATA: return LNA_DROP;
    case USBRS_TXDATA:
    case USBRS_RX_OV: return LNA_RESET;
    case USBRS_STOP: return LNA_START;
    default: return LNA_RESET_START;
    }
}

DWORD ListenerRxBytes(ListenerModule& mod, BYTE* pbDest, DWORD cbWant)
{
    if (cbWant == 0) return 0;
    if (mod.line.OverAdapter()) return mod.line.Adapter() ? NeutralRx(mod, pbDest, cbWant) : 0;
    DWORD cb = cbWant;
    // A field of the block follows its start byte at line speed: read whole
    // it costs one read, where letting its last bytes come through the wait
    // on the port costs a second (several server requests each under Wine).
    // The start byte comes after the heater's pause, at a time nobody knows.
    if (cbWant == 1)
        ComReadGap(mod.line.Port(), pbDest, &cb, kComGapMs, &mod.hevStop, 1, nullptr);
    else
        ComReadRun(mod.line.Port(), pbDest, &cb, kComGapMs, &mod.hevStop, 1, nullptr);
    return cb;
}

void ListenerLinePulse(ListenerModule& mod, DWORD dwMs)
{
    if (!mod.line.OverAdapter()) {
        KLineBreak(mod.line.Port(), dwMs);
        return;
    }
    if (!mod.line.Adapter()) return;
    EnterCriticalSection(&csLineTiming);
    _NUSB_Neutral_SetTxState(mod.line.Adapter(), 1);
    DelayMs(dwMs);
    _NUSB_Neutral_SetTxState(mod.line.Adapter(), 0);
    LeaveCriticalSection(&csLineTiming);
}

BOOL ListenerLineLevel(ListenerModule& mod, BOOL fOn)
{
    if (mod.line.OverAdapter())
        return mod.line.Adapter() ? _NUSB_Neutral_SetTxState(mod.line.Adapter(), fOn ? 1 : 0) != 0 : FALSE;
    return mod.line.Port() ? ComSetBreak(mod.line.Port(), fOn) : FALSE;
}

BOOL ListenerLineOpen(const ListenerModule& mod)
{
    return mod.line.OverAdapter() ? mod.line.Adapter() != nullptr : mod.line.Port() != nullptr;
}

void ListenerConnectAdapter(ListenerModule& mod)
{
    NusbHandle* hUsb = nullptr;
    if (!_NUSB_SelectFirmware(iUsbAdapter, NUSB_FW_NEUTRAL) || !_NUSB_Open(&hUsb, iUsbAdapter)) {
        ConnectFailed(mod, &hUsb, IDS_USB_NOT_READY);
        return;
    }
    NusbVersion versions = {};
    versions.cb = sizeof versions;
    if (!_NUSB_GetVersion(hUsb, &versions)) {
        ConnectFailed(mod, &hUsb, IDS_USB_INTERNAL);
        return;
    }
    if (versions.dwDllVersion < kMinDllVersion || versions.dwDriverVersion < kMinDriverVersion ||
        versions.dwHwRevision < kMinHwRevision) {
        ConnectFailed(mod, &hUsb, IDS_USB_WRONG_VERSION);
        return;
    }
    dwAdapterHwRevision = versions.dwHwRevision;
    UpdateFrameTitle();
    DWORD dwSerial = 0;
    if (!_NUSB_Neutral_SetBaud(hUsb, kNeutralBaud, kNeutralMode8N1) || !_NUSB_Reset(hUsb) || !_NUSB_Start(hUsb) ||
        !_NUSB_GetDeviceInfo(hUsb, nullptr, &dwSerial, nullptr, nullptr)) {
        ConnectFailed(mod, &hUsb, IDS_USB_INTERNAL);
        return;
    }
    Program.dwAdapterSerial = dwSerial;
    SetParValue(ListenerParAdapterSerial(*mod.pValues), PVK_DWORD, 1, &dwSerial);
    SetParAvail(ListenerParAdapterSerial(*mod.pValues), 1);
    mod.line.TakeAdapter(hUsb);
    mod.LinkState = LLS_SYNC;
}
