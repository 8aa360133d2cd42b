// The Taskel module's request builders and answer handlers, named after the
// telegram bytes; the message table refers to them. Schedule thread.
#pragma once
#include <windows.h>

namespace taskel {
int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_21_02(const BYTE* pb, DWORD cb);
int OnRx_21_03(const BYTE* pb, DWORD cb);
int OnRx_21_04(const BYTE* pb, DWORD cb);
DWORD OnTx_A1_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_A1_00(const BYTE* pb, DWORD cb);
int OnRx_14(const BYTE* pb, DWORD cb);
int OnRx_22_1D_01(const BYTE* pb, DWORD cb);
int OnRx_22_1D_02(const BYTE* pb, DWORD cb);
int OnRx_22_1D_03(const BYTE* pb, DWORD cb);
int OnRx_22_1D_04(const BYTE* pb, DWORD cb);
int OnRx_22_1D_05(const BYTE* pb, DWORD cb);
int OnRx_22_1E_01(const BYTE* pb, DWORD cb);
int OnRx_22_1E_02(const BYTE* pb, DWORD cb);
int OnRx_22_1E_03(const BYTE* pb, DWORD cb);
int OnRx_22_1E_04(const BYTE* pb, DWORD cb);
int OnRx_22_20_52_02(const BYTE* pb, DWORD cb);
int OnRx_22_22(const BYTE* pb, DWORD cb);
int OnRx_10_81(const BYTE* pb, DWORD cb);
int OnRx_20(const BYTE* pb, DWORD cb);
int OnRx_34_01(const BYTE* pb, DWORD cb);
DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg);
int OnRx_22_21(const BYTE* pb, DWORD cb);
DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg);
int OnRx_2E_21(const BYTE* pb, DWORD cb);
DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_01(const BYTE* pb, DWORD cb);
DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_02(const BYTE* pb, DWORD cb);
}  // namespace taskel
