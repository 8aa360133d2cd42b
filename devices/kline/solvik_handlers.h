// The Solvik module's request builders and answer handlers, named after the
// telegram bytes; the message table refers to them. They live in the
// module's namespace: every K-Line module has its own OnRx_81. Schedule
// thread.
#pragma once
#include <windows.h>

namespace solvik {

int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_10(const BYTE* pb, DWORD cb);
DWORD OnTx_20_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_20_00(const BYTE* pb, DWORD cb);
int OnRx_1A_89(const BYTE* pb, DWORD cb);
int OnRx_1A_91(const BYTE* pb, DWORD cb);
int OnRx_1A_92(const BYTE* pb, DWORD cb);
int OnRx_1A_94(const BYTE* pb, DWORD cb);
int OnRx_1A_99(const BYTE* pb, DWORD cb);
int OnRx_21_02(const BYTE* pb, DWORD cb);
int OnRx_21_03(const BYTE* pb, DWORD cb);
DWORD OnTx_31_FA(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_FA(const BYTE* pb, DWORD cb);
DWORD OnTx_30_01_06(BYTE* pbMsg, DWORD cbMsg);
int OnRx_30_01_06(const BYTE* pb, DWORD cb);
DWORD OnTx_31_FB(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_FB(const BYTE* pb, DWORD cb);
int OnRx_18_02(const BYTE* pb, DWORD cb);
DWORD OnTx_17(BYTE* pbMsg, DWORD cbMsg);
int OnRx_17(const BYTE* pb, DWORD cb);
int OnRx_14(const BYTE* pb, DWORD cb);
DWORD OnTx_31_FD(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_FD(const BYTE* pb, DWORD cb);
DWORD OnTx_22_21(BYTE* pbMsg, DWORD cbMsg);
int OnRx_22_21(const BYTE* pb, DWORD cb);
DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg);
int OnRx_2E_21(const BYTE* pb, DWORD cb);

}  // namespace solvik
