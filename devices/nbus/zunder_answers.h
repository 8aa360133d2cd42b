// The Quillon's request builders and answer handlers, as its message table
// names them (zunder_answers.cpp, zunder_operations.cpp). Schedule thread.
#pragma once
#include <windows.h>

// Builders (MsgOnTxFunc): the payload length to send, 0 to skip.
DWORD OnTxZ_RunTime(BYTE* pb, DWORD cb);
// Since cb is passed by value, the return value is the only way a builder can report its length:
// one that fills three payload bytes returns 3, and one with nothing to send returns 0 so its
// message is skipped.
DWORD OnTxZ_RunTime27(BYTE* pb, DWORD cb);
// StepRun1 raises ZREQ_KEEP_ALIVE about every ten seconds while a heating command is active, and
// restarts the period while there is none.
DWORD OnTxZ_KeepAlive(BYTE* pb, DWORD cb);
DWORD OnTxZ_SupplyVoltage(BYTE* pb, DWORD cb);
DWORD OnTxZ_GlowPlug(BYTE* pb, DWORD cb);
DWORD OnTxZ_FuelPrime(BYTE* pb, DWORD cb);
DWORD OnTxZ_ComponentTest(BYTE* pb, DWORD cb);
DWORD OnTxZ_OldComponent(BYTE* pb, DWORD cb);
DWORD OnTxZ_CO2Value(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfCO2(BYTE* pb, DWORD cb);
DWORD OnTxZ_OldFaultSlot(BYTE* pb, DWORD cb);
DWORD OnTxZ_FaultDetail(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfVentilationRow(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfPrewarming(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfSetValues(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfSoftwareIdRow(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfGlowPlugPage(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfTemperaturePage(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfQuillon(BYTE* pb, DWORD cb);
DWORD OnTxZ_IfEmfPage(BYTE* pb, DWORD cb);
DWORD OnTxZ_Debug(BYTE* pb, DWORD cb);

// Handlers (MsgOnRxFunc): the answer from its command byte, cb = L - 1.
int OnRxZ_Version(const BYTE* pb, DWORD cb);
// The command byte is pb[0] and counts towards cb, so the data starts at pb[1]. With L = 5, cb is
// 4 and the last readable byte is pb[3]; a handler has to compare cb with the highest index it
// uses before reading it.
int OnRxZ_Name(const BYTE* pb, DWORD cb);
int OnRxZ_Capability(const BYTE* pb, DWORD cb);
// A heater-off that has not been answered yet outlives a link failure, while ordinary requests are
// cleared.
int OnRxZ_Off(const BYTE* pb, DWORD cb);
int OnRxZ_Ack(const BYTE* pb, DWORD cb);
int OnRxZ_TestAck(const BYTE* pb, DWORD cb);
int OnRxZ_Mode(const BYTE* pb, DWORD cb);
int OnRxZ_KeepAlive(const BYTE* pb, DWORD cb);
int OnRxZ_43(const BYTE* pb, DWORD cb);
int OnRxZ_30(const BYTE* pb, DWORD cb);
int OnRxZ_Any(const BYTE* pb, DWORD cb);
int OnRxZ_38(const BYTE* pb, DWORD cb);
int OnRxZ_50_01(const BYTE* pb, DWORD cb);
int OnRxZ_50_02(const BYTE* pb, DWORD cb);
int OnRxZ_50_03(const BYTE* pb, DWORD cb);
int OnRxZ_50_04(const BYTE* pb, DWORD cb);
int OnRxZ_50_05(const BYTE* pb, DWORD cb);
int OnRxZ_50_06(const BYTE* pb, DWORD cb);
int OnRxZ_50_07(const BYTE* pb, DWORD cb);
int OnRxZ_50_0A(const BYTE* pb, DWORD cb);
int OnRxZ_50_0B(const BYTE* pb, DWORD cb);
int OnRxZ_50_0C(const BYTE* pb, DWORD cb);
int OnRxZ_50_0F(const BYTE* pb, DWORD cb);
int OnRxZ_50_11(const BYTE* pb, DWORD cb);
int OnRxZ_50_12(const BYTE* pb, DWORD cb);
int OnRxZ_50_13(const BYTE* pb, DWORD cb);
int OnRxZ_50_14(const BYTE* pb, DWORD cb);
int OnRxZ_Ident(const BYTE* pb, DWORD cb);
int OnRxZ_51_0D(const BYTE* pb, DWORD cb);
int OnRxZ_53_02(const BYTE* pb, DWORD cb);
int OnRxZ_FaultsCleared(const BYTE* pb, DWORD cb);
int OnRxZ_56_01(const BYTE* pb, DWORD cb);
int OnRxZ_56_02(const BYTE* pb, DWORD cb);
int OnRxZ_57_01(const BYTE* pb, DWORD cb);
int OnRxZ_CO2Step(const BYTE* pb, DWORD cb);
int OnRxZ_57_05(const BYTE* pb, DWORD cb);
int OnRxZ_CO2Old(const BYTE* pb, DWORD cb);
int OnRxZ_Debug(const BYTE* pb, DWORD cb);
int OnRxZ_60_98(const BYTE* pb, DWORD cb);
int OnRxZ_60_99(const BYTE* pb, DWORD cb);
int OnRxZ_60_9D(const BYTE* pb, DWORD cb);
int OnRxZ_60_9E(const BYTE* pb, DWORD cb);
int OnRxZ_60_9F(const BYTE* pb, DWORD cb);
// Like the builders, the handlers run on the schedule thread inside a step. A stop waits for that
// step to be left, so a handler that blocks delays both the cycle and StopZunder.
int OnRxZ_60_A0(const BYTE* pb, DWORD cb);

#include "devices/nbus/nbus_family.h"
