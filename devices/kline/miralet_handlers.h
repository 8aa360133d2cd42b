// The Miralet module's request builders and answer handlers, named after the
// telegram bytes; the message table refers to them. They live in the
// module's namespace: every K-Line module has its own OnRx_81. Schedule
// thread.
#pragma once
#include <windows.h>

namespace miralet {

int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_3C_00(const BYTE* pb, DWORD cb);
int OnRx_A1(const BYTE* pb, DWORD cb);
int OnRx_14(const BYTE* pb, DWORD cb);
int OnRx_31_02(const BYTE* pb, DWORD cb);
DWORD OnTx_31_01_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_01_00(const BYTE* pb, DWORD cb);
DWORD OnTx_31_23_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_31_23_00(const BYTE* pb, DWORD cb);
int OnRx_2A_01_01(const BYTE* pb, DWORD cb);
int OnRx_2A_01_02(const BYTE* pb, DWORD cb);
int OnRx_25(const BYTE* pb, DWORD cb);
int OnRx_82(const BYTE* pb, DWORD cb);
int OnRx_31_03_R(const BYTE* pb, DWORD cb);
int OnRx_31_03_W(const BYTE* pb, DWORD cb);

}  // namespace miralet
