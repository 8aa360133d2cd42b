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

// Fault memory (nbus_faults.cpp): the 50 01 slot 1, 2, 3, 1, ...; the code
// of the fault whose details are next; 56 20 steps over faults whose
// expanded information is not wanted (their environment is freed).
DWORD OnTx_50_01(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_56_02(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_56_20(BYTE* pbMsg, DWORD cbMsg);
// Identifier lists and history (nbus_status_ids.cpp): the identifiers of the
// saved 50 31 / 51 31 list from the builder's position on, as many as the
// answer budget takes (50 30: only selected ones, at most 38); the next
// history identifier, one a telegram. Each requests itself again while
// its list goes on.
DWORD OnTx_50_30(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_51_30(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_50_20(BYTE* pbMsg, DWORD cbMsg);
