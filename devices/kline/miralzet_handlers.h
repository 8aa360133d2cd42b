// The Miralzet module's request builders and answer handlers, named after
// the telegram bytes; the message table refers to them. They live in the
// module's namespace: every K-Line module has its own OnRx_81. Schedule
// thread.
#pragma once
#include <windows.h>

namespace miralzet {

int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_3C_00(const BYTE* pb, DWORD cb);
int OnRx_2A_01_01(const BYTE* pb, DWORD cb);
int OnRx_2A_01_02(const BYTE* pb, DWORD cb);
int OnRx_2A_01_05(const BYTE* pb, DWORD cb);
int OnRx_A1(const BYTE* pb, DWORD cb);
int OnRx_14(const BYTE* pb, DWORD cb);
DWORD OnTx_31_01_00(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_31_04_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_04_00(const BYTE* pb, DWORD cb);
DWORD OnTx_31_06_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_06_00(const BYTE* pb, DWORD cb);
DWORD OnTx_31_23_00(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_32_23_00(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_31_22_01(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_22(const BYTE* pb, DWORD cb);
int OnRx_82(const BYTE* pb, DWORD cb);
int OnRx_31_03_R(const BYTE* pb, DWORD cb);
int OnRx_31_03_W(const BYTE* pb, DWORD cb);
// 31 01, 31 02, 31 23 and 32 23: done whatever the answer.
int OnRx_Done(const BYTE* pb, DWORD cb);

}  // namespace miralzet
