// The Dravik S module's own request builders and answer handlers, named
// after the telegram bytes: the identification check that is the probe's
// verdict and the order of the two test telegrams. The rest of its table
// refers to the units' shared handlers (KLineUnitHandlers<DravikSWorld>).
// Schedule thread.
#pragma once
#include <windows.h>

namespace draviks {
int OnRx_22_1E_04(const BYTE* pb, DWORD cb);
DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg);
DWORD OnTx_31_02(BYTE* pbMsg, DWORD cbMsg);
}  // namespace draviks
