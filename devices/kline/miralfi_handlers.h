// The Miralfi module's request builders and answer handlers, named after
// the telegram bytes; the message table refers to them. Schedule thread.
#pragma once
#include <windows.h>

namespace miralfi {

int OnRx_81(const BYTE* pb, DWORD cb);
int OnRx_1A_80(const BYTE* pb, DWORD cb);
int OnRx_2A_01_01(const BYTE* pb, DWORD cb);
int OnRx_2A_01_02(const BYTE* pb, DWORD cb);
int OnRx_2A_01_05(const BYTE* pb, DWORD cb);
int OnRx_21_30(const BYTE* pb, DWORD cb);
int OnRx_21_31(const BYTE* pb, DWORD cb);
int OnRx_21_32(const BYTE* pb, DWORD cb);
int OnRx_21_33(const BYTE* pb, DWORD cb);
int OnRx_21_34(const BYTE* pb, DWORD cb);
int OnRx_21_35(const BYTE* pb, DWORD cb);
int OnRx_21_36(const BYTE* pb, DWORD cb);
int OnRx_18_00(const BYTE* pb, DWORD cb);
int OnRx_14_FF(const BYTE* pb, DWORD cb);
DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_3B_36(BYTE* pbMsg, DWORD cbMsg);
int OnRx_3B_36(const BYTE* pb, DWORD cb);
DWORD OnTx_30_00(BYTE* pbMsg, DWORD cbMsg);

}  // namespace miralfi
