// DeviceNBus's device operations seen from the schedule thread: the request
// builders and answer handlers of the EVENT commands the operation slots
// request (heating and mode commands, keep-alive, component test,
// adjustments, EMC mode, heater interlock, CO2 adjustment), the debug
// exchange, the negative-answer decoder, and the free-telegram sender of
// SS_RUN1. The slots themselves are DeviceTable[0]'s (core/devices.h).
#pragma once
#include <windows.h>

#include "devices/nbus/nbus_module.h"

// ---- Request bits of the operations (word:mask) ---------------------------------
const DWORD kReq1Off = 0x1;                    // 10
const DWORD kReq1On = 0x2;                     // 20 00
const DWORD kReq1Parking = 0x4;                // 21 00
const DWORD kReq1Ventilation = 0x8;            // 22 00
const DWORD kReq1Supplemental = 0x10;          // 23 00
const DWORD kReq1CirculatingPump = 0x20;       // 24 00
const DWORD kReq1Boost = 0x40;                 // 25
const DWORD kReq1SupplyVoltage = 0x400;        // 42 01
const DWORD kReq1GlowPlug = 0x800;             // 42 02
const DWORD kReq1FuelPrime = 0x1000;           // 42 03
const DWORD kReq1ComponentTest = 0x4000;       // 45 / 60 00 below 3.0
const DWORD kReq1CO2Values = 0x40000;          // 57 01
const DWORD kReq1CO2SetCold = 0x80000;         // 53 05 00 / 57 02 00
const DWORD kReq1CO2SetRunning = 0x100000;     // 53 04 00 / 57 03 00
const DWORD kReq1CO2Begin = 0x10000000;        // 57 04
const DWORD kReq1CO2Query = 0x20000000;        // 57 05
const DWORD kReq1CO2End = 0x40000000;          // 57 06
const DWORD kReq1SecuritySeed = 0x80000000;    // 47 01
const DWORD kReq2SecurityLeave = 0x1;          // 47 02
const DWORD kReq2SecurityKey = 0x2;            // 47 03
const DWORD kReq2Emc = 0x10;                   // 29 00
const DWORD kReq2Interlock = 0x20;             // 56 06

// Run-time byte of the heating commands (minutes the unit runs without a
// keep-alive); the EOL and EMC modes send 0, which leaves byte 1 as it is.
const BYTE kNBusModeRunTime = 59;

// ---- Builders (MsgOnTxFunc; schedule thread) --------------------------------------
DWORD OnTx_ModeCommand(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_27_00(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_29_00(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_42_01(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_42_02(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_42_03(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_43_00(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_30(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_31(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_37(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_45(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_60_Test(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_53_05(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_57_02(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_60_00(BYTE* pbMsg, DWORD cbMsg);

// The byte 60 00 carries below 3.0 for a component (0 and unknown ones: 0,
// all off).
BYTE NBusComponentBit(DWORD dwComponent);

// ---- Answer handlers (MsgOnRxFunc; schedule thread) ---------------------------------
int OnRx_Ack(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_45(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_43_00(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_30(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_31(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_37(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_ModeCommand(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_44_00(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_29_00(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_57_01(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_57_02(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_57_05(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_53_04(const BYTE* pbAnswer, DWORD cbAnswer);
int OnRx_60_00(const BYTE* pbAnswer, DWORD cbAnswer);

// The negative-answer decoder: FALSE when byte 0 is not 7F; else reports
// the code's text (fShowError: protocol line and box) and returns TRUE.
// fQuiet keeps the box of this one report away; it never silences a later
// error of anyone. Schedule thread.
BOOL fHandleNegativeAnswer(const BYTE* pbAnswer, DWORD cbAnswer, BOOL fQuiet);
// The text id of a refusal code (22018, the unknown code's text, for codes
// the table lacks).
UINT NBusNakTextId(BYTE bCode);

// ---- Schedule-thread duties of the operations -----------------------------------------

// SS_RUN1's first duty: sends the pending free telegram, if any, to its own
// address pair (the answer is only logged); around it WM_FREE_TELE_BEGIN
// (sent) and WM_FREE_TELE_END (posted) when the record asks to view the
// answer. FALSE when the exchange failed (the caller goes to the link
// error). A stop or exit while the begin message waits for the user-
// interface thread is served by that thread's wait: the sender then finds
// the run ended and sends nothing. Schedule thread.
BOOL NBusSendPendingFreeTelegram();

// A link error: an off command or a component-test stop that has not been
// answered is requested again, so it goes out after the reconnect. Fails
// a waiting CO2 step. Schedule thread.
void NBusOpsOnLinkError();

// The answer to CO2 step dwReqBit has come (fFailed: it failed): a slot
// waiting for that step gets its result and wakes; an answer of another
// step (a re-read of the values, page 50 04) leaves the wait alone.
// Schedule thread.
void NBusCO2StepAnswered(DWORD dwReqBit, BOOL fFailed);

// The run ends (StopNBus, ExitNBus): a CO2 step that waits fails and its
// wait ends. Any thread.
void NBusOpsOnRunEnd();
