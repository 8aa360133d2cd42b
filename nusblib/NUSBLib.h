// NUSBLib: the USB K-Line adapter library. KDS links it at load time; both
// sides include this header. Every export returns 1 on success and 0 on
// failure and reports nothing else: no message box, no file, no error code.
// The exported names carry a leading underscore (the library's published
// names), so the C names do too.
//
// Threads: all driver calls on one handle are serialised by that handle's
// own mutex, so a module's threads may share a handle. _NUSB_Present and
// _NUSB_SelectFirmware each work on a handle the library owns: neither may
// run concurrently with itself.
#pragma once
#include <windows.h>

#ifdef NUSBLIB_BUILD
#define NUSBAPI extern "C" __declspec(dllexport)
#else
#define NUSBAPI extern "C" __declspec(dllimport)
#endif

const DWORD NUSB_MAX_INDEX = 10;  // adapter indices 0..9

// Interface version of this library, reported in NusbVersion.dwDllVersion.
const DWORD NUSB_DLL_VERSION = 0x00020001;

// Firmware numbers (compared by their low byte).
const DWORD NUSB_FW_LOADER = 0;
const DWORD NUSB_FW_NBUS = 1;
const DWORD NUSB_FW_KLINE = 2;
const DWORD NUSB_FW_NEUTRAL = 3;
const DWORD NUSB_FW_KLINE4 = 4;
const DWORD NUSB_FW_5 = 5;
const DWORD NUSB_FW_KLINE6 = 6;
const DWORD NUSB_FW_99 = 99;

// Receive states of the adapter (NusbRxData.dwStatus; also the first byte of
// _NUSB_Neutral_Status).
const DWORD USBRS_IDLE = 0;            // idle and ready to send
const DWORD USBRS_TXBUSY = 1;          // a transmission is running
const DWORD USBRS_RXDATA = 2;          // abData holds a received telegram
const DWORD USBRS_TXDATA = 3;          // abData holds the telegram the adapter sent
const DWORD USBRS_RX_OV = 4;           // receive overflow
const DWORD USBRS_RXERROR = 5;         // receive error
const DWORD USBRS_CHKSUM = 6;          // the received telegram's checksum is wrong
const DWORD USBRS_WRONG_ECHO = 7;      // the echo differs from the sent telegram
const DWORD USBRS_NO_ECHO = 8;         // no echo of the sent telegram
const DWORD USBRS_RXTIMEOUT = 9;       // the answer did not come in time
const DWORD USBRS_FIFO_OV = 100;       // the adapter's buffer overflowed
const DWORD USBRS_INTERNALERROR = 101; // internal error of the firmware
const DWORD USBRS_STOP = 255;          // stopped; waits for _NUSB_Start

const DWORD NUSB_MAX_DATA = 260;  // data bytes of a transmit or receive record

// The records below cross the boundary by pointer; their fields stand in
// this order without gaps and hold no pointers, so 32- and 64-bit builds
// share the layout. The first field is the record's size in bytes.

// Transmit record, filled by the caller.
struct NusbTxData {
    DWORD cb;                    // must be sizeof(NusbTxData), 268
    DWORD cbData;                // data bytes, 0..260
    BYTE abData[NUSB_MAX_DATA];  // the telegram as it goes on the line
};

// Receive record, filled by the library.
struct NusbRxData {
    DWORD cb;                    // 276 on the way in; set to 276 again
    DWORD dwStatus;              // a USBRS_* value
    DWORD dwValue;               // a value the adapter reports with the state
    DWORD cbData;                // data bytes in abData, at most 260
    BYTE abData[NUSB_MAX_DATA];
};

// Versions, filled by the library.
struct NusbVersion {
    DWORD cb;               // set to 20
    DWORD dwDllVersion;     // NUSB_DLL_VERSION
    DWORD dwDriverVersion;  // major << 16 | minor
    DWORD dwFirmware;       // the running firmware's number (NUSB_FW_*)
    DWORD dwHwRevision;     // hardware generation << 16 | firmware revision
};

static_assert(sizeof(NusbTxData) == 268, "transmit record layout");
static_assert(sizeof(NusbRxData) == 276, "receive record layout");
static_assert(sizeof(NusbVersion) == 20, "version record layout");

// The library's record behind a handle. Callers hold a pointer to it in a
// variable of their own; _NUSB_Open allocates it and _NUSB_Close frees it.
struct NusbHandle;

// Probes the adapter at the index (0..9) with the library's own probe handle:
// status query and identity, then closes it. 1 when the adapter answered
// both. The outputs are set only when the identity came back whole (16
// bytes): identity words 1 (serial number), 2 and 3 into the last three; the
// first output receives identity word 0. Null outputs are skipped. Blocks for
// the driver calls only; must not run concurrently with itself.
NUSBAPI DWORD __cdecl _NUSB_Present(DWORD dwIndex, DWORD* pdwReserved, DWORD* pdwSerial,
                                    DWORD* pdwIdent2, DWORD* pdwIdent3);

// Opens the adapter at the index for this caller alone. A handle the
// variable still holds is closed first. 0 (variable null) when the index is
// 10 or more, the device is absent or busy, or memory runs out.
NUSBAPI DWORD __cdecl _NUSB_Open(NusbHandle** phUsb, DWORD dwIndex);

// Opens the first adapter (index 0..9) whose serial number matches and
// stores its index; every other index is closed again. 0 when pdwIndex is
// null or no adapter matches (variable null).
NUSBAPI DWORD __cdecl _NUSB_OpenBySerNum(NusbHandle** phUsb, DWORD dwSerial, DWORD* pdwIndex);

// Closes the device and the mutex, frees the record and nulls the variable;
// nothing when the variable (or its address) is null.
NUSBAPI DWORD __cdecl _NUSB_Close(NusbHandle** phUsb);

// Makes the adapter at the index run the firmware: the loader first when
// another firmware runs, then the wanted image, each followed by a wait for
// the adapter to come back (1 s, then up to 10 s). Blocks the calling thread
// for up to about 22 s. 1 when the adapter runs the firmware on return.
// Callers open their own handle afterwards; no handle may be open on the
// adapter meanwhile.
NUSBAPI DWORD __cdecl _NUSB_SelectFirmware(DWORD dwIndex, DWORD dwFirmware);

// Reset and start requests of the running firmware.
NUSBAPI DWORD __cdecl _NUSB_Reset(NusbHandle* hUsb);
NUSBAPI DWORD __cdecl _NUSB_Start(NusbHandle* hUsb);

// Reads the driver version and the adapter status and fills the record
// (whatever its cb held); on failure the record is left as it was.
NUSBAPI DWORD __cdecl _NUSB_GetVersion(NusbHandle* hUsb, NusbVersion* pVersion);

// Status query and identity on an open handle, outputs as _NUSB_Present. On
// failure the handle stays open: the caller closes it.
NUSBAPI DWORD __cdecl _NUSB_GetDeviceInfo(NusbHandle* hUsb, DWORD* pdwReserved, DWORD* pdwSerial,
                                          DWORD* pdwIdent2, DWORD* pdwIdent3);

// The adapter's free-running millisecond timer.
NUSBAPI DWORD __cdecl _NUSB_Get1msTimer(NusbHandle* hUsb, DWORD* pdwMs);

// Hands a telegram to the adapter. 0, with nothing sent, unless cb is 268
// and cbData at most 260, and while no adapter status has been seen. A
// failed packet ends the call; packets already written stay written. One
// thread at a time sends on a handle.
NUSBAPI DWORD __cdecl _NUSB_TxData(NusbHandle* hUsb, const NusbTxData* pTx);

// Fetches the adapter's next receive report. 0 unless cb is 276. A report
// longer than abData is cut to 260 bytes (cbData 260).
NUSBAPI DWORD __cdecl _NUSB_RxData(NusbHandle* hUsb, NusbRxData* pRx);

// The adapter's own 64 KB EEPROM and RAM, moved in pieces of at most 64
// bytes. 0 when address + count exceeds 65536; a count of 0 succeeds at once.
// A failed piece ends the call after the pieces already done.
NUSBAPI DWORD __cdecl _NUSB_ReadEEPROM(NusbHandle* hUsb, WORD wAddress, BYTE* pb, DWORD cb);
NUSBAPI DWORD __cdecl _NUSB_WriteEEPROM(NusbHandle* hUsb, WORD wAddress, const BYTE* pb, DWORD cb);
NUSBAPI DWORD __cdecl _NUSB_ReadRAM(NusbHandle* hUsb, WORD wAddress, BYTE* pb, DWORD cb);
NUSBAPI DWORD __cdecl _NUSB_WriteRAM(NusbHandle* hUsb, WORD wAddress, const BYTE* pb, DWORD cb);

// N-Bus firmware: the control unit's N-Bus version byte, then the block
// baud rate (0 = normal telegram mode); 1 only when both are taken.
NUSBAPI DWORD __cdecl _NUSB_NBUS_SetBlock(NusbHandle* hUsb, BYTE bNBusVersion, WORD wBlockBaud);

// N-Bus firmware: fault pulses on the bus. Periods in ms, widths in us.
NUSBAPI DWORD __cdecl _NUSB_NBUS_SimulateNoise(NusbHandle* hUsb, WORD wPeriodMinMs, WORD wPeriodMaxMs,
                                               WORD wWidthMinUs, WORD wWidthMaxUs, WORD wPulses);

// K-Line firmwares: the line's baud rate for the block mode (10400).
NUSBAPI DWORD __cdecl _NUSB_KLINE_SetBlock(NusbHandle* hUsb, WORD wBaud);

// Tells the running firmware to take its configuration again.
NUSBAPI DWORD __cdecl _NUSB_Gateway_NewConfig(NusbHandle* hUsb);

// Neutral UART: baud rate (low 16 bits, 200..38400) and mode (low byte, 0..3).
NUSBAPI DWORD __cdecl _NUSB_Neutral_SetBaud(NusbHandle* hUsb, DWORD dwBaud, DWORD dwMode);

// Neutral UART: receive state (a USBRS_* value), free space of the
// adapter's transmit buffer, received bytes waiting. All three required.
NUSBAPI DWORD __cdecl _NUSB_Neutral_Status(NusbHandle* hUsb, BYTE* pbState, BYTE* pbNrTx, BYTE* pbNrRx);

// Neutral UART: sends 1..64 bytes (the low byte of cb counts).
NUSBAPI DWORD __cdecl _NUSB_Neutral_Tx(NusbHandle* hUsb, const BYTE* pb, DWORD cb);

// Neutral UART: reads up to *pcb (1..64) waiting bytes; *pcb := bytes read.
NUSBAPI DWORD __cdecl _NUSB_Neutral_Rx(NusbHandle* hUsb, BYTE* pb, BYTE* pcb);

// Neutral UART: line level; 1 drives the line to the break level, 0 releases it.
NUSBAPI DWORD __cdecl _NUSB_Neutral_SetTxState(NusbHandle* hUsb, BYTE bState);
