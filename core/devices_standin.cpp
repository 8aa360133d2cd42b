// STANDIN: the device table with its modules, the device selection and the
// automatic search come later; until then the selected record has no module
// behind it: it never runs and starting it does nothing but log.
#include "core/devices.h"

#include "core/app.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/settings.h"

volatile DWORD iCurDevice = NO_DEVICE;
volatile DWORD iRunDevice = NO_DEVICE;

namespace {
const UINT kIdsDiagnosisStarted = 21014;
const UINT kIdsDiagnosisFinished = 21015;

// String ids of the device names, in table order.
const UINT aidDeviceName[kDeviceCount] = {
    9800, 9803, 9822, 9806, 9807, 9811, 9813, 9814, 9808, 9801, 9802, 9804,
    9805, 9818, 9817, 9816, 9815, 9809, 9810, 9812, 9820, 9823, 9821, 9819,
};
}  // namespace

wchar_t* GetDeviceName(DWORD iDevice, wchar_t* pszBuffer, int cchBuffer)
{
    if (!pszBuffer || cchBuffer <= 0) return pszBuffer;
    pszBuffer[0] = 0;
    if (iDevice < kDeviceCount) LoadStringW(hResInstance, aidDeviceName[iDevice], pszBuffer, cchBuffer);
    return pszBuffer;
}

BOOL IsSelectedDeviceRunning() { return FALSE; }
BOOL IsDeviceSearchRunning() { return FALSE; }
void CancelDeviceSearch() {}

int StartDiagnosis(BOOL fQuiet)
{
    (void)fQuiet;
    if (iCurDevice >= kDeviceCount) return 0;
    Settings.Setting.iLastDevice = static_cast<int>(iCurDevice);
    AddProtocolLineById(kIdsDiagnosisStarted, PLC_NOTE);
    return 0;
}

void StopDiagnosis()
{
    if (iRunDevice == NO_DEVICE) return;
    AddProtocolLineById(kIdsDiagnosisFinished, PLC_NOTE);
    iRunDevice = NO_DEVICE;
    FlushProtocolFile();
}

void InitSelectedDevice()
{
    int iLast = Settings.Setting.iLastDevice;
    iCurDevice = (iLast >= 0 && iLast < static_cast<int>(kDeviceCount)) ? static_cast<DWORD>(iLast) : 0;
    UpdateFrameTitle();
}

void ExitCurrentDevice() {}
