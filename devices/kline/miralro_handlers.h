// The Miralro module's request builders and answer handlers, named after the
// telegram bytes; the message table refers to them. They live in the
// module's namespace: every K-Line module has its own OnRx_81. Schedule
// thread.
#pragma once
#include <windows.h>

namespace miralro {

int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_1A_80(const BYTE* pb, DWORD cb);
int OnRx_1A_92(const BYTE* pb, DWORD cb);
int OnRx_1A_93(const BYTE* pb, DWORD cb);
int OnRx_1A_94(const BYTE* pb, DWORD cb);
int OnRx_1A_95(const BYTE* pb, DWORD cb);
int OnRx_10_81(const BYTE* pb, DWORD cb);
int OnRx_27_05(const BYTE* pb, DWORD cb);
DWORD OnTx_27_06(BYTE* pbMsg, DWORD cbMsg);
int OnRx_27_06(const BYTE* pb, DWORD cb);
int OnRx_21_36(const BYTE* pb, DWORD cb);
int OnRx_18_FA(const BYTE* pb, DWORD cb);
DWORD OnTx_17(BYTE* pbMsg, DWORD cbMsg);
int OnRx_17(const BYTE* pb, DWORD cb);
int OnRx_14(const BYTE* pb, DWORD cb);
int OnRx_21_81(const BYTE* pb, DWORD cb);
int OnRx_21_82(const BYTE* pb, DWORD cb);
DWORD OnTx_30_00_07(BYTE* pbMsg, DWORD cbMsg);
int OnRx_30_00_07(const BYTE* pb, DWORD cb);
DWORD OnTx_3B_36(BYTE* pbMsg, DWORD cbMsg);
int OnRx_3B_36(const BYTE* pb, DWORD cb);
int OnRx_31_03_R(const BYTE* pb, DWORD cb);
int OnRx_31_03_W(const BYTE* pb, DWORD cb);

}  // namespace miralro
