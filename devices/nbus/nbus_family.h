// What the MsgTableEntry members of the N-Bus family (the Quillon and the
// Fernlink) share beyond the link and the walker: the texts of a negative
// answer and the free-telegram sender. Each works on the module's own link.
#pragma once
#include <windows.h>

#include "core/device_types.h"

class NBusLink;

// A negative answer [7F][command][code] is shown with its text (no quiet
// flag in these modules). TRUE for a negative answer. Schedule thread.
BOOL NBusFamilyShowNegative(const BYTE* pb, DWORD cb);

// Sends *pTele over pLink with its own address pair (the frame told before
// and after when its answer is to be shown) and waits for the answer.
// FALSE after a failed exchange. Blocks; schedule thread.
BOOL NBusFamilyTxFreeTelegram(NBusLink* pLink, const FreeTelegram* pTele);
