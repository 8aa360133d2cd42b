// Test-only API of the adapter stand-in. It exists only in NUSBLib's test
// build (the DLL in bin/standin/), which exports it beside the library's
// own functions; the shipped NUSBLib.dll has none of it. Plain C types
// only: the test program and the DLL each have their own C++ runtime.
//
// Without any call here the stand-in starts with what the environment
// variable NUSB_SIM says: unset, one full-speed adapter at index 0
// running the loader; "gen2", the same with a high-speed adapter; "none", no
// adapter. NUSB_SIM_MODEL may give a device model of the simulator by its
// settings text for that adapter's line, as NusbStandin_AttachModel takes it
// (e.g. "nbus version=0x33", the N-Bus heater); NUSB_SIM_SCENARIO may name a
// scenario file of the simulator (sim/lib/scenario.h) instead, and wins when
// both are set; with neither the echo model answers.
// A test begins with NusbStandin_Reset and plugs what it needs.
//
// All functions may be called from any thread.
#pragma once
#include <stdint.h>

#ifdef NUSB_SIM_BUILD
#define NUSB_SIM_API extern "C" __declspec(dllexport)
#else
#define NUSB_SIM_API extern "C" __declspec(dllimport)
#endif

#define NUSB_SIM_SLOTS 10          /* device indices 0..9 */
#define NUSB_SIM_LOG_IN_BYTES 80   /* input bytes kept per logged call */
#define NUSB_SIM_LOG_OUT_BYTES 512 /* output-buffer bytes kept per logged call */

/* One adapter (or another device) plugged into a slot. */
struct NusbStandinDevice {
    uint16_t wVendorId;         /* descriptor ids; the adapter's are 0x0547/0x0548 and 0x0666/0x0667 */
    uint16_t wProductId;
    uint8_t bGeneration;        /* 1 full speed (64-byte packets, OUT 0..4, IN 5..9), 2 high speed */
    uint8_t bFirmware;          /* firmware running when plugged in (0 the loader) */
    uint8_t bFirmwareRevision;  /* status byte 2 */
    uint8_t cbIdentity;         /* bytes the identity request returns (16 whole) */
    uint32_t adwIdentity[4];    /* identity words; word 1 is the serial number */
    uint16_t wDriverMajor;      /* driver version */
    uint16_t wDriverMinor;
    uint32_t dwComebackMs;      /* time off the bus after a download */
};

/* What happens after a download. */
#define NUSB_SIM_DOWNLOAD_NORMAL 0     /* back after dwComebackMs running the image given */
#define NUSB_SIM_DOWNLOAD_NEVER_BACK 1 /* never comes back */
#define NUSB_SIM_DOWNLOAD_OTHER 2      /* back in time, running another firmware */

/* Echo the tester hears of a telegram the line model receives. */
#define NUSB_SIM_ECHO_NORMAL 0
#define NUSB_SIM_ECHO_NONE 1
#define NUSB_SIM_ECHO_ALTERED 2  /* every byte comes back inverted */

/* One control call as the driver saw it. */
struct NusbStandinCall {
    uint32_t dwIndex;      /* slot the handle was opened on */
    uint32_t dwCode;       /* driver control code */
    uint32_t cbIn;         /* input block size */
    uint32_t cbOut;        /* output buffer size */
    uint32_t cbReturned;   /* bytes returned */
    int32_t fResult;       /* nonzero when the call succeeded */
    uint8_t abIn[NUSB_SIM_LOG_IN_BYTES];    /* input block (pipe number, vendor request) */
    uint8_t abOut[NUSB_SIM_LOG_OUT_BYTES];  /* output buffer: the data sent for pipe writes and
                                                   downloads, the data returned for reads */
};

#define NUSB_SIM_NOT_RUNNING 0xFFFFFFFFu

/* Firmware settings the mode requests have made (for checks). */
struct NusbStandinModes {
    uint32_t dwRunning;        /* running firmware; NUSB_SIM_NOT_RUNNING off the bus or unplugged */
    int32_t fStarted;          /* started (not stopped by reset) */
    uint8_t bNBusVersion;      /* N-Bus: version byte */
    uint16_t wBlockBaud;       /* N-Bus: block baud (0 normal); K-Line: block-mode baud */
    uint16_t awNoise[5];       /* N-Bus: noise periods, widths, count */
    uint32_t dwNeutralBaud;    /* neutral UART */
    uint8_t bNeutralMode;
    uint8_t bLineLevel;        /* neutral UART: 1 break level */
};

/* Fills a device record with an adapter: ids 0x0547/0x0666, the loader
   running, revision 1, whole identity with the serial number, driver 1.1,
   back 1500 ms after a download. */
NUSB_SIM_API void NusbStandin_DefaultDevice(struct NusbStandinDevice* pDevice, uint8_t bGeneration,
                                                uint32_t dwSerial);

/* No devices, empty log, real clock, no knobs. */
NUSB_SIM_API void NusbStandin_Reset(void);

/* Plugs a device into the slot (replacing one there) with the echo line
   model attached; 0 for a slot beyond 9. Unplug makes the slot empty. */
NUSB_SIM_API int NusbStandin_Plug(uint32_t dwIndex, const struct NusbStandinDevice* pDevice);
NUSB_SIM_API void NusbStandin_Unplug(uint32_t dwIndex);

/* Knobs of a slot. */
NUSB_SIM_API void NusbStandin_SetDownloadFault(uint32_t dwIndex, int iFault, uint8_t bOtherFirmware);
NUSB_SIM_API void NusbStandin_FailRequest(uint32_t dwIndex, uint8_t bRequest, int fFail);

/* Neutral UART of the running firmware: the next cReads status reads that
   find received bytes report bState (1 wrong echo, 2 no echo, 3, 4, 101,
   255, ...); iTxFree >= 0 is the transmit room every status read reports
   until the firmware boots again (-1: the real room). */
NUSB_SIM_API void NusbStandin_SetNeutralStatus(uint32_t dwIndex, uint8_t bState, uint32_t cReads, int32_t iTxFree);

/* State of a slot. */
NUSB_SIM_API void NusbStandin_GetModes(uint32_t dwIndex, struct NusbStandinModes* pModes);
NUSB_SIM_API uint32_t NusbStandin_OpenCount(uint32_t dwIndex);
/* The last image downloaded (copied up to cbMax); its size, 0 when none. */
NUSB_SIM_API uint32_t NusbStandin_LastImage(uint32_t dwIndex, uint8_t* pb, uint32_t cbMax);
/* The adapter's own EEPROM (fRam 0) or RAM, read or written directly. */
NUSB_SIM_API int NusbStandin_Memory(uint32_t dwIndex, int fRam, uint32_t dwAddress, uint8_t* pb, uint32_t cb,
                                        int fWrite);

/* Clock of the stand-in (the adapter timer, line timing, the library's waits
   for a re-enumerating adapter). Manual: it moves only by AdvanceMs and by
   the library's waits, which then return at once. */
NUSB_SIM_API void NusbStandin_UseManualClock(int fManual);
NUSB_SIM_API void NusbStandin_AdvanceMs(uint32_t dwMs);
NUSB_SIM_API uint64_t NusbStandin_NowMs(void);
/* The test program's own clock in place of real time (pfnNowUs null: real
   time again; NusbStandin_Reset too): the line and its device model then
   run on the time the code under test reads, so a held level lasts on the
   line exactly as long as the tester's clock moved while it was held.
   pfnNowUs reads microseconds, never goes back, and is called from any
   thread with the stand-in's lock held (it must not call the stand-in). */
NUSB_SIM_API void NusbStandin_UseExternalClock(uint64_t (*pfnNowUs)(void* pvContext), void* pvContext);

/* The log of control calls, oldest first. */
NUSB_SIM_API uint32_t NusbStandin_CallCount(void);
NUSB_SIM_API int NusbStandin_GetCall(uint32_t i, struct NusbStandinCall* pCall);
NUSB_SIM_API void NusbStandin_ClearCalls(void);

/* Concurrency checks: calls that began while another call on the same
   device was still inside the driver; a real-time pause inside every call
   to widen the window; a hold that parks the next call on a slot before it
   reaches the driver, until released (the held call is not counted as
   inside the driver). */
NUSB_SIM_API uint32_t NusbStandin_OverlappedCalls(void);
NUSB_SIM_API void NusbStandin_SetCallDelayMs(uint32_t dwMs);
NUSB_SIM_API void NusbStandin_HoldNextCall(uint32_t dwIndex);
NUSB_SIM_API int NusbStandin_CallHeld(void);
NUSB_SIM_API void NusbStandin_ReleaseHold(void);

/* Puts a receive report ahead of what the firmware reports: status, value,
   the count field as given (it may exceed the data), data bytes. */
NUSB_SIM_API void NusbStandin_QueueReport(uint32_t dwIndex, uint8_t bStatus, uint32_t dwValue, uint16_t wCount,
                                              const uint8_t* pbData, uint32_t cbData);

/* The device model on the slot's line: "echo" (answers each telegram with
   its own bytes unless scripted), "silent" (answers only when scripted), or
   a simulator model with its settings text, e.g. "nbus version=0x33
   fault=late" (the N-Bus heater). 0 for an unknown name or bad settings. */
NUSB_SIM_API int NusbStandin_AttachModel(uint32_t dwIndex, const char* pszModel);
/* A scenario of the simulator library on the slot's line, in the text
   format of sim/lib/scenario.h (the same file a COM-port test hands the
   simulator host). Its line statement gives the reply delay and byte gap;
   rate and character format are the running firmware's. 0 when the text
   does not parse, with the parser's message in pszError (may be null). */
NUSB_SIM_API int NusbStandin_AttachScenario(uint32_t dwIndex, const char* pszScenario, char* pszError,
                                                uint32_t cchError);
/* Built-in models: the answer to the next telegram heard (cb 0: none),
   after dwDelayMs from its end, and how its bytes echo. Queued in order. */
NUSB_SIM_API void NusbStandin_ScriptReply(uint32_t dwIndex, const uint8_t* pb, uint32_t cb, uint32_t dwDelayMs,
                                              int iEcho);
/* Built-in models: another bus member sends bytes dwDelayMs from now. */
NUSB_SIM_API void NusbStandin_LineSend(uint32_t dwIndex, const uint8_t* pb, uint32_t cb, uint32_t dwDelayMs);
/* Built-in models: the bytes heard from the tester since the last call. */
NUSB_SIM_API uint32_t NusbStandin_LineHeard(uint32_t dwIndex, uint8_t* pb, uint32_t cbMax);

/* The device model's notes since the last call, one per line ("hold",
   "release 1900", ...); copied up to cchMax - 1 characters with the
   terminator. Returns the full length. */
NUSB_SIM_API uint32_t NusbStandin_TakeNotes(uint32_t dwIndex, char* psz, uint32_t cchMax);
/* Neutral UART: the next cPolls status polls report bState as the receive
   state, whatever the firmware's own. */
NUSB_SIM_API void NusbStandin_ForceNeutralState(uint32_t dwIndex, uint8_t bState, uint32_t cPolls);
