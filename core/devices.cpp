// Diagnosis control: the selected device, starting and stopping its
// diagnosis, device changes, and the device of the last run at start-up.
#include "core/devices.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "resources/string_ids.h"

namespace {
const int kStartNameChars = 160;
// A probe gives up after about 15 s; the exit waits for the one in progress
// with some room beyond that.
const DWORD kSearchEndAtExitMs = 20000;

}  // namespace

const DeviceEntry* GetDeviceEntry(DWORD iDevice)
{
    if (iDevice >= kDeviceCount || !DeviceEnv.pTable) return nullptr;
    return &DeviceEnv.pTable[iDevice];
}

wchar_t* GetDeviceName(DWORD iDevice, wchar_t* pszBuffer, int cchBuffer)
{
    if (!pszBuffer || cchBuffer <= 0) return pszBuffer;
    pszBuffer[0] = 0;
    const DeviceEntry* pEntry = GetDeviceEntry(iDevice);
    if (pEntry) LoadStringW(Program.hResInstance, pEntry->idName, pszBuffer, cchBuffer);
    return pszBuffer;
}

BOOL SharesDeviceModule(DWORD iDeviceA, DWORD iDeviceB)
{
    const DeviceEntry* pA = GetDeviceEntry(iDeviceA);
    const DeviceEntry* pB = GetDeviceEntry(iDeviceB);
    if (!pA || !pB) return FALSE;
    if (pA == pB) return TRUE;
    return pA->pfnInit && pA->pfnInit == pB->pfnInit;
}

BOOL IsSelectedDeviceRunning()
{
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    return pEntry && pEntry->pfnIsRunning && pEntry->pfnIsRunning();
}

void InitDevice(DWORD iDevice)
{
    const DeviceEntry* pEntry = GetDeviceEntry(iDevice);
    if (pEntry && pEntry->pfnInit) pEntry->pfnInit();
}

void ExitDevice(DWORD iDevice)
{
    const DeviceEntry* pEntry = GetDeviceEntry(iDevice);
    if (pEntry && pEntry->pfnExit) pEntry->pfnExit();
}

int StartDiagnosis(BOOL fQuiet)
{
    DWORD iDevice = Program.iCurDevice;
    const DeviceEntry* pEntry = GetDeviceEntry(iDevice);
    if (!pEntry) return 0;
    if (!fQuiet) {
        if (!Program.fComFromCmdLine) DeviceEnv.pfnProbeAdapters();
        if (Program.fUsbAdapter && !pEntry->fUsb) {
            MessageBoxById(Program.hResInstance, Program.hwndFrame, IDS_ATTENTION, IDS_ADAPTER_NOT_USABLE,
                           MB_OK | MB_ICONEXCLAMATION);
        }
    }
    // A module that ended its own diagnosis may still own a parameter base;
    // starting over it would leave the new start without data.
    StopDiagnosis();
    Settings.Setting.iLastDevice = static_cast<int>(iDevice);
    Program.iRunDevice = iDevice;
    AddProtocolLineById(IDS_DIAGNOSIS_STARTED, PLC_NOTE);
    wchar_t szName[kStartNameChars];
    AddProtocolLine(GetDeviceName(iDevice, szName, kStartNameChars), PLC_NOTE);
    if (!pEntry->pfnStart) return 0;
    pEntry->pfnStart();
    return 1;
}

void StopDiagnosis()
{
    // Modules call this from their own threads while the user interface may
    // call it too; taking the record first lets exactly one caller stop it,
    // also when pfnStop itself leads back here.
    DWORD iDevice = static_cast<DWORD>(
        InterlockedExchange(reinterpret_cast<volatile LONG*>(&Program.iRunDevice), static_cast<LONG>(NO_DEVICE)));
    if (iDevice == NO_DEVICE) return;
    const DeviceEntry* pEntry = GetDeviceEntry(iDevice);
    if (pEntry && pEntry->pfnStop) pEntry->pfnStop();
    AddProtocolLineById(IDS_DIAGNOSIS_FINISHED, PLC_NOTE);
    FlushProtocolFile();
}

void ModuleStartRefused(UINT idText, StartRefusalBox box)
{
    AddProtocolLineById(idText, PLC_ERROR);
    if (box == SRB_ALWAYS || !Settings.Setting.iAutoStart)
        MessageBoxById(Program.hResInstance, Program.hwndFrame, IDS_ATTENTION, idText, MB_OK | MB_ICONINFORMATION);
    StopDiagnosis();
}

int ChangeDevice(DWORD iDevice, BOOL fInit, BOOL fQuiet)
{
    if (iDevice == Program.iCurDevice || iDevice >= kDeviceCount) return static_cast<int>(iDevice);
    ExitDevice(Program.iCurDevice);
    Program.iCurDevice = iDevice;
    if (fInit) InitDevice(iDevice);
    UpdateFrameTitle();
    return StartDiagnosis(fQuiet);
}

void InitSelectedDevice()
{
    int iLast = Settings.Setting.iLastDevice;
    Program.iCurDevice = (iLast >= 0 && iLast < static_cast<int>(kDeviceCount)) ? static_cast<DWORD>(iLast) : 0;
    UpdateFrameTitle();
    InitDevice(Program.iCurDevice);
}

void ExitCurrentDevice()
{
    // A search still running at exit probes modules from its own thread;
    // exiting under it would pull the module away from the probe.
    CancelDeviceSearch();
    WaitForDeviceSearchEnd(kSearchEndAtExitMs);
    StopDiagnosis();
    ExitDevice(Program.iCurDevice);
}

void DeviceSelectionCommand(HWND hwndOwner)
{
    int iChoice = SelectDeviceDialog(hwndOwner, Program.iCurDevice);
    if (iChoice == static_cast<int>(Program.iCurDevice) && IsSelectedDeviceRunning()) return;
    if (DeviceEnv.pfnReleaseDatasetBackup) DeviceEnv.pfnReleaseDatasetBackup();
    StopDiagnosis();
    if (iChoice == kSelectDeviceSearch) {
        StartDeviceSearch();
    } else if (iChoice >= 0 && iChoice < static_cast<int>(kDeviceCount)) {
        ChangeDevice(static_cast<DWORD>(iChoice), TRUE, FALSE);
    }
}
