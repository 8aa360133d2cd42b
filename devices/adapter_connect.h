// The adapter connect every request/response module makes before its first
// telegram over the USB adapter: the module's firmware selected, the
// adapter opened, its versions read and checked against the family's
// minimum, then reset, started and its serial number read. One sequence
// for the N-Bus link and the K-Line link; what differs is the firmware
// number and the minimum, both from the module's constants.
//
// Threads: the module's schedule thread. Blocks for the library calls (a
// firmware download takes seconds).
#pragma once
#include <windows.h>

#include "nusblib/NUSBLib.h"

// The lowest versions a family accepts (NusbVersion fields, all inclusive).
struct UsbAdapterMinimum {
    DWORD dwDllVersion;
    DWORD dwDriverVersion;
    DWORD dwHwRevision;
};

enum UsbConnectResult {
    UCR_OK,
    UCR_NOT_READY,       // firmware selection or open failed
    UCR_INTERNAL,        // version read, reset, start or device information failed
    UCR_WRONG_VERSION,   // library, driver or hardware below the minimum
};

// Selects bFirmware on adapter dwIndex, opens it into *phUsb, reads the
// versions into *pVersions and checks them against *pMin. On any failure
// *phUsb is null (the handle closed).
UsbConnectResult UsbAdapterOpen(DWORD dwIndex, BYTE bFirmware, const UsbAdapterMinimum* pMin, NusbHandle** phUsb,
                                NusbVersion* pVersions);

// Resets and starts the open adapter *phUsb and reads its serial number
// into *pdwSerial. On failure the handle is closed and *phUsb null.
UsbConnectResult UsbAdapterResetAndStart(NusbHandle** phUsb, DWORD* pdwSerial);

// The text a module shows for a failed connect.
UINT UsbConnectFailureText(UsbConnectResult result);
