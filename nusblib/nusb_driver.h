// The one narrow way by which NUSBLib reaches the adapter's kernel driver:
// open a device by index, its six control calls, close, and the clock on
// which the library waits for an adapter that re-enumerates. The shipped
// library implements it on the Win32 device and clock functions
// (driver_win32.cpp); the library's test build links the adapter stand-in's
// implementation (sim/adapter/) instead. Nothing else in the library touches
// a device or a clock.
#pragma once
#include <windows.h>

// Driver control codes (device type 0x8000; all calls synchronous).
const DWORD NUSB_IOCTL_GET_DESCRIPTOR = 0x80002000;  // out: 18-byte device descriptor
const DWORD NUSB_IOCTL_READ_PIPE = 0x8000200E;       // in: 32-bit pipe; out: one IN packet
const DWORD NUSB_IOCTL_WRITE_PIPE = 0x80002011;      // in: 32-bit pipe; out buffer: the OUT packet
const DWORD NUSB_IOCTL_VENDOR_REQUEST = 0x80002014;  // in: VendReq block; out: IN data
const DWORD NUSB_IOCTL_GET_DRIVER_VERSION = 0x80002024;  // out: major, minor (16-bit each)
const DWORD NUSB_IOCTL_DOWNLOAD = 0x80002029;        // out buffer: a whole firmware image

// An open driver device; null is "none".
typedef void* NusbDriverDevice;

// Opens device "NUSB<index>" for writing, without sharing. Null when it is
// absent, busy or cannot be opened.
NusbDriverDevice NusbDriverOpen(DWORD dwIndex);

// One control call, as DeviceIoControl: input block, output block (for the
// "direct in" codes the output block carries data to the driver), bytes
// returned. Nonzero on success. The caller serialises calls on a device.
BOOL NusbDriverControl(NusbDriverDevice hDevice, DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut,
                       DWORD cbOut, DWORD* pcbReturned);

// Closes an open device; nothing for null.
void NusbDriverClose(NusbDriverDevice hDevice);

// Milliseconds of the clock the firmware waits run on (wraps like GetTickCount).
DWORD NusbDriverTickMs();

// Blocks the calling thread for the time on that clock.
void NusbDriverSleepMs(DWORD dwMs);
