// Request builders of the N-Bus walks: each decides just before its entry is
// sent whether the connected unit has what the request asks for (returning 0
// skips the entry as done) and fills placeholders. Schedule thread.
#pragma once
#include <windows.h>

DWORD OnTx_50_04(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_50_12(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_50_13(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_50_14(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_51_0B(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_51_0D(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_57_01(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_60_98(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_60_99(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_60_A0(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_44_00(BYTE* pbMsg, DWORD cbMsg);
