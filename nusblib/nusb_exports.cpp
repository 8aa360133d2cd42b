// The exports that open, probe and close adapters, and the single vendor
// requests: versions, identity, timer, and the firmwares' mode settings.
#include <new>

#include "nusblib/nusb_internal.h"

namespace {
const DWORD kNeutralBaudMin = 200;
const DWORD kNeutralBaudMax = 38400;
const DWORD kNeutralModeMax = 3;
// These limits are checked before anything is sent; the upper one equals the data area of a vendor
// request block, so an accepted transmit always fits.
const DWORD kNeutralBytesMin = 1;
const DWORD kNeutralBytesMax = 64;
const DWORD kNoiseValues = 5;
const DWORD kNeutralBaudBytes = 3;  // 16-bit baud rate, then the mode byte
const DWORD kTimerBytes = sizeof(DWORD);
const DWORD kStatusFirmware = 0;
const DWORD kStatusGeneration = 1;
const DWORD kStatusRevision = 2;

// Used only by _NUSB_Present, which must not run concurrently with itself.
NusbHandle hProbe = {nullptr, nullptr};

// Takes the address of the caller's pointer so that it can be nulled after the delete; a second
// close then finds null and returns at once.
void CloseHandleRecord(NusbHandle** phUsb)
{
    if (!*phUsb) return;
    NusbCloseDevice(*phUsb);
    delete *phUsb;
    *phUsb = nullptr;
}
}  // namespace

NUSBAPI DWORD __cdecl _NUSB_Present(DWORD dwIndex, DWORD* pdwReserved, DWORD* pdwSerial, DWORD* pdwIdent2,
                                    DWORD* pdwIdent3)
{
    if (dwIndex >= NUSB_MAX_INDEX) return 0;
    // The device is opened without sharing, so an adapter already held through another handle
    // cannot be opened here and is reported as 0, like an absent one.
    if (!NusbOpenDevice(&hProbe, dwIndex)) return 0;
    // The result is kept until the probe is closed, so the adapter is free again for a later
    // _NUSB_Open on either outcome.
    BOOL fOk = NusbGetIdentity(&hProbe, pdwReserved, pdwSerial, pdwIdent2, pdwIdent3);
    NusbCloseDevice(&hProbe);
    return fOk ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_Open(NusbHandle** phUsb, DWORD dwIndex)
{
    if (!phUsb) return 0;
    // Whatever *phUsb points to is closed and deleted first, so the caller must pass either null
    // or a handle from this library, not an uninitialised pointer. This happens even when the
    // index is then refused, and *phUsb is null after any failure.
    CloseHandleRecord(phUsb);
    if (dwIndex >= NUSB_MAX_INDEX) return 0;
    // The nothrow form turns lack of memory into a return of 0 instead of an exception crossing
    // the C-style export.
    NusbHandle* hUsb = new (std::nothrow) NusbHandle{nullptr, nullptr};
    if (!hUsb) return 0;
    if (!NusbOpenDevice(hUsb, dwIndex)) {
        delete hUsb;
        return 0;
    }
    *phUsb = hUsb;
    return 1;
}

NUSBAPI DWORD __cdecl _NUSB_OpenBySerNum(NusbHandle** phUsb, DWORD dwSerial, DWORD* pdwIndex)
{
    if (!phUsb) return 0;
    // Closing the old handle before the search also lets the search find the adapter that it held.
    CloseHandleRecord(phUsb);
    if (!pdwIndex) return 0;
    for (DWORD dwIndex = 0; dwIndex < NUSB_MAX_INDEX; dwIndex++) {
        // An index that cannot be opened is skipped rather than ending the search, since adapters
        // need not occupy consecutive indexes.
        if (!_NUSB_Open(phUsb, dwIndex)) continue;
        DWORD dwFound = 0;
        // Only the serial number is asked for; the null outputs are skipped by NusbGetIdentity.
        if (NusbGetIdentity(*phUsb, nullptr, &dwFound, nullptr, nullptr) && dwFound == dwSerial) {
            *pdwIndex = dwIndex;
            return 1;
        }
        // Releases an adapter that did not match before the next index is tried. After the last
        // one, *phUsb is therefore null and *pdwIndex unchanged.
        CloseHandleRecord(phUsb);
    }
    return 0;
}

NUSBAPI DWORD __cdecl _NUSB_Close(NusbHandle** phUsb)
{
    if (!phUsb) return 0;
    CloseHandleRecord(phUsb);
    // Closing an already null handle also counts as success; only a null phUsb gives 0.
    return 1;
}

NUSBAPI DWORD __cdecl _NUSB_Reset(NusbHandle* hUsb)
{
    // A null or closed handle needs no check here: NusbIoctl refuses it and the export returns 0.
    return NusbVendorCommand(hUsb, NUSB_REQ_RESET, 0) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_Start(NusbHandle* hUsb)
{
    return NusbVendorCommand(hUsb, NUSB_REQ_START, 0) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_GetVersion(NusbHandle* hUsb, NusbVersion* pVersion)
{
    if (!NusbHandleUsable(hUsb) || !pVersion) return 0;
    DWORD dwDriverVersion = 0;
    BYTE abStatus[NUSB_STATUS_BYTES];
    // Both queries finish before the structure is touched, so a failure leaves *pVersion as it
    // was.
    if (!NusbGetDriverVersion(hUsb, &dwDriverVersion) || !NusbGetStatus(hUsb, abStatus)) return 0;
    pVersion->cb = sizeof(NusbVersion);
    pVersion->dwDllVersion = NUSB_DLL_VERSION;
    pVersion->dwDriverVersion = dwDriverVersion;
    pVersion->dwFirmware = abStatus[kStatusFirmware];
    // Generation in the high word, revision in the low: generation 2 with revision 5 gives
    // 0x00020005.
    pVersion->dwHwRevision = (static_cast<DWORD>(abStatus[kStatusGeneration]) << 16) | abStatus[kStatusRevision];
    return 1;
}

NUSBAPI DWORD __cdecl _NUSB_GetDeviceInfo(NusbHandle* hUsb, DWORD* pdwReserved, DWORD* pdwSerial,
                                          DWORD* pdwIdent2, DWORD* pdwIdent3)
{
    if (!NusbHandleUsable(hUsb)) return 0;
    return NusbGetIdentity(hUsb, pdwReserved, pdwSerial, pdwIdent2, pdwIdent3) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_Get1msTimer(NusbHandle* hUsb, DWORD* pdwMs)
{
    if (!pdwMs) return 0;
    DWORD dwMs = 0;
    DWORD cbGot = 0;
    // The reply lands directly in a DWORD, so anything but four bytes would leave a partly filled
    // value and is refused; *pdwMs is then not written.
    if (!NusbVendorIn(hUsb, NUSB_REQ_TIMER, 0, 0, &dwMs, kTimerBytes, &cbGot) || cbGot != kTimerBytes) return 0;
    *pdwMs = dwMs;
    return 1;
}

NUSBAPI DWORD __cdecl _NUSB_NBUS_SetBlock(NusbHandle* hUsb, BYTE bNBusVersion, WORD wBlockBaud)
{
    // Two separate requests, version byte first. If the first fails the baud rate is not sent; if
    // the second fails, the version byte has already gone out and is not taken back.
    if (!NusbVendorCommand(hUsb, NUSB_REQ_MODE_51, bNBusVersion)) return 0;
    return NusbVendorCommand(hUsb, NUSB_REQ_MODE_50, wBlockBaud) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_NBUS_SimulateNoise(NusbHandle* hUsb, WORD wPeriodMinMs, WORD wPeriodMaxMs,
                                               WORD wWidthMinUs, WORD wWidthMaxUs, WORD wPulses)
{
    // The order of this array is the order on the wire, ten bytes in all.
    const WORD awValues[kNoiseValues] = {wPeriodMinMs, wPeriodMaxMs, wWidthMinUs, wWidthMaxUs, wPulses};
    BYTE abData[kNoiseValues * sizeof(WORD)];
    for (DWORD i = 0; i < kNoiseValues; i++) {
        // Each value goes low byte first: a period of 300 ms, 0x012C, is sent as 2C 01.
        abData[2 * i] = static_cast<BYTE>(awValues[i]);
        abData[2 * i + 1] = static_cast<BYTE>(awValues[i] >> 8);
    }
    return NusbVendorOut(hUsb, NUSB_REQ_MODE_52, 0, abData, sizeof abData) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_KLINE_SetBlock(NusbHandle* hUsb, WORD wBaud)
{
    // Request 0x50 also serves the N-Bus block baud, the new gateway configuration and the neutral
    // status, so the call must match the firmware that is running.
    return NusbVendorCommand(hUsb, NUSB_REQ_MODE_50, wBaud) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_Gateway_NewConfig(NusbHandle* hUsb)
{
    return NusbVendorCommand(hUsb, NUSB_REQ_MODE_50, 0) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_Neutral_SetBaud(NusbHandle* hUsb, DWORD dwBaud, DWORD dwMode)
{
    WORD wBaud = static_cast<WORD>(dwBaud);
    BYTE bMode = static_cast<BYTE>(dwMode);
    if (wBaud < kNeutralBaudMin || wBaud > kNeutralBaudMax || bMode > kNeutralModeMax) return 0;
    // 9600 baud is 0x2580, so with mode 1 the bytes are 80 25 01.
    const BYTE abData[kNeutralBaudBytes] = {static_cast<BYTE>(wBaud), static_cast<BYTE>(wBaud >> 8), bMode};
    return NusbVendorOut(hUsb, NUSB_REQ_NEUTRAL_BAUD, 0, abData, sizeof abData) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_Neutral_Status(NusbHandle* hUsb, BYTE* pbState, BYTE* pbNrTx, BYTE* pbNrRx)
{
    if (!pbState || !pbNrTx || !pbNrRx) return 0;
    BYTE abStatus[NUSB_STATUS_BYTES] = {};
    DWORD cbGot = 0;
    // The same code 0x50 used as a read, with three reply bytes; the outputs are written only once
    // all three have arrived.
    if (!NusbVendorIn(hUsb, NUSB_REQ_MODE_50, 0, 0, abStatus, sizeof abStatus, &cbGot)) return 0;
    if (cbGot != sizeof abStatus) return 0;
    *pbState = abStatus[0];
    *pbNrTx = abStatus[1];
    *pbNrRx = abStatus[2];
    return 1;
}

NUSBAPI DWORD __cdecl _NUSB_Neutral_Tx(NusbHandle* hUsb, const BYTE* pb, DWORD cb)
{
    BYTE cbSend = static_cast<BYTE>(cb);
    if (!pb || cbSend < kNeutralBytesMin || cbSend > kNeutralBytesMax) return 0;
    return NusbVendorOut(hUsb, NUSB_REQ_MODE_51, 0, pb, cbSend) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_Neutral_Rx(NusbHandle* hUsb, BYTE* pb, BYTE* pcb)
{
    // *pcb is both input and output: the room in pb on entry, the bytes received on success. A
    // call in a loop must set it again each time, as a reply of zero bytes leaves 0, which is
    // refused here.
    if (!pb || !pcb || *pcb < kNeutralBytesMin || *pcb > kNeutralBytesMax) return 0;
    DWORD cbGot = 0;
    // The requested size is passed twice, in the block's length field for the firmware and as the
    // size of the output buffer.
    if (!NusbVendorIn(hUsb, NUSB_REQ_MODE_52, 0, *pcb, pb, *pcb, &cbGot)) return 0;
    if (cbGot > *pcb) return 0;
    *pcb = static_cast<BYTE>(cbGot);
    return 1;
}

NUSBAPI DWORD __cdecl _NUSB_Neutral_SetTxState(NusbHandle* hUsb, BYTE bState)
{
    // The state travels as one data byte, not in wValue as in the plain commands, and is passed on
    // without a range check.
    return NusbVendorOut(hUsb, NUSB_REQ_NEUTRAL_TXSTATE, 0, &bState, sizeof bState) ? 1 : 0;
}
