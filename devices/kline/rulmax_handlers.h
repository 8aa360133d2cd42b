// The Rulmax module's request builders and answer handlers, named after the
// telegram bytes; the message table refers to them. They live in the
// module's namespace: every K-Line module has its own OnRx_81. Schedule
// thread.
#pragma once
#include <windows.h>

namespace rulmax {

int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_21_02(const BYTE* pb, DWORD cb);
int OnRx_21_03(const BYTE* pb, DWORD cb);
int OnRx_21_04(const BYTE* pb, DWORD cb);
int OnRx_22_21_00(const BYTE* pb, DWORD cb);
DWORD OnTx_A1_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_A1_00(const BYTE* pb, DWORD cb);
int OnRx_14(const BYTE* pb, DWORD cb);
int OnRx_22_1D_02(const BYTE* pb, DWORD cb);
int OnRx_22_1D_04(const BYTE* pb, DWORD cb);
int OnRx_22_1D_06(const BYTE* pb, DWORD cb);
int OnRx_22_1D_08(const BYTE* pb, DWORD cb);
int OnRx_22_1D_09(const BYTE* pb, DWORD cb);
int OnRx_22_1E_01(const BYTE* pb, DWORD cb);
int OnRx_22_1E_02(const BYTE* pb, DWORD cb);
int OnRx_22_1E_03(const BYTE* pb, DWORD cb);
int OnRx_22_1E_05(const BYTE* pb, DWORD cb);
int OnRx_22_22_00(const BYTE* pb, DWORD cb);
int OnRx_22_22_01(const BYTE* pb, DWORD cb);
int OnRx_22_22_02(const BYTE* pb, DWORD cb);
int OnRx_22_22_03(const BYTE* pb, DWORD cb);
int OnRx_3E(const BYTE* pb, DWORD cb);
int OnRx_10_01(const BYTE* pb, DWORD cb);
int OnRx_20(const BYTE* pb, DWORD cb);
int OnRx_34_01(const BYTE* pb, DWORD cb);
DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg);
int OnRx_22_21(const BYTE* pb, DWORD cb);
DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg);
int OnRx_2E_21(const BYTE* pb, DWORD cb);
DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_02(const BYTE* pb, DWORD cb);

}  // namespace rulmax
