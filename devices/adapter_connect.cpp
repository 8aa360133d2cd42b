/*
 * Brings a USB adapter from closed to running in two steps that share the caller's handle.
 * UsbAdapterOpen has to succeed first, since UsbAdapterResetAndStart works on the handle it
 * leaves. A failure in either step closes what was opened and leaves the handle null, so the
 * caller has nothing to release.
 */
#include "devices/adapter_connect.h"

#include "core/trace.h"
#include "resources/string_ids.h"

namespace {

const char kTraceSource[] = "USBCONNECT";

}  // namespace

UsbConnectResult UsbAdapterOpen(DWORD dwIndex, BYTE bFirmware, const UsbAdapterMinimum* pMin, NusbHandle** phUsb,
                                NusbVersion* pVersions)
{
    NusbHandle* hUsb = nullptr;
    *phUsb = nullptr;
    // The open is not tried when the firmware selection fails. hUsb is tested because a failed
    // open may still have left a handle.
    if (!_NUSB_SelectFirmware(dwIndex, bFirmware) || !_NUSB_Open(&hUsb, dwIndex)) {
        if (hUsb) _NUSB_Close(&hUsb);
        return UCR_NOT_READY;
    }
    *pVersions = NusbVersion();
    pVersions->cb = sizeof(*pVersions);
    if (!_NUSB_GetVersion(hUsb, pVersions)) {
        _NUSB_Close(&hUsb);
        return UCR_INTERNAL;
    }
    TRACE_FORMAT(kTraceSource, "USB versions: DLL %08lX, driver %08lX, hardware %08lX",
                 static_cast<unsigned long>(pVersions->dwDllVersion),
                 static_cast<unsigned long>(pVersions->dwDriverVersion),
                 static_cast<unsigned long>(pVersions->dwHwRevision));
    // Each field is compared alone and an equal version passes; a newer DLL does not make up for
    // an older driver.
    if (pVersions->dwDllVersion < pMin->dwDllVersion || pVersions->dwDriverVersion < pMin->dwDriverVersion ||
        pVersions->dwHwRevision < pMin->dwHwRevision) {
        _NUSB_Close(&hUsb);
        return UCR_WRONG_VERSION;
    }
    *phUsb = hUsb;
    return UCR_OK;
}

UsbConnectResult UsbAdapterResetAndStart(NusbHandle** phUsb, DWORD* pdwSerial)
{
    NusbHandle* hUsb = *phUsb;
    // The chain stops at the first failure; a null handle also ends in UCR_INTERNAL.
    if (hUsb && _NUSB_Reset(hUsb) && _NUSB_Start(hUsb) && _NUSB_GetDeviceInfo(hUsb, nullptr, pdwSerial, nullptr, nullptr))
        return UCR_OK;
    *phUsb = nullptr;
    // The library leaves the handle open after a failed device-information
    // read, so it is released here exactly once.
    if (hUsb) _NUSB_Close(&hUsb);
    return UCR_INTERNAL;
}

UINT UsbConnectFailureText(UsbConnectResult result)
{
    switch (result) {
    case UCR_NOT_READY: return IDS_USB_NOT_READY;
    case UCR_WRONG_VERSION: return IDS_USB_WRONG_VERSION;
    default: return IDS_USB_INTERNAL;
    }
}
