// The Miralbe module's request builders and answer handlers, named after the
// telegram bytes; the message table refers to them. They live in the
// module's namespace: every K-Line module has its own OnRx_00. Results
// KRX_OK, KRX_ABORT or kMiralbeNotDone. Schedule thread.
#pragma once
#include <windows.h>

namespace miralbe {

// The entry is not done: it comes again at the next turn (a write chain's
// next cell, or the refused cell once more).
const int kMiralbeNotDone = 1;

int OnRx_00(const BYTE* pb, DWORD cb);
int OnRx_08(const BYTE* pb, DWORD cb);
DWORD OnTx_04_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_04_00(const BYTE* pb, DWORD cb);
int OnRx_05(const BYTE* pb, DWORD cb);
int OnRx_94_02(const BYTE* pb, DWORD cb);
int OnRx_0B(const BYTE* pb, DWORD cb);
DWORD OnTx_92_04(BYTE* pbMsg, DWORD cbMsg);
int OnRx_92_04(const BYTE* pb, DWORD cb);
DWORD OnTx_06_03(BYTE* pbMsg, DWORD cbMsg);
int OnRx_06_03(const BYTE* pb, DWORD cb);
DWORD OnTx_07_03(BYTE* pbMsg, DWORD cbMsg);
int OnRx_07_03(const BYTE* pb, DWORD cb);
int OnRx_9E(const BYTE* pb, DWORD cb);
int OnRx_9F(const BYTE* pb, DWORD cb);
DWORD OnTx_0C_00(BYTE* pbMsg, DWORD cbMsg);
int OnRx_0C_00(const BYTE* pb, DWORD cb);

}  // namespace miralbe
