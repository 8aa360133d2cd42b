// The driver interface of NUSBLib's test build: the adapter stand-in linked
// into the library in place of the kernel driver and the system clock.
// Compiled only into the library in bin/standin/, never into the shipped one.
#include "nusblib/nusb_driver.h"
#include "sim/adapter/standin_driver.h"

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
