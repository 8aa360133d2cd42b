// NUSBLib's driver interface implemented on the adapter stand-in: linked
// into the library's test build (bin/standin/) in place of the library's
// Win32 driver access, never into the shipped library. The stand-in shares
// no code with the product, so this file repeats the interface's
// declarations instead of including the library's header; a parameter list
// that drifts from the library's is an unresolved symbol when the test
// build links.
#include <windows.h>

#include <cstdint>

#include "adapter/standin_driver.h"

typedef void* NusbDriverDevice;

NusbDriverDevice NusbDriverOpen(DWORD dwIndex);
BOOL NusbDriverControl(NusbDriverDevice hDevice, DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut,
                       DWORD cbOut, DWORD* pcbReturned);
void NusbDriverClose(NusbDriverDevice hDevice);
DWORD NusbDriverTickMs();
void NusbDriverSleepMs(DWORD dwMs);

NusbDriverDevice NusbDriverOpen(DWORD dwIndex)
{
    return reinterpret_cast<NusbDriverDevice>(nusb_standin::OpenDevice(dwIndex));
}

BOOL NusbDriverControl(NusbDriverDevice hDevice, DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut,
                       DWORD cbOut, DWORD* pcbReturned)
{
    std::uint32_t cbReturned = 0;
    bool fOk = nusb_standin::Control(reinterpret_cast<nusb_standin::DeviceId>(hDevice), dwCode, pIn, cbIn, pOut,
                                     cbOut, &cbReturned);
    if (pcbReturned) *pcbReturned = cbReturned;
    return fOk ? TRUE : FALSE;
}

void NusbDriverClose(NusbDriverDevice hDevice)
{
    nusb_standin::CloseDevice(reinterpret_cast<nusb_standin::DeviceId>(hDevice));
}

DWORD NusbDriverTickMs() { return nusb_standin::TickMs(); }

void NusbDriverSleepMs(DWORD dwMs) { nusb_standin::SleepMs(dwMs); }
