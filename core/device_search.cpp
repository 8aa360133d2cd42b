// The automatic device search: a thread of its own that initialises and
// probes the device records in search-code order until a control unit
// identifies itself, then selects and starts that device.
#include "core/devices.h"

#include <mutex>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/uiwait.h"
#include "resources/string_ids.h"

namespace {
const DWORD kSearchedRecords = 22;     // records 0..21; Fernlink and the bus monitor stay out
const DWORD kSearchCodeEnd = 1100;     // code values 0..1099 are walked
const DWORD kNeverProbedCode = 1000;   // counted, never probed
const DWORD kPauseAfterMissMs = 300;   // lets the line settle before the next device's wake-up

// Guards hDeviceSearchThread between its creation, its closing by the
// ending thread and a waiter's duplicate of it.
std::mutex mtxSearchHandle;

// Last action of the search thread: it drops the running mark and closes
// its own handle, which nobody else does.
void EndDeviceSearch()
{
    HANDLE hThread;
    {
        std::lock_guard<std::mutex> lock(mtxSearchHandle);
        hThread = Program.hDeviceSearchThread;
        Program.hDeviceSearchThread = nullptr;
    }
    if (hThread) CloseHandle(hThread);
}

BOOL TakesPartInSearch(DWORD iDevice, BOOL fAdapter)
{
    const DeviceEntry* pEntry = GetDeviceEntry(iDevice);
    return pEntry && iDevice < kSearchedRecords && (!fAdapter || pEntry->fUsb);
}

// The search hit record iFound. Records of one module share its threads:
// exiting the selected record there would leave the hit starting a module
// that is no longer initialised, so the selection just moves over.
void SelectFoundDevice(DWORD iFound)
{
    if (iFound != Program.iCurDevice && SharesDeviceModule(iFound, Program.iCurDevice)) {
        Program.iCurDevice = iFound;
        UpdateFrameTitle();
        StartDiagnosis(TRUE);
        return;
    }
    ChangeDevice(iFound, FALSE, TRUE);
}

// One probe; TRUE when the control unit identified itself as this device.
// The module the selected record keeps initialised is neither initialised
// nor exited here.
BOOL ProbeDevice(DWORD iDevice, DWORD cCounted, WORD wLast)
{
    wchar_t szName[kDeviceNameChars];
    GetDeviceName(iDevice, szName, kDeviceNameChars);
    DeviceEnv.pfnUpdateSearchDialog(szName, static_cast<WORD>(cCounted), wLast);
    AddProtocolLine(szName, PLC_NOTE);
    BOOL fOwnModule = !SharesDeviceModule(iDevice, Program.iCurDevice);
    if (fOwnModule) InitDevice(iDevice);
    const DeviceEntry* pEntry = GetDeviceEntry(iDevice);
    if (pEntry->pfnProbe && pEntry->pfnProbe()) return TRUE;
    if (fOwnModule) ExitDevice(iDevice);
    DeviceEnv.pfnSearchPause(kPauseAfterMissMs);
    return FALSE;
}

BOOL SearchStopRequested()
{
    return Program.fCancelDeviceSearch || !DeviceEnv.pfnIsSearchDialogOpen();
}

// Walks the codes; returns the record that answered, or NO_DEVICE when the
// codes ran out or the search was stopped (*pfStopped).
DWORD WalkSearchCodes(BOOL* pfStopped)
{
    BOOL fAdapter = Program.fUsbAdapter;
    DWORD cTakingPart = 0;
    for (DWORD i = 0; i < kSearchedRecords; i++) {
        if (TakesPartInSearch(i, fAdapter)) cTakingPart++;
    }
    WORD wLast = static_cast<WORD>(cTakingPart ? cTakingPart - 1 : 0);
    DWORD cCounted = 0;
    for (DWORD dwCode = 0; dwCode < kSearchCodeEnd && cCounted < kSearchedRecords; dwCode++) {
        if (SearchStopRequested()) {
            *pfStopped = TRUE;
            return NO_DEVICE;
        }
        for (DWORD i = 0; i < kSearchedRecords && cCounted < kSearchedRecords; i++) {
            if (!TakesPartInSearch(i, fAdapter) || LOWORD(GetDeviceEntry(i)->dwCode) != dwCode) continue;
            if (dwCode < kNeverProbedCode && ProbeDevice(i, cCounted, wLast)) return i;
            cCounted++;
        }
    }
    return NO_DEVICE;
}
}  // namespace

BOOL IsDeviceSearchRunning() { return Program.hDeviceSearchThread != nullptr; }

void CancelDeviceSearch()
{
    if (IsDeviceSearchRunning()) Program.fCancelDeviceSearch = TRUE;
}

void StartDeviceSearch()
{
    if (IsDeviceSearchRunning()) return;
    if (!Program.fComFromCmdLine) DeviceEnv.pfnProbeAdapters();
    UINT idText = Program.fUsbAdapter ? IDS_ASK_DEVICE_SEARCH_USB : IDS_ASK_DEVICE_SEARCH;
    if (MessageBoxById(Program.hResInstance, Program.hwndFrame, IDS_ATTENTION, idText,
                       MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    Program.fCancelDeviceSearch = FALSE;
    // Created suspended: a search that ends at once must find its handle
    // already stored, or IsDeviceSearchRunning would stay true for ever.
    std::lock_guard<std::mutex> lock(mtxSearchHandle);
    DWORD idThread = 0;
    HANDLE hThread = CreateThread(nullptr, 0, DeviceSearchThread, nullptr, CREATE_SUSPENDED, &idThread);
    if (!hThread) return;
    Program.hDeviceSearchThread = hThread;
    ResumeThread(hThread);
}

DWORD WINAPI DeviceSearchThread(LPVOID)
{
    DeviceEnv.pfnOpenSearchDialog();
    BOOL fStopped = FALSE;
    DWORD iFound = WalkSearchCodes(&fStopped);
    if (iFound != NO_DEVICE) {
        SetStatusText(nullptr);
        SelectFoundDevice(iFound);
    } else if (!fStopped) {
        SetStatusText(nullptr);
    }
    DeviceEnv.pfnCloseSearchDialog();
    EndDeviceSearch();
    return 0;
}

BOOL WaitForDeviceSearchEnd(DWORD dwTimeoutMs)
{
    HANDLE hWait = nullptr;
    {
        std::lock_guard<std::mutex> lock(mtxSearchHandle);
        if (Program.hDeviceSearchThread &&
            !DuplicateHandle(GetCurrentProcess(), Program.hDeviceSearchThread, GetCurrentProcess(), &hWait,
                             SYNCHRONIZE, FALSE, 0)) {
            hWait = nullptr;
        }
    }
    if (!hWait) return !IsDeviceSearchRunning();
    // The search thread sends to the user-interface thread (dialog, caption,
    // the parameter base's destroy notification); a plain wait here would
    // hold both threads for ever.
    DWORD dwResult = UiWaitForHandle(hWait, dwTimeoutMs);
    CloseHandle(hWait);
    return dwResult == WAIT_OBJECT_0;
}
