// NUSBLib's own layer below the exports: the handle record, serialised
// control calls, the vendor requests, and the queries every export builds on.
#pragma once
#include <windows.h>

#include "nusblib/NUSBLib.h"
#include "nusblib/nusb_driver.h"

struct NusbHandle {
    NusbDriverDevice hDevice;  // the open driver device
    HANDLE hMutex;             // serialises every control call on hDevice
};

// Vendor request codes of the adapter's firmwares.
const BYTE NUSB_REQ_STATUS = 0x40;
const BYTE NUSB_REQ_TIMER = 0x41;
const BYTE NUSB_REQ_RESET = 0x42;
const BYTE NUSB_REQ_START = 0x43;
const BYTE NUSB_REQ_IDENTITY = 0x44;
const BYTE NUSB_REQ_EEPROM = 0x48;
const BYTE NUSB_REQ_RAM = 0x49;
const BYTE NUSB_REQ_MODE_50 = 0x50;  // block baud, K-Line baud, new config, neutral status
const BYTE NUSB_REQ_MODE_51 = 0x51;  // N-Bus version byte, neutral transmit
const BYTE NUSB_REQ_MODE_52 = 0x52;  // N-Bus noise, neutral receive
const BYTE NUSB_REQ_NEUTRAL_BAUD = 0x53;
const BYTE NUSB_REQ_NEUTRAL_TXSTATE = 0x54;

const DWORD NUSB_VENDREQ_DATA = 64;  // data bytes a vendor request carries
const DWORD NUSB_STATUS_BYTES = 3;   // firmware, hardware generation, firmware revision
const DWORD NUSB_IDENTITY_WORDS = 4;
const DWORD NUSB_DESCRIPTOR_BYTES = 18;

#pragma pack(push, 1)
// The vendor request block of control 0x80002014 (little-endian).
struct VendReq {
    BYTE bDirection;   // 1 reads or carries nothing, 0 carries data to the adapter
    BYTE bType;        // vendor request
    BYTE bRecipient;   // device
    BYTE bRequest;
    WORD wValue;
    WORD wIndex;
    WORD wLength;      // data bytes to the adapter; bytes asked for by the neutral receive
    BYTE abData[NUSB_VENDREQ_DATA];
};
#pragma pack(pop)
static_assert(sizeof(VendReq) == 74, "vendor request block layout");

// Opens the driver device of the index and creates the handle's mutex.
// On failure the record holds nothing open.
BOOL NusbOpenDevice(NusbHandle* pHandle, DWORD dwIndex);

// Closes the mutex and the device; the record then holds nothing open.
void NusbCloseDevice(NusbHandle* pHandle);

// A handle record with an open device and mutex.
BOOL NusbHandleUsable(const NusbHandle* pHandle);

// One control call under the handle's mutex (waited for without limit; a
// mutex abandoned by a terminated thread counts as acquired).
BOOL NusbIoctl(NusbHandle* pHandle, DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut, DWORD cbOut,
               DWORD* pcbReturned);

// A vendor request that reads cbAsk bytes (none for a plain command); wLength
// is the block's length field. *pcbGot receives the bytes that came back.
BOOL NusbVendorIn(NusbHandle* pHandle, BYTE bRequest, WORD wValue, WORD wLength, void* pOut, DWORD cbAsk,
                  DWORD* pcbGot);

// A vendor request without data and without reply.
BOOL NusbVendorCommand(NusbHandle* pHandle, BYTE bRequest, WORD wValue);

// A vendor request carrying 1..64 bytes to the adapter.
BOOL NusbVendorOut(NusbHandle* pHandle, BYTE bRequest, WORD wValue, const void* pData, DWORD cbData);

// The status query: descriptor, then (for the adapter's ids) request 0x40.
// Sets the process-wide hardware generation. A device with other ids passes
// with an all-zero status.
BOOL NusbGetStatus(NusbHandle* pHandle, BYTE abStatus[NUSB_STATUS_BYTES]);

// Status query and identity request. The outputs (each may be null) are set
// only when exactly 16 bytes came back.
BOOL NusbGetIdentity(NusbHandle* pHandle, DWORD* pdwWord0, DWORD* pdwSerial, DWORD* pdwWord2, DWORD* pdwWord3);

// Driver version: major << 16 | minor.
BOOL NusbGetDriverVersion(NusbHandle* pHandle, DWORD* pdwVersion);

// The hardware generation of the adapter last queried (0 before any, or for
// a device that is not the adapter).
BYTE NusbHwGeneration();

// The whole firmware image in one download call.
BOOL NusbDownload(NusbHandle* pHandle, const void* pImage, DWORD cbImage);

// The built-in image of a firmware for a hardware generation, or null.
const BYTE* NusbFindImage(BYTE bFirmware, BYTE bGeneration, DWORD* pcbImage);
