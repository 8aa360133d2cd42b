// The adapter's kernel driver as the shipped library reaches it: the device
// "\\.\NUSB<index>" and DeviceIoControl, and the system tick count.
#include "nusblib/nusb_driver.h"

#include <cstdio>

namespace {
// The fixed part of the name takes 8 characters and a signed 32-bit number at most 11, so with the
// terminator 20 are used at most.
const int kDeviceNameChars = 32;
}  // namespace

NusbDriverDevice NusbDriverOpen(DWORD dwIndex)
{
    char szName[kDeviceNameChars];
    snprintf(szName, sizeof szName, "\\\\.\\NUSB%d", static_cast<int>(dwIndex));
    HANDLE hDevice = CreateFileA(szName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not null; callers test for
    // null.
    if (hDevice == INVALID_HANDLE_VALUE) return nullptr;
    return hDevice;
}

BOOL NusbDriverControl(NusbDriverDevice hDevice, DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut,
                       DWORD cbOut, DWORD* pcbReturned)
{
    // DeviceIoControl needs a place for the count when no OVERLAPPED is passed, so a local stands
    // in for an optional pcbReturned.
    DWORD cbReturned = 0;
    BOOL fOk = DeviceIoControl(static_cast<HANDLE>(hDevice), dwCode, const_cast<void*>(pIn), cbIn, pOut, cbOut,
                               &cbReturned, nullptr);
    if (pcbReturned) *pcbReturned = cbReturned;
    return fOk;
}

void NusbDriverClose(NusbDriverDevice hDevice)
{
    if (hDevice) CloseHandle(static_cast<HANDLE>(hDevice));
}

DWORD NusbDriverTickMs() { return GetTickCount(); }

void NusbDriverSleepMs(DWORD dwMs) { Sleep(dwMs); }
