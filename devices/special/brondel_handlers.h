// The Brondel module's answer handlers, named after the telegram bytes; the
// message table refers to them. Schedule thread.
#pragma once
#include <windows.h>

int OnRx_8F(const BYTE* pb, DWORD cb);
int OnRx_23_03(const BYTE* pb, DWORD cb);
int OnRx_18_00(const BYTE* pb, DWORD cb);
int OnRx_10_00(const BYTE* pb, DWORD cb);
