// The Taskel module's own request builders and answer handlers, named after
// the telegram bytes: the operating state, the write chain's wait for the
// diagnostic state and the test that waits for it. The rest of its table
// refers to the units' shared handlers (KLineUnitHandlers<TaskelWorld>).
// Schedule thread.
#pragma once
#include <windows.h>

namespace taskel {
int OnRx_22_20_52_02(const BYTE* pb, DWORD cb);
DWORD OnTx_2E_21(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg);
}  // namespace taskel
