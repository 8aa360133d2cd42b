#define NUSBLIB_BUILD
#include "nusblib/NUSBLib.h"

#include <cstdio>

namespace {
const int kDeviceNameChars = 32;

// Opens the driver device of an adapter index ("\\.\NUSB0" .. "\\.\NUSB9").
HANDLE OpenNusbDevice(DWORD dwIndex)
{
    char szName[kDeviceNameChars];
    snprintf(szName, sizeof szName, "\\\\.\\NUSB%lu", static_cast<unsigned long>(dwIndex));
    return CreateFileA(szName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}
}  // namespace

NUSBAPI DWORD __cdecl _NUSB_Present(DWORD dwIndex, DWORD* pdwReserved, DWORD* pdwSerial,
                                    DWORD* pdwIdent2, DWORD* pdwIdent3)
{
    (void)pdwReserved;
    (void)pdwSerial;
    (void)pdwIdent2;
    (void)pdwIdent3;
    if (dwIndex >= NUSB_MAX_INDEX) return 0;
    HANDLE hDevice = OpenNusbDevice(dwIndex);
    if (hDevice == INVALID_HANDLE_VALUE) return 0;
    // STANDIN: the status query and the identity read over the driver's
    // control interface come with the full library; until then an adapter
    // that opens is not reported as present.
    CloseHandle(hDevice);
    return 0;
}
