#include "core/serial.h"

#include <atomic>
#include <cwchar>

#include "core/timing.h"

namespace {

const DWORD kComBufferBytes = 4096;         // driver receive and transmit buffers
const DWORD kReadRetrySleepMs = 1;          // keeps a port in an error state from spinning
const DWORD kMaxTimeoutMs = 0x7FFFFFFF;     // longest duration MsTimeout reads as positive
// Bytes the driver counts as waiting are read at once; only a purge from
// another thread in between could leave that read waiting, and this ends it.
const DWORD kDrainBoundMs = 50;
const DWORD kFirstByte = 1;                 // a receive wait reads one byte, then what is waiting
// A gather leaves the last bytes of a telegram to the wait on the port, which
// sees the end as it comes: as many as cover a gathering wait that wakes
// this late (a busy machine; the wait's milliseconds are rounded up), one
// at least, and never more than two.
const DWORD kGatherMarginUs = 4000;
const DWORD kGatherLeaveMostBytes = 2;
const DWORD kUsPerSecond = 1000000;
// Bits on the line per byte, counted in halves (one and a half stop bits).
const DWORD kStartHalfBits = 2;
const DWORD kParityHalfBits = 2;
const DWORD kOneStopHalfBits = 2;
const DWORD kOneAndHalfStopHalfBits = 3;
const DWORD kTwoStopHalfBits = 4;
const DWORD kHalvesPerBit = 2;
const BYTE kNoParity = 0;
const BYTE kOneAndHalfStopBits = 1;
const BYTE kTwoStopBits = 2;
const int kDeviceNameChars = 8;             // "COM9" and terminator, with room

// Each slot belongs to the module that opened it (its threads use it);
// EnumComPorts reads the hFile fields from the user-interface thread.
ComPort ComPortTable[kComPortCount];

// Written by whoever installs the observer (a test thread), read by every
// thread that uses a port.
std::atomic<const ComLineObserver*> pLineObserver{nullptr};

void NoteLineEvent(const ComPort* pPort, ComLineEvent event, BOOL fResult,
                   const ComSettings* pSettings = nullptr)
{
    const ComLineObserver* pObserver = pLineObserver.load(std::memory_order_acquire);
    if (!pObserver) return;
    ComLineNote note = {pPort, event, GetMsClock(), fResult, pSettings};
    pObserver->pfnNote(&note, pObserver->pvContext);
}

BOOL IsOpen(const ComPort* pPort) { return pPort && pPort->hFile; }

void MakeDeviceName(wchar_t* pszName, DWORD dwPort)
{
    swprintf(pszName, kDeviceNameChars, L"COM%lu", static_cast<unsigned long>(dwPort));
}

// Every operation starts its overlapped block afresh; only the event stays.
void ResetOverlapped(OVERLAPPED* pov)
{
    HANDLE hEvent = pov->hEvent;
    ZeroMemory(pov, sizeof(*pov));
    pov->hEvent = hEvent;
}

BOOL CreateOverlappedEvent(OVERLAPPED* pov)
{
    ZeroMemory(pov, sizeof(*pov));
    pov->hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return pov->hEvent != nullptr;
}

void CloseOverlappedEvent(OVERLAPPED* pov)
{
    if (pov->hEvent) CloseHandle(pov->hEvent);
    pov->hEvent = nullptr;
}

BOOL CanOpenPort(DWORD dwPort)
{
    wchar_t szName[kDeviceNameChars];
    MakeDeviceName(szName, dwPort);
    HANDLE hFile = CreateFileW(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    // Wine opens a COM name mapped to a missing path as a handle of unknown
    // type (GetCommState then fails with error 1); without this check every
    // configured name would be listed as a port.
    DCB dcb;
    ZeroMemory(&dcb, sizeof(dcb));
    dcb.DCBlength = sizeof(dcb);
    BOOL fIsPort = GetCommState(hFile, &dcb);
    CloseHandle(hFile);
    return fIsPort ? TRUE : FALSE;
}

// The handshake table. Flags it does not name keep the port's value.
void ApplyFlowMode(DCB* pDcb, BYTE bFlowMode)
{
    switch (bFlowMode) {
    case CFM_XONXOFF:
        pDcb->fOutX = TRUE;
        pDcb->fInX = TRUE;
        pDcb->fRtsControl = RTS_CONTROL_ENABLE;
        pDcb->fDtrControl = DTR_CONTROL_DISABLE;
        break;
    case CFM_RTS_HANDSHAKE:
        pDcb->fOutX = FALSE;
        pDcb->fInX = FALSE;
        pDcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
        break;
    case CFM_RTS_TOGGLE:
        pDcb->fOutX = FALSE;
        pDcb->fInX = FALSE;
        pDcb->fRtsControl = RTS_CONTROL_TOGGLE;
        break;
    default:
        pDcb->fOutX = FALSE;
        pDcb->fInX = FALSE;
        pDcb->fRtsControl = RTS_CONTROL_ENABLE;
        pDcb->fDtrControl = DTR_CONTROL_DISABLE;
        break;
    }
}

// Which read time-outs the port runs: the line's (ComRead, ComReadTimed),
// none (the receive waits), or those that return at once (the reads of
// bytes the driver holds).
enum ComRxTimeouts : BYTE { CRT_LINE, CRT_WAIT, CRT_HELD };

// No read time-outs (CRT_WAIT): a read then waits until its bytes have
// come, and the caller's time-out and events are the wait's only limits.
// Windows would end a read at its first byte with MAXDWORD/MAXDWORD/constant
// time-outs, but under Wine such a read stayed pending with bytes waiting
// (observed for over 5 s); and an overlapped WaitCommEvent(EV_RXCHAR) on a
// pty ended after about 35 ms without an event while keeping a processor
// busy (Wine polls the line in a thread of its own). A one-byte read
// without time-outs waits for the first byte alike on both.
// MAXDWORD/0/0 (CRT_HELD) returns at once with what has come, on Windows
// and under Wine alike; Wine then reads in the calling thread instead of
// queueing the read with the server. The write time-out is kept
// throughout: the transmit thread may be writing meanwhile. Switching
// costs a server request, so the port keeps the last ones set.
void UseRxTimeouts(ComPort* pPort, BYTE bMode)
{
    if (pPort->bRxTimeouts == bMode) return;
    COMMTIMEOUTS timeouts = pPort->ctLine;
    if (bMode != CRT_LINE) {
        timeouts.ReadIntervalTimeout = bMode == CRT_HELD ? MAXDWORD : 0;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
    }
    SetCommTimeouts(pPort->hFile, &timeouts);
    pPort->bRxTimeouts = bMode;
}

enum ReadStart { RS_DONE, RS_PENDING, RS_FAILED };

ReadStart StartRead(ComPort* pPort, BYTE* pbBuffer, DWORD cb, DWORD* pdwGot)
{
    *pdwGot = 0;
    ResetOverlapped(&pPort->ovRead);
    if (ReadFile(pPort->hFile, pbBuffer, cb, pdwGot, &pPort->ovRead)) return RS_DONE;
    return GetLastError() == ERROR_IO_PENDING ? RS_PENDING : RS_FAILED;
}

// Gives up the calling thread's pending read and returns the bytes it took
// before that. Under Wine CancelIo ends the read within about 0.3 ms, with
// ERROR_OPERATION_ABORTED.
DWORD CancelRead(ComPort* pPort)
{
    CancelIo(pPort->hFile);
    DWORD dwGot = 0;
    // Also set for a read that the cancel cut short.
    GetOverlappedResult(pPort->hFile, &pPort->ovRead, &dwGot, TRUE);
    return dwGot;
}

DWORD WaitingInDriver(ComPort* pPort)
{
    DWORD dwErrors = 0;
    COMSTAT stat = {};
    if (!ClearCommError(pPort->hFile, &dwErrors, &stat)) return 0;
    return stat.cbInQue;
}

// Reads what the driver holds, up to cbMax bytes; returns how many.
DWORD ReadWaiting(ComPort* pPort, BYTE* pbBuffer, DWORD cbMax)
{
    if (cbMax == 0) return 0;
    DWORD cb = WaitingInDriver(pPort);
    if (cb == 0) return 0;
    if (cb > cbMax) cb = cbMax;
    DWORD dwGot = 0;
    switch (StartRead(pPort, pbBuffer, cb, &dwGot)) {
    case RS_DONE: return dwGot;
    case RS_FAILED: return 0;
    case RS_PENDING: break;
    }
    if (WaitForSingleObject(pPort->ovRead.hEvent, kDrainBoundMs) != WAIT_OBJECT_0) return CancelRead(pPort);
    if (!GetOverlappedResult(pPort->hFile, &pPort->ovRead, &dwGot, FALSE)) return 0;
    return dwGot;
}

// The line time of one byte in us at these settings; 0 without a rate.
DWORD ByteTimeUs(const ComSettings* pSettings)
{
    if (pSettings->dwBaud == 0) return 0;
    DWORD dwHalfBits = kStartHalfBits + pSettings->bByteSize * kHalvesPerBit;
    if (pSettings->bParity != kNoParity) dwHalfBits += kParityHalfBits;
    switch (pSettings->bStopBits) {
    case kOneAndHalfStopBits: dwHalfBits += kOneAndHalfStopHalfBits; break;
    case kTwoStopBits: dwHalfBits += kTwoStopHalfBits; break;
    default: dwHalfBits += kOneStopHalfBits; break;
    }
    const ULONGLONG ullUs =
        (static_cast<ULONGLONG>(dwHalfBits) * kUsPerSecond + pSettings->dwBaud * kHalvesPerBit - 1) /
        (static_cast<ULONGLONG>(pSettings->dwBaud) * kHalvesPerBit);
    return static_cast<DWORD>(ullUs);
}

// Waits for the held read to end, for kDrainBoundMs of sleeps at most where
// fBounded (counted, not timed: a test clock may stand still); whether it
// has.
BOOL HeldReadEnded(const ComPort* pPort, bool fBounded)
{
    for (DWORD dwSleptMs = 0; !HasOverlappedIoCompleted(&pPort->ovHeld); dwSleptMs += kReadRetrySleepMs) {
        if (fBounded && dwSleptMs >= kDrainBoundMs) return FALSE;
        Sleep(kReadRetrySleepMs);
    }
    return TRUE;
}

// Reads cb bytes that the driver holds into pbBuffer, with the time-outs that
// return at once and no event: under Wine such a read is three server
// requests (the time-outs ioctl, a select and the completion), where a read
// that the server queues costs about seven (the time-outs ioctl,
// register_async, the signal that runs it in this thread and the waits)
// and an event two more (its reset and its set). A
// read that pends all the same (only a purge from another thread could
// take the bytes) is watched by its status, and cancelled after
// kDrainBoundMs; it has ended before this returns, since it writes into
// the caller's buffer.
BOOL ReadHeld(ComPort* pPort, BYTE* pbBuffer, DWORD cb, DWORD* pcbGot)
{
    *pcbGot = 0;
    UseRxTimeouts(pPort, CRT_HELD);
    ZeroMemory(&pPort->ovHeld, sizeof(pPort->ovHeld));
    bool fCancelled = false;
    if (!ReadFile(pPort->hFile, pbBuffer, cb, nullptr, &pPort->ovHeld)) {
        if (GetLastError() != ERROR_IO_PENDING) return FALSE;
        if (!HeldReadEnded(pPort, true)) {
            CancelIoEx(pPort->hFile, &pPort->ovHeld);
            HeldReadEnded(pPort, false);
            fCancelled = true;
        }
    }
    // Without an event this only reads the block's status and count; the
    // count is also set for a read the cancel cut short. Wine ends a read
    // that found nothing (a purge took the bytes) with ERROR_TIMEOUT where
    // Windows reports success with none.
    if (GetOverlappedResult(pPort->hFile, &pPort->ovHeld, pcbGot, FALSE)) return TRUE;
    const DWORD dwError = GetLastError();
    return dwError == ERROR_TIMEOUT || (fCancelled && dwError == ERROR_OPERATION_ABORTED);
}

// The driver's count of received bytes. FALSE for a line error meanwhile
// (which a pending read would have been aborted by; the state is cleared)
// or a port that cannot say.
BOOL CountWaiting(ComPort* pPort, DWORD* pcbWaiting)
{
    DWORD dwErrors = 0;
    COMSTAT stat = {};
    if (!ClearCommError(pPort->hFile, &dwErrors, &stat) || dwErrors != 0) return FALSE;
    *pcbWaiting = stat.cbInQue;
    return TRUE;
}

// Reads what has gathered in the driver, up to cbMax bytes, into *pcbGot.
// FALSE for a line error meanwhile (which a pending read would have been
// aborted by) or a port that cannot say; the error state is then cleared.
BOOL ReadGathered(ComPort* pPort, BYTE* pbBuffer, DWORD cbMax, DWORD* pcbGot)
{
    *pcbGot = 0;
    DWORD cbWaiting = 0;
    if (!CountWaiting(pPort, &cbWaiting)) return FALSE;
    const DWORD cb = cbWaiting < cbMax ? cbWaiting : cbMax;
    if (cb == 0) return TRUE;
    return ReadHeld(pPort, pbBuffer, cb, pcbGot);
}

void SetEventIndex(DWORD* pdwEvent, DWORD dwIndex)
{
    if (pdwEvent) *pdwEvent = dwIndex;
}

// A read that failed: a line error aborted it (abort-on-error), or the line
// is gone. Under Wine a pty whose far end closed fails every read at once
// with ERROR_BROKEN_PIPE, so the pause keeps a receive loop from spinning;
// the caller's events still end it at once.
ComRxResult FailedRead(ComPort* pPort, const HANDLE* phEvents, DWORD cEvents, DWORD dwTimeoutMs, DWORD* pdwEvent)
{
    ComClearErrors(pPort);
    const DWORD dwPauseMs = dwTimeoutMs < kComRxErrorPauseMs ? dwTimeoutMs : kComRxErrorPauseMs;
    if (cEvents == 0) {
        Sleep(dwPauseMs);
        return CRX_ERROR;
    }
    const DWORD dwWait = WaitForMultipleObjects(cEvents, phEvents, FALSE, dwPauseMs);
    if (dwWait < WAIT_OBJECT_0 + cEvents) {
        SetEventIndex(pdwEvent, dwWait - WAIT_OBJECT_0);
        return CRX_EVENT;
    }
    return CRX_ERROR;
}

enum KeptEnd {
    KE_BYTE,    // it took a byte that came after the last purge
    KE_NONE,    // nothing to report: a byte from before a purge, or a read a purge aborted
    KE_FAILED,  // the read failed: a line error aborted it, or the line is gone
};

// The outcome of a kept read that has ended; the read is gone after this.
// pfnTake (may be null) hears of a byte while the read still counts.
KeptEnd TakeKeptRead(ComPort* pPort, BYTE* pbByte, ComTakeProc pfnTake = nullptr, void* pvTake = nullptr)
{
    DWORD dwGot = 0;
    const BOOL fOk = GetOverlappedResult(pPort->hFile, &pPort->ovRead, &dwGot, FALSE);
    const DWORD dwError = fOk ? ERROR_SUCCESS : GetLastError();
    if (pfnTake && fOk && dwGot == kFirstByte && !pPort->lRxKeptStale) pfnTake(pvTake);
    InterlockedExchange(&pPort->lRxKept, 0);
    const LONG lStale = InterlockedExchange(&pPort->lRxKeptStale, 0);
    if (fOk && dwGot == kFirstByte) {
        if (lStale) return KE_NONE;
        *pbByte = pPort->bRxKept;
        return KE_BYTE;
    }
    // Windows aborts a pending read at a purge, and a read whose thread
    // ended (Wine too): neither is a line error. A line error aborts it
    // alike (abort-on-error), but leaves its mark in the port's error state.
    if (pPort->lRxPurges != pPort->lKeptPurges) return KE_NONE;
    DWORD dwLineErrors = 0;
    if (dwError == ERROR_OPERATION_ABORTED && ClearCommError(pPort->hFile, &dwLineErrors, nullptr) && dwLineErrors == 0)
        return KE_NONE;
    return KE_FAILED;
}

// Ends a kept read before another kind of read of the port; a byte it took
// becomes the held one, which that read returns first. CancelIoEx: the
// thread that started the read need not be this one.
void SettleKeptRead(ComPort* pPort)
{
    if (!pPort->lRxKept) return;
    if (!HasOverlappedIoCompleted(&pPort->ovRead)) CancelIoEx(pPort->hFile, &pPort->ovRead);
    DWORD dwGot = 0;
    GetOverlappedResult(pPort->hFile, &pPort->ovRead, &dwGot, TRUE);
    BYTE b = 0;
    if (TakeKeptRead(pPort, &b) == KE_BYTE) {
        pPort->bRxHeld = b;
        pPort->fRxHeld = TRUE;
    }
}

// Waits for a first byte together with the caller's events, on the kept
// read (started here unless one is outstanding). The caller's events come
// first, so that a stop wins over a byte that arrives at the same moment;
// an event or the time-out leaves the read running for the next wait.
ComRxResult AwaitKeptByte(ComPort* pPort, BYTE* pbByte, const HANDLE* phEvents, DWORD cEvents,
                          DWORD dwTimeoutMs, DWORD* pdwEvent, ComTakeProc pfnTake, void* pvTake)
{
    HANDLE ahWait[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < cEvents; i++) ahWait[i] = phEvents[i];
    ahWait[cEvents] = pPort->ovRead.hEvent;
    for (;;) {
        if (!pPort->lRxKept) {
            UseRxTimeouts(pPort, CRT_WAIT);
            InterlockedExchange(&pPort->lRxKeptStale, 0);
            pPort->lKeptPurges = pPort->lRxPurges;
            DWORD dwGot = 0;
            switch (StartRead(pPort, &pPort->bRxKept, kFirstByte, &dwGot)) {
            case RS_DONE:
                if (dwGot == 0) return FailedRead(pPort, phEvents, cEvents, dwTimeoutMs, pdwEvent);
                if (pfnTake) pfnTake(pvTake);
                *pbByte = pPort->bRxKept;
                return CRX_DATA;
            case RS_FAILED: return FailedRead(pPort, phEvents, cEvents, dwTimeoutMs, pdwEvent);
            case RS_PENDING: InterlockedExchange(&pPort->lRxKept, 1); break;
            }
        }
        const DWORD dwWait = WaitForMultipleObjects(cEvents + 1, ahWait, FALSE, dwTimeoutMs);
        if (dwWait == WAIT_OBJECT_0 + cEvents) {
            switch (TakeKeptRead(pPort, pbByte, pfnTake, pvTake)) {
            case KE_BYTE: return CRX_DATA;
            case KE_FAILED: return FailedRead(pPort, phEvents, cEvents, dwTimeoutMs, pdwEvent);
            case KE_NONE: continue;  // a rare restart of the whole time-out
            }
        }
        if (dwWait < WAIT_OBJECT_0 + cEvents) {
            SetEventIndex(pdwEvent, dwWait - WAIT_OBJECT_0);
            return CRX_EVENT;
        }
        // WAIT_FAILED: a handle among the caller's that is no event.
        return dwWait == WAIT_TIMEOUT ? CRX_TIMEOUT : CRX_ERROR;
    }
}

}  // namespace

void ComResetPortTable()
{
    ZeroMemory(ComPortTable, sizeof(ComPortTable));
}

int EnumComPorts(BYTE abFlags[kComPortFlagCount])
{
    int cFound = 0;
    abFlags[0] = 0;
    for (DWORD dwPort = kComFirstPort; dwPort <= kComPortCount; dwPort++) {
        // A port we hold open would refuse a second open (no sharing).
        BOOL fExists = ComPortTable[dwPort - kComFirstPort].hFile != nullptr
                       || CanOpenPort(dwPort);
        abFlags[dwPort] = fExists ? 1 : 0;
        if (fExists) cFound++;
    }
    return cFound;
}

BOOL ComOpen(ComPort** ppPort, const ComSettings* pSettings)
{
    *ppPort = nullptr;
    if (!pSettings) return FALSE;
    DWORD dwPort = pSettings->dwPort;
    if (dwPort < kComFirstPort || dwPort > kComPortCount) return FALSE;
    if (pSettings->dwBaud > kComMaxBaud) return FALSE;
    ComPort* pPort = &ComPortTable[dwPort - kComFirstPort];
    if (pPort->hFile) return FALSE;

    wchar_t szName[kDeviceNameChars];
    MakeDeviceName(szName, dwPort);
    HANDLE hFile = CreateFileW(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    SetupComm(hFile, kComBufferBytes, kComBufferBytes);

    pPort->hFile = hFile;
    pPort->settings = *pSettings;
    pPort->bRxTimeouts = CRT_LINE;
    pPort->fRxHeld = FALSE;
    pPort->lRxKept = 0;
    pPort->lRxKeptStale = 0;
    pPort->lRxPurges = 0;
    *ppPort = pPort;
    if (!ComConfigure(pPort, pSettings)) {
        CloseHandle(hFile);
        pPort->hFile = nullptr;
        *ppPort = nullptr;
        return FALSE;
    }
    CreateOverlappedEvent(&pPort->ovRead);
    CreateOverlappedEvent(&pPort->ovWrite);
    return TRUE;
}

void ComFillDcb(DCB* pDcb, const ComSettings* pSettings)
{
    pDcb->BaudRate = pSettings->dwBaud;
    pDcb->ByteSize = pSettings->bByteSize;
    pDcb->Parity = pSettings->bParity;
    pDcb->StopBits = pSettings->bStopBits;
    pDcb->fParity = TRUE;
    // A line error then aborts the pending read or write, so a garbled
    // telegram fails at once instead of arriving with a bad byte in it.
    pDcb->fAbortOnError = TRUE;
    ApplyFlowMode(pDcb, pSettings->bFlowMode);
}

void ComFillTimeouts(COMMTIMEOUTS* pTimeouts, const ComSettings* pSettings)
{
    pTimeouts->ReadIntervalTimeout = pSettings->dwReadTimeout;
    pTimeouts->ReadTotalTimeoutMultiplier = pSettings->dwReadTimeout;
    pTimeouts->ReadTotalTimeoutConstant = pSettings->dwReadTimeout;
    pTimeouts->WriteTotalTimeoutMultiplier = 0;
    pTimeouts->WriteTotalTimeoutConstant = pSettings->dwWriteTimeout;
}

BOOL ComConfigure(ComPort* pPort, const ComSettings* pSettings)
{
    if (!IsOpen(pPort) || !pSettings) return FALSE;
    DCB dcb;
    ZeroMemory(&dcb, sizeof(dcb));
    dcb.DCBlength = sizeof(dcb);
    BOOL fResult = GetCommState(pPort->hFile, &dcb);
    if (fResult) {
        ComFillDcb(&dcb, pSettings);
        // Wine refuses handshake modes on a pseudo-terminal here (RTS toggle
        // always, with error 50); the module then sees its open fail.
        fResult = SetCommState(pPort->hFile, &dcb);
    }
    if (fResult) {
        COMMTIMEOUTS timeouts;
        ComFillTimeouts(&timeouts, pSettings);
        SetCommTimeouts(pPort->hFile, &timeouts);
        pPort->ctLine = timeouts;
        pPort->bRxTimeouts = CRT_LINE;
        pPort->dwByteUs = ByteTimeUs(pSettings);
    }
    NoteLineEvent(pPort, CLE_CONFIGURE, fResult, pSettings);
    return fResult ? TRUE : FALSE;
}

BOOL ComWrite(ComPort* pPort, const BYTE* pbData, DWORD* pdwLength)
{
    if (!IsOpen(pPort) || !pdwLength) return FALSE;
    DWORD dwWanted = *pdwLength;
    DWORD dwDone = 0;
    ResetOverlapped(&pPort->ovWrite);
    if (WriteFile(pPort->hFile, pbData, dwWanted, &dwDone, &pPort->ovWrite)) return TRUE;

    DWORD dwError = GetLastError();
    if (dwError == ERROR_OPERATION_ABORTED) {
        ComClearErrors(pPort);
        *pdwLength = 0;
        return FALSE;
    }
    if (dwError != ERROR_IO_PENDING) {
        *pdwLength = 0;
        return FALSE;
    }
    SetLastError(0);
    if (!GetOverlappedResult(pPort->hFile, &pPort->ovWrite, &dwDone, TRUE)) {
        *pdwLength = 0;
        return FALSE;
    }
    if (dwDone == dwWanted) return TRUE;
    *pdwLength = dwDone;
    return FALSE;
}

BOOL ComRead(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength)
{
    if (!pdwLength) return FALSE;
    if (!IsOpen(pPort)) {
        *pdwLength = 0;
        return FALSE;
    }
    DWORD dwWanted = *pdwLength;
    DWORD dwDone = 0;
    *pdwLength = 0;
    SettleKeptRead(pPort);
    if (pPort->fRxHeld && dwWanted > 0) {
        pbBuffer[0] = pPort->bRxHeld;
        pPort->fRxHeld = FALSE;
        *pdwLength = 1;
        return TRUE;
    }
    UseRxTimeouts(pPort, CRT_LINE);
    ResetOverlapped(&pPort->ovRead);
    if (ReadFile(pPort->hFile, pbBuffer, dwWanted, &dwDone, &pPort->ovRead)) {
        *pdwLength = dwDone;
        return TRUE;
    }

    DWORD dwError = GetLastError();
    if (dwError == ERROR_OPERATION_ABORTED) {
        ComClearErrors(pPort);
        return FALSE;
    }
    if (dwError == ERROR_IO_PENDING) {
        SetLastError(0);
        if (GetOverlappedResult(pPort->hFile, &pPort->ovRead, &dwDone, TRUE)) {
            *pdwLength = dwDone;
            return TRUE;
        }
        dwError = GetLastError();
    }
    // Wine completes a read that timed out in silence with ERROR_TIMEOUT
    // where Windows reports success with 0 bytes; taken as a failure, every
    // quiet moment on the line would read as a line error.
    return dwError == ERROR_TIMEOUT ? TRUE : FALSE;
}

BOOL ComReadTimed(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength)
{
    if (!pdwLength) return FALSE;
    if (!IsOpen(pPort)) {
        *pdwLength = 0;
        return FALSE;
    }
    DWORD dwWanted = *pdwLength;
    if (dwWanted == 0) return TRUE;

    ULONGLONG ullLimitMs = (static_cast<ULONGLONG>(dwWanted) + 1) * pPort->settings.dwReadTimeout;
    MsTimeout timeout;
    TimeoutStart(&timeout, ullLimitMs > kMaxTimeoutMs ? kMaxTimeoutMs : static_cast<DWORD>(ullLimitMs));
    DWORD dwTotal = 0;
    for (;;) {
        DWORD dwChunk = dwWanted - dwTotal;
        if (ComRead(pPort, pbBuffer + dwTotal, &dwChunk)) {
            dwTotal += dwChunk;
            if (dwTotal >= dwWanted) return TRUE;
        } else {
            Sleep(kReadRetrySleepMs);
        }
        if (TimeoutExpired(&timeout)) {
            *pdwLength = dwTotal;
            return FALSE;
        }
    }
}

DWORD ComBytesWaiting(ComPort* pPort)
{
    if (!IsOpen(pPort)) return 0;
    // A kept read that has taken its byte holds it in the slot.
    const BOOL fKeptByte = pPort->lRxKept && HasOverlappedIoCompleted(&pPort->ovRead)
                           && pPort->ovRead.InternalHigh == kFirstByte && !pPort->lRxKeptStale;
    return WaitingInDriver(pPort) + (pPort->fRxHeld ? 1 : 0) + (fKeptByte ? 1 : 0);
}

ComRxResult ComRxWait(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, const HANDLE* phEvents,
                      DWORD cEvents, DWORD dwTimeoutMs, DWORD* pdwEvent, ComTakeProc pfnTake, void* pvTake)
{
    if (!pdwLength) return CRX_ERROR;
    const DWORD cbWanted = *pdwLength;
    *pdwLength = 0;
    if (!IsOpen(pPort) || !pbBuffer || cbWanted == 0 || cEvents > kComRxMaxEvents || (cEvents && !phEvents))
        return CRX_ERROR;
    DWORD cbGot = 0;
    if (pPort->fRxHeld) {
        if (pfnTake) pfnTake(pvTake);
        pbBuffer[0] = pPort->bRxHeld;
        pPort->fRxHeld = FALSE;
        cbGot = 1;
    } else {
        const ComRxResult result =
            AwaitKeptByte(pPort, pbBuffer, phEvents, cEvents, dwTimeoutMs, pdwEvent, pfnTake, pvTake);
        if (result != CRX_DATA) return result;
        cbGot = kFirstByte;
    }
    cbGot += ReadWaiting(pPort, pbBuffer + cbGot, cbWanted - cbGot);
    *pdwLength = cbGot;
    NoteLineEvent(pPort, CLE_RX_TAKEN, TRUE);
    return CRX_DATA;
}

namespace {

// The bytes a gather's arrival time allows a late sender.
const DWORD kSenderSlackBytes = 1;

// ComReadGap and ComReadRun: cbLeave bytes at the end of the run are left to
// the wait on the port.
ComRxResult ReadGap(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, DWORD dwGapMs, const HANDLE* phEvents,
                    DWORD cEvents, DWORD* pdwEvent, DWORD cbLeave)
{
    if (!pdwLength) return CRX_ERROR;
    if (!IsOpen(pPort) || cEvents > kComRxMaxEvents || (cEvents && !phEvents)) {
        *pdwLength = 0;
        return CRX_ERROR;
    }
    const DWORD cbWanted = *pdwLength;
    DWORD cbTotal = 0;
    DWORD dwLastArrival = GetMsClock();
    // A gather that found nothing hands over to a wait on the port until the
    // next byte; with no gap limit the wait on the port is the only way.
    BOOL fGather = pPort->dwByteUs != 0 && dwGapMs != INFINITE;
    while (cbTotal < cbWanted) {
        // Time spent since the last arrival counts against the gap; bytes
        // that came meanwhile are still taken by a wait of 0.
        const DWORD dwSinceMs = GetMsClock() - dwLastArrival;
        DWORD dwWaitMs = dwSinceMs < dwGapMs ? dwGapMs - dwSinceMs : 0;
        if (dwGapMs == INFINITE) dwWaitMs = INFINITE;
        DWORD cbChunk = cbWanted - cbTotal;
        // A byte held back or a kept read comes first, through the wait.
        if (fGather && !pPort->fRxHeld && !pPort->lRxKept && cbChunk > cbLeave) {
            // The last bytes are left to the wait on the port, which wakes as
            // they arrive: a gather that overshot their arrival (a busy
            // machine wakes late) would delay the end of the telegram, and
            // the line's idle time counts from there.
            const ULONGLONG ullLineUs = static_cast<ULONGLONG>(cbChunk - cbLeave) * pPort->dwByteUs;
            const ULONGLONG ullLineMs = (ullLineUs + kUsPerMs - 1) / kUsPerMs;
            const DWORD dwGatherMs = ullLineMs < dwWaitMs ? static_cast<DWORD>(ullLineMs) : dwWaitMs;
            const DWORD dwStart = GetMsClock();
            if (dwGatherMs > 0) {
                DWORD dwWait = WAIT_TIMEOUT;
                if (cEvents == 0) Sleep(dwGatherMs);
                else dwWait = WaitForMultipleObjects(cEvents, phEvents, FALSE, dwGatherMs);
                if (dwWait < WAIT_OBJECT_0 + cEvents) {
                    SetEventIndex(pdwEvent, dwWait - WAIT_OBJECT_0);
                    *pdwLength = cbTotal;
                    return CRX_EVENT;
                }
                if (dwWait != WAIT_TIMEOUT) {
                    *pdwLength = cbTotal;
                    return CRX_ERROR;
                }
            }
            DWORD cbGot = 0;
            if (!ReadGathered(pPort, pbBuffer + cbTotal, cbChunk, &cbGot)) {
                *pdwLength = cbTotal;
                return FailedRead(pPort, phEvents, cEvents, dwWaitMs, pdwEvent);
            }
            if (cbGot > 0) {
                cbTotal += cbGot;
                // Rounded up, and a byte more: the last byte is never taken
                // for earlier than it came, from a sender late by up to a
                // byte's time (a later one was not there for the read).
                const ULONGLONG ullBackToBackMs =
                    (static_cast<ULONGLONG>(cbGot + kSenderSlackBytes) * pPort->dwByteUs + kUsPerMs - 1) / kUsPerMs;
                const DWORD dwNow = GetMsClock();
                dwLastArrival = ullBackToBackMs < dwNow - dwStart ? dwStart + static_cast<DWORD>(ullBackToBackMs)
                                                                 : dwNow;
                continue;
            }
            if (dwGatherMs >= dwWaitMs) {
                *pdwLength = cbTotal;
                return CRX_TIMEOUT;
            }
            fGather = FALSE;
            continue;
        }
        const ComRxResult result =
            ComRxWait(pPort, pbBuffer + cbTotal, &cbChunk, phEvents, cEvents, dwWaitMs, pdwEvent);
        if (result != CRX_DATA) {
            *pdwLength = cbTotal;
            return result;
        }
        cbTotal += cbChunk;
        dwLastArrival = GetMsClock();
        fGather = pPort->dwByteUs != 0 && dwGapMs != INFINITE;
    }
    return CRX_DATA;
}

}  // namespace

ComRxResult ComReadGap(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, DWORD dwGapMs, const HANDLE* phEvents,
                       DWORD cEvents, DWORD* pdwEvent)
{
    const DWORD cbLeave = pPort && pPort->dwByteUs >= kGatherMarginUs ? 1 : kGatherLeaveMostBytes;
    return ReadGap(pPort, pbBuffer, pdwLength, dwGapMs, phEvents, cEvents, pdwEvent, cbLeave);
}

ComRxResult ComReadRun(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, DWORD dwGapMs, const HANDLE* phEvents,
                       DWORD cEvents, DWORD* pdwEvent)
{
    return ReadGap(pPort, pbBuffer, pdwLength, dwGapMs, phEvents, cEvents, pdwEvent, 0);
}

namespace {

// The line time of cb bytes at the port's present rate: in ms rounded up,
// and in us.
DWORD LineTimeMs(const ComPort* pPort, DWORD cb)
{
    return static_cast<DWORD>((static_cast<ULONGLONG>(cb) * pPort->dwByteUs + kUsPerMs - 1) / kUsPerMs);
}

DWORD LineTimeUs(const ComPort* pPort, DWORD cb)
{
    return cb * pPort->dwByteUs;
}

// Until the missing bytes can all be in; where the last byte's time is
// asked for (fClose), until a byte before that, then 1 ms at a time: the
// poll that finds the last byte then follows its arrival closely (the
// line-idle time counts from it). Each poll costs a count and a sleep.
DWORD PollSleepMs(const ComPort* pPort, DWORD cbMissing, DWORD dwLeftMs, bool fClose)
{
    DWORD dwMs = LineTimeMs(pPort, fClose ? cbMissing - 1 : cbMissing);
    if (dwMs > kComPollMaxMs) dwMs = kComPollMaxMs;
    if (dwMs > dwLeftMs) dwMs = dwLeftMs;
    return dwMs == 0 ? 1 : dwMs;
}

}  // namespace

ComRxResult ComReadCounted(ComPort* pPort, BYTE* pbBuffer, DWORD* pdwLength, DWORD dwFirstMs, DWORD dwGapMs,
                           ComLeaveProc pfnLeave, const void* pvLeave, DWORD* pdwLastByteUs, BOOL fFollowLast,
                           DWORD* pcbFirstCount)
{
    if (pcbFirstCount) *pcbFirstCount = 0;
    if (!pdwLength) return CRX_ERROR;
    const DWORD cbWanted = *pdwLength;
    *pdwLength = 0;
    if (!IsOpen(pPort) || !pbBuffer) return CRX_ERROR;
    SettleKeptRead(pPort);
    DWORD cbHeld = 0;
    if (pPort->fRxHeld && cbWanted > 0) {
        pbBuffer[0] = pPort->bRxHeld;
        cbHeld = 1;
    }
    DWORD cbWaiting = 0;
    if (!CountWaiting(pPort, &cbWaiting)) return FailedRead(pPort, nullptr, 0, kComRxErrorPauseMs, nullptr);
    // The gaps on the millisecond clock, the last byte's arrival on the
    // microsecond clock (the line's idle time counts from it); read after
    // the count, as every poll's: a byte that came between a reading and
    // the count would be dated before its arrival.
    DWORD dwPollMs = GetMsClock();
    DWORD dwPollUs = GetUsClock();
    DWORD dwGrownMs = dwPollMs;
    DWORD dwLastUs = dwPollUs;
    DWORD cbSeen = cbHeld + cbWaiting;
    if (pcbFirstCount) *pcbFirstCount = cbSeen;
    bool fAny = cbSeen > 0;
    while (cbSeen < cbWanted) {
        const DWORD dwLimitMs = fAny ? dwGapMs : dwFirstMs;
        const DWORD dwSinceMs = GetMsClock() - dwGrownMs;
        if (dwSinceMs >= dwLimitMs) break;
        Sleep(PollSleepMs(pPort, cbWanted - cbSeen, dwLimitMs - dwSinceMs, pdwLastByteUs != nullptr && fFollowLast));
        if (pfnLeave && pfnLeave(pvLeave)) return CRX_EVENT;
        if (!CountWaiting(pPort, &cbWaiting)) return FailedRead(pPort, nullptr, 0, kComRxErrorPauseMs, nullptr);
        const DWORD dwNow = GetMsClock();
        const DWORD dwNowUs = GetUsClock();
        const DWORD cbNow = cbHeld + cbWaiting;
        if (cbNow > cbSeen) {
            // Bytes found since the poll before came after it: back to back
            // they ended their line time later (the gap counts from there),
            // the last one wanted a byte's time later at most.
            const DWORD cbUpTo = cbNow < cbWanted ? cbNow : cbWanted;
            const DWORD dwBackToBack = dwPollMs + LineTimeMs(pPort, cbNow - cbSeen);
            const DWORD dwLatestUs = dwPollUs + LineTimeUs(pPort, cbUpTo - cbSeen + kSenderSlackBytes);
            dwGrownMs = static_cast<LONG>(dwNow - dwBackToBack) < 0 ? dwNow : dwBackToBack;
            dwLastUs = static_cast<LONG>(dwNowUs - dwLatestUs) < 0 ? dwNowUs : dwLatestUs;
            cbSeen = cbNow;
            fAny = true;
        }
        dwPollMs = dwNow;
        dwPollUs = dwNowUs;
    }
    const DWORD cbRead = (cbSeen < cbWanted ? cbSeen : cbWanted) - cbHeld;
    DWORD cbGot = 0;
    // The poll has just counted them (and found no line error): read them.
    if (cbRead > 0 && !ReadHeld(pPort, pbBuffer + cbHeld, cbRead, &cbGot))
        return FailedRead(pPort, nullptr, 0, kComRxErrorPauseMs, nullptr);
    pPort->fRxHeld = FALSE;
    *pdwLength = cbHeld + cbGot;
    if (pdwLastByteUs && *pdwLength > 0) *pdwLastByteUs = dwLastUs;
    return *pdwLength < cbWanted ? CRX_TIMEOUT : CRX_DATA;
}

BOOL ComRxWaitLeftRead(const ComPort* pPort)
{
    return IsOpen(pPort) && (pPort->fRxHeld || pPort->lRxKept);
}

BOOL ComPurgeRx(ComPort* pPort)
{
    if (!IsOpen(pPort)) return FALSE;
    pPort->fRxHeld = FALSE;
    BOOL fResult = PurgeComm(pPort->hFile, PURGE_RXABORT | PURGE_RXCLEAR);
    InterlockedIncrement(&pPort->lRxPurges);
    // A kept read that has already ended took a byte from before the purge.
    if (pPort->lRxKept && HasOverlappedIoCompleted(&pPort->ovRead)) InterlockedExchange(&pPort->lRxKeptStale, 1);
    NoteLineEvent(pPort, CLE_PURGE_RX, fResult);
    return fResult ? TRUE : FALSE;
}

BOOL ComSetBreak(ComPort* pPort, BOOL fOn)
{
    if (!IsOpen(pPort)) return FALSE;
    BOOL fResult = fOn ? SetCommBreak(pPort->hFile) : ClearCommBreak(pPort->hFile);
    if (!fResult) {
        ComClearErrors(pPort);
        fResult = fOn ? SetCommBreak(pPort->hFile) : ClearCommBreak(pPort->hFile);
    }
    NoteLineEvent(pPort, fOn ? CLE_BREAK_ON : CLE_BREAK_OFF, fResult);
    // The wake-up patterns run on regardless: a missed edge shows up as a
    // device that does not answer, which the module reports.
    return TRUE;
}

WORD ComClearErrors(ComPort* pPort)
{
    if (!IsOpen(pPort)) return kComNoPortErrors;
    DWORD dwErrors = 0;
    ClearCommError(pPort->hFile, &dwErrors, nullptr);
    return static_cast<WORD>(dwErrors);
}

BOOL ComClose(ComPort* pPort)
{
    if (!pPort) return FALSE;
    if (pPort->hFile) {
        // The kept read writes into the slot: it must be over before the
        // slot can be opened again.
        if (pPort->lRxKept) {
            CancelIoEx(pPort->hFile, &pPort->ovRead);
            DWORD dwGot = 0;
            GetOverlappedResult(pPort->hFile, &pPort->ovRead, &dwGot, TRUE);
            pPort->lRxKept = 0;
        }
        ComClearErrors(pPort);
        CloseHandle(pPort->hFile);
        pPort->hFile = nullptr;
    }
    pPort->fRxHeld = FALSE;
    pPort->bRxTimeouts = CRT_LINE;
    pPort->dwByteUs = 0;
    CloseOverlappedEvent(&pPort->ovRead);
    CloseOverlappedEvent(&pPort->ovWrite);
    return TRUE;
}

void ComSetLineObserver(const ComLineObserver* pObserver)
{
    pLineObserver.store(pObserver, std::memory_order_release);
}
